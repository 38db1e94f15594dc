/*
 * Checks the memory manager at two levels: private VMemoryMan objects made by the fixture, and the
 * global Mem* functions that share one manager with the rest of the process. Fixture tests can
 * therefore assert exact block counts, while tests on the shared manager compare differences or
 * relations. Many checks look behind the returned pointer, at the block header or at the offset
 * stored below an aligned block. They also read headers after a free, which works for small blocks
 * because these stay readable on their free list.
 */
#include "sdk/memory/memory.h"
#include "sdk/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// A block taken by a static constructor, before main.
void* const g_before_main = MemAlloc(40);

// A fresh manager per test so class counts are exact.
class MemoryManTest : public testing::Test {
 protected:
  void SetUp() override {
    // The nothrow form turns a failed allocation into a null that the assertion can report,
    // instead of an exception out of SetUp.
    man_.reset(new (std::nothrow) VMemoryMan());
    ASSERT_NE(man_, nullptr);
  }
  int InUse(int c) const {
    int total = 0, free_blocks = 0;
    // GetSmallStats accepts null for results the caller does not want. Blocks in use are derived
    // as total minus free, so the value stays right when a class gains blocks.
    man_->GetSmallStats(c, nullptr, &total, &free_blocks);
    return total - free_blocks;
  }
  int FreeBlocks(int c) const {
    int free_blocks = 0;
    man_->GetSmallStats(c, nullptr, nullptr, &free_blocks);
    return free_blocks;
  }
  std::unique_ptr<VMemoryMan> man_;
};

TEST(MemoryTest, BlockServedBeforeMain) {
  ASSERT_NE(g_before_main, nullptr);
  // 40 is rounded up to the next multiple of 16, which is 48.
  EXPECT_EQ(MemGetSize(g_before_main), 48u);
  EXPECT_EQ(MemHeaderOf(g_before_main)->tag, kMemTagSmallUsed);
}

// Small sizes are rounded up to 16-byte steps and class c holds 16 * (c + 1) bytes: 17 becomes 32
// and class 1, 100 becomes 112 and class 6. Zero is served like one byte. Above 1024 a block is
// large, its class reads 0 and its usable size is the exact request.
TEST_F(MemoryManTest, ClassAndSizeAtTheBorders) {
  struct Case {
    size_t request;
    uint16_t tag;
    int size_class;
    size_t usable;
  } cases[] = {
      {0, kMemTagSmallUsed, 0, 16},     {1, kMemTagSmallUsed, 0, 16},
      {15, kMemTagSmallUsed, 0, 16},    {16, kMemTagSmallUsed, 0, 16},
      {17, kMemTagSmallUsed, 1, 32},    {100, kMemTagSmallUsed, 6, 112},
      {1008, kMemTagSmallUsed, 62, 1008}, {1009, kMemTagSmallUsed, 63, 1024},
      {1024, kMemTagSmallUsed, 63, 1024}, {1025, kMemTagLarge, 0, 1025},
      {100000, kMemTagLarge, 0, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    void* p = man_->Alloc(c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    const MemBlockHeader* h = MemHeaderOf(p);
    EXPECT_EQ(h->tag, c.tag);
    EXPECT_EQ(h->size_class, c.size_class);
    EXPECT_EQ(VMemoryMan::GetSize(p), c.usable);
    if (c.tag == kMemTagLarge) {
      // The size field of a large block counts the header too, so it is larger than what GetSize
      // reports.
      EXPECT_EQ(h->size, c.request + kMemHeaderSize);
    } else {
      // Exactly one, because the manager is new and each earlier round freed its block.
      EXPECT_EQ(InUse(c.size_class), 1);
      EXPECT_EQ(h->link, nullptr);
    }
    // Fills the whole reported size, so that a size reported too large would write past the block.
    std::memset(p, 0xA5, VMemoryMan::GetSize(p));
    man_->Free(p);
    // After Free the header is read again for small blocks alone; nothing here relies on a large
    // block staying readable.
    if (c.tag != kMemTagLarge) {
      EXPECT_EQ(InUse(c.size_class), 0);
      EXPECT_EQ(h->tag, kMemTagSmallFree);
    }
  }
}

TEST_F(MemoryManTest, RequestsTooLargeFail) {
  const size_t cases[] = {
      UINT32_MAX,                           // the largest 32-bit size
      UINT32_MAX - kMemHeaderSize + 1,      // header no longer fits in the size field
      static_cast<size_t>(UINT32_MAX) + 1,  // above 32 bits
      SIZE_MAX, SIZE_MAX - 15,              // rounding would overflow
  };
  // Each way of allocating must refuse these sizes rather than wrap to a small one. For example
  // SIZE_MAX + 15 wraps to 14, which would round down to a block of no bytes.
  for (size_t size : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(man_->Alloc(size), nullptr);
    EXPECT_EQ(MemAlloc(size), nullptr);
    EXPECT_EQ(MemAllocAligned(size, 16), nullptr);
    EXPECT_EQ(MemAllocTemp(size), nullptr);
  }
}

TEST_F(MemoryManTest, FreeIgnoresNullAndFreedSmallBlocks) {
  man_->Free(nullptr);
  MemFree(nullptr);
  void* p = man_->Alloc(64);
  ASSERT_NE(p, nullptr);
  // 64 bytes is class 3 (64 / 16 - 1). The count is taken after the allocation, so blocks added to
  // serve it are already included.
  const int free_before = FreeBlocks(3);
  man_->Free(p);
  EXPECT_EQ(FreeBlocks(3), free_before + 1);
  man_->Free(p);  // already on the free list: nothing
  EXPECT_EQ(FreeBlocks(3), free_before + 1);
  // The second Free was not counted either, so it stopped before touching the pool's counters.
  EXPECT_EQ(man_->GetSmall()->GetPool(3).GetFrees(), 1);
  // A block marked free reports size 0, whatever its class.
  EXPECT_EQ(VMemoryMan::GetSize(p), 0u);
  // Only one owner afterwards: two allocations give two different blocks.
  void* a = man_->Alloc(64);
  void* b = man_->Alloc(64);
  // The block freed last is handed out first, so p comes back at once. Had the second Free linked
  // it twice, b would be p as well.
  EXPECT_EQ(a, p);
  EXPECT_NE(b, p);
  man_->Free(a);
  man_->Free(b);
}

// The free list of a class is last in, first out: a is freed and then b, so b returns before a.
TEST_F(MemoryManTest, FreedBlockIsReusedFirst) {
  void* a = man_->Alloc(200);
  void* b = man_->Alloc(200);
  man_->Free(a);
  man_->Free(b);
  EXPECT_EQ(man_->Alloc(200), b);
  EXPECT_EQ(man_->Alloc(200), a);
}

TEST_F(MemoryManTest, ReallocRules) {
  // No pointer: a plain allocation (size 0 gives 16 bytes).
  void* p = man_->Realloc(nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(VMemoryMan::GetSize(p), 16u);
  // The pattern runs from 1 to 16 and has no zero in it, so cleared memory cannot pass for copied
  // contents.
  for (int i = 0; i < 16; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(i + 1);
  // Not larger than the block: same pointer.
  EXPECT_EQ(man_->Realloc(p, 16), p);
  EXPECT_EQ(man_->Realloc(p, 3), p);
  // 17 bytes: moves to class 1 and copies the 16 bytes; the old block is freed.
  void* q = man_->Realloc(p, 17);
  ASSERT_NE(q, nullptr);
  ASSERT_NE(q, p);
  EXPECT_EQ(MemHeaderOf(q)->size_class, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<unsigned char*>(q)[i], i + 1);
  // Class 0 is empty again and class 1 holds one block, which shows that the move released p.
  EXPECT_EQ(InUse(0), 0);
  EXPECT_EQ(InUse(1), 1);
  // Small to large and large to larger keep the contents.
  void* r = man_->Realloc(q, 5000);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(VMemoryMan::GetSize(r), 5000u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<unsigned char*>(r)[i], i + 1);
  // Fills the bytes behind the pattern, so the next move can be checked up to the last old byte.
  std::memset(static_cast<unsigned char*>(r) + 16, 0x5C, 5000 - 16);
  EXPECT_EQ(man_->Realloc(r, 4000), r);  // never shrinks
  void* s = man_->Realloc(r, 9000);
  ASSERT_NE(s, nullptr);
  // Index 4999 is the last byte of the old 5000, so the copy covered the full old size.
  EXPECT_EQ(static_cast<unsigned char*>(s)[4999], 0x5C);
  // Failure leaves the old block valid.
  EXPECT_EQ(man_->Realloc(s, SIZE_MAX), nullptr);
  EXPECT_EQ(VMemoryMan::GetSize(s), 9000u);
  // Still the first byte of the pattern written into p, carried along through q and r.
  EXPECT_EQ(static_cast<unsigned char*>(s)[0], 1);
  // Size 0 frees and returns null.
  EXPECT_EQ(man_->Realloc(s, 0), nullptr);
  // The block of q went back to class 1 when the contents moved to r.
  EXPECT_EQ(InUse(1), 0);
}

TEST(MemoryTest, GlobalReallocFreesWithSizeZero) {
  void* p = MemRealloc(nullptr, 30);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MemGetSize(p), 32u);
  EXPECT_EQ(MemRealloc(p, 0), nullptr);
  EXPECT_EQ(MemGetSize(p), 0u);  // tag now says "free"
}

TEST(MemoryTest, AlignedBlocks) {
  const size_t alignments[] = {1, 2, 4, 8, 16, 32, 64, 256, 4096};
  const size_t sizes[] = {0, 1, 100, 1000, 5000};
  for (size_t alignment : alignments) {
    for (size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << "alignment " << alignment << " size " << size);
      unsigned char* p = static_cast<unsigned char*>(MemAllocAligned(size, alignment));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      uint32_t offset;
      // The four bytes just below an aligned pointer hold its distance from the raw block, which
      // is how MemFreeAligned can find the block to release.
      std::memcpy(&offset, p - 4, 4);
      // A smaller offset would put the offset field itself below the raw block, on top of its
      // header.
      EXPECT_GE(offset, 4u);
      unsigned char* raw = p - offset;
      // The aligned area lies inside the raw block.
      EXPECT_GE(MemGetSize(raw), offset + size);
      EXPECT_NE(MemHeaderOf(raw)->tag, kMemTagSmallFree);
      std::memset(p, 0x3C, size);
      MemFreeAligned(p);
      // A small raw block stays readable on its free list: it must be marked free.
      if (size + alignment + 4 <= kMemSmallLimit) {
        EXPECT_EQ(MemHeaderOf(raw)->tag, kMemTagSmallFree);
      }
    }
  }
  MemFreeAligned(nullptr);
}

TEST(MemoryTest, AlignedFollowsTheOffsetRules) {
  // 100 bytes at 16: raw blocks are 16-aligned, so aligned = raw + 16.
  unsigned char* p = static_cast<unsigned char*>(MemAllocAligned(100, 16));
  ASSERT_NE(p, nullptr);
  uint32_t offset;
  std::memcpy(&offset, p - 4, 4);
  // The offset field needs 4 bytes, and the next multiple of 16 above raw + 4 is raw + 16.
  EXPECT_EQ(offset, 16u);
  EXPECT_EQ(MemGetSize(p - offset), 128u);  // 100 + 16 + 4 rounds to 128
  MemFreeAligned(p);
  // Below 4 the block starts 4 bytes above the raw one.
  p = static_cast<unsigned char*>(MemAllocAligned(10, 2));
  ASSERT_NE(p, nullptr);
  std::memcpy(&offset, p - 4, 4);
  EXPECT_EQ(offset, 4u);
  MemFreeAligned(p);
  // Not a power of two: refused.
  EXPECT_EQ(MemAllocAligned(10, 0), nullptr);
  EXPECT_EQ(MemAllocAligned(10, 24), nullptr);
}

TEST(MemoryTest, SmallStatsReportTheClass) {
  for (int c : {0, 1, 7, 63}) {
    size_t block_size = 0;
    int total = -1, free_blocks = -1;
    MemGetSmallStats(c, &block_size, &total, &free_blocks);
    // Block sizes here include the header: class 7 gives 16 * 8 = 128 plus kMemHeaderSize.
    EXPECT_EQ(block_size, static_cast<size_t>(16 * (c + 1)) + kMemHeaderSize);
    // Other code uses this manager too, so only the relation between the counts can be checked.
    EXPECT_GE(total, free_blocks);
    EXPECT_GE(free_blocks, 0);
  }
  size_t block_size = 1;
  int total = 1, free_blocks = 1;
  // Classes run from 0 to 63. The results start at 1, so the zeros below prove that they were
  // written for a class out of range.
  MemGetSmallStats(64, &block_size, &total, &free_blocks);
  EXPECT_EQ(block_size, 0u);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(free_blocks, 0);
  MemGetSmallStats(-1, &block_size, &total, &free_blocks);
  EXPECT_EQ(block_size, 0u);
}

TEST(MemoryTest, StatisticsCountersStartAtZero) {
  VMemoryMan* man = MemGetManager();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(man->GetStatistic(i), 0);
  EXPECT_EQ(man->GetLarge()->GetStatistic1(), 0);
  EXPECT_EQ(man->GetLarge()->GetStatistic2(), 0);
}

std::string ReadFile(const std::string& path) {
  std::string text;
  FILE* f = tgtest::OpenFile(path.c_str(), "rb");
  // A file that cannot be opened reads as empty text, so a comparison fails instead of the test
  // crashing.
  if (f == nullptr) return text;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

TEST(MemoryTest, DumpLogWritesTheFiveLines) {
  tgtest::TempDir temp("memlog");
  ASSERT_FALSE(temp.path().empty());
  const std::string dir = temp.path();
  const std::string path = dir + "/mem.log";
  MemDumpLog(path.c_str());
  EXPECT_EQ(ReadFile(path),
            "////////////////////MemLog//////////////////////\n"
            "\n"
            "////////////////////MemLarge////////////////////\n"
            "\n"
            "////////////////////MemSmall////////////////////\n");
  // A file that cannot be created: nothing happens.
  const std::string missing = dir + "/no/such/dir/mem.log";
  MemDumpLog(missing.c_str());
  std::error_code ec;
  // The overload with an error_code reports trouble there instead of throwing.
  EXPECT_FALSE(std::filesystem::exists(missing, ec));
  MemDumpLog(nullptr);
  EXPECT_TRUE(temp.Remove());
}

TEST(MemoryTest, ProgramNewGoesThroughTheManager) {
#ifndef TOLLGROVE_NEW_REPLACED
  GTEST_SKIP() << "operator new is not replaced in this build";
#else
  // 100 characters and the terminator: class 6 (112 bytes).
  const int c = MemClassOf(101);
  int total = 0, free_before = 0, free_after = 0;
  MemGetSmallStats(c, nullptr, &total, &free_before);
  // The in-use count is compared and not the free count, because the class may gain new blocks
  // between two readings.
  const int in_use_before = total - free_before;
  {
    // 100 characters are too long for the string's inline buffer, so it has to allocate.
    std::string s(100, 'x');
    MemGetSmallStats(c, nullptr, &total, &free_after);
    EXPECT_EQ(total - free_after, in_use_before + 1);
    EXPECT_EQ(MemGetSize(s.data()), 112u);
    EXPECT_EQ(MemHeaderOf(s.data())->tag, kMemTagSmallUsed);
  }
  MemGetSmallStats(c, nullptr, &total, &free_after);
  EXPECT_EQ(total - free_after, in_use_before);
  // The other forms land in the manager too.
  int* array = new int[300];
  // 300 ints of 4 bytes are 1200, above the small limit, so the size is reported without rounding.
  EXPECT_EQ(MemGetSize(array), 1200u);
  delete[] array;
  // An alignment of 64 is above what plain operator new promises, so the compiler picks the
  // align_val_t forms for new and delete.
  struct alignas(64) Wide {
    char bytes[64];
  };
  Wide* w = new Wide;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
  delete w;
  // Half of SIZE_MAX is far above the 32-bit limit, so the manager refuses it: the nothrow form
  // passes the null on, the throwing one ends in bad_alloc.
  void* nothrow_block = operator new(SIZE_MAX / 2, std::nothrow);
  EXPECT_EQ(nothrow_block, nullptr);
  EXPECT_THROW(static_cast<void>(operator new(SIZE_MAX / 2)), std::bad_alloc);
#endif
}

}  // namespace
