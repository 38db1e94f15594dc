/*
 * Checks the pooled small-block allocator through its counters, block headers and chunk addresses.
 * Two plain tests cover a pool's default sizes and the growth of the vector; the rest use a
 * fixture that holds its own VMemSmall. They allocate by class index, free through the block
 * header, then compare total blocks, free blocks, chunks and frees with figures worked out from
 * the blocks per chunk. The collection tests first drive the shared step counter to the class
 * under test, because one call visits a single class.
 */
#include "sdk/memory/mem_small.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace {

// Googletest builds a new fixture for each test, so every test starts with empty pools and a
// collection counter at zero.
class MemSmallTest : public testing::Test {
 protected:
  void SetUp() override {
    small_.reset(new (std::nothrow) VMemSmall());
    ASSERT_NE(small_, nullptr);
  }
  // Allocates n blocks of class c.
  std::vector<void*> Take(int c, int n) {
    std::vector<void*> blocks;
    blocks.reserve(n);
    for (int i = 0; i < n; ++i) {
      void* p = small_->Allocate(c);
      EXPECT_NE(p, nullptr);
      // A null is reported but still stored, so that indexes keep matching the order of
      // allocation.
      blocks.push_back(p);
    }
    return blocks;
  }
  // Frees in vector order, so the last element is the first to be reused. Free takes the block
  // header, not the user pointer.
  void Give(const std::vector<void*>& blocks) {
    for (void* p : blocks) small_->Free(MemHeaderOf(p));
  }
  // Runs collection steps until class c has been visited once.
  void CollectClass(int c) {
    while (small_->GetCollectionCounter() % kMemClassCount != c) small_->GarbageCollect();
    // The loop stops when the counter points at c, before c is visited; this extra step makes the
    // visit. From a fresh counter, class 62 takes 62 steps and then this one, leaving the counter
    // at 63.
    small_->GarbageCollect();
  }
  // True when p lies in one of the chunks class c still owns.
  bool InSomeChunk(int c, const void* p) const {
    const VMemPool& pool = small_->GetPool(c);
    // Whole blocks from the chunk's start: for class 63, 504 * 1040 = 524160 bytes.
    const size_t span = static_cast<size_t>(pool.GetBlocksPerChunk()) * pool.GetBlockSize();
    for (int32_t i = 0; i < pool.GetChunkCount(); ++i) {
      const unsigned char* start = pool.GetChunk(i);
      if (p >= start && p < start + span) return true;
    }
    return false;
  }
  std::unique_ptr<VMemSmall> small_;
};

TEST(MemPoolTest, DefaultsBeforeTheAllocatorSetsThem) {
  VMemPool pool;
  EXPECT_EQ(pool.GetBlocksPerChunk(), 256);
  EXPECT_EQ(pool.GetUserSize(), 16);
  EXPECT_EQ(pool.GetBlockSize(), 16 + static_cast<int32_t>(kMemHeaderSize));
  EXPECT_EQ(pool.GetFrees(), 0);
  EXPECT_EQ(pool.GetChunkCount(), 0);
  pool.SetUserSize(48);
  EXPECT_EQ(pool.GetBlockSize(), 48 + static_cast<int32_t>(kMemHeaderSize));
}

TEST(MemVectorTest, GrowthAndRemoval) {
  VMemVector<int> v;
  // Each capacity n leads to (n * 3 + 48) / 2 in integers: 0 gives 24, then 60, 114, 195, and
  // finally 316.
  const int32_t capacities[] = {24, 60, 114, 195};
  int next = 0;
  for (int32_t capacity : capacities) {
    while (v.GetCount() < capacity) ASSERT_TRUE(v.Append(next++));
    EXPECT_EQ(v.capacity(), capacity);
  }
  ASSERT_TRUE(v.Append(next++));
  EXPECT_EQ(v.capacity(), (195 * 3 + 48) / 2);
  // Values were appended counting from 0, so a mismatch with the index would mean an element was
  // lost or moved while the storage grew.
  for (int i = 0; i < v.GetCount(); ++i) ASSERT_EQ(v[i], i);
  const int32_t count = v.GetCount();
  v.RemoveAt(3);  // the last element moves into the hole
  EXPECT_EQ(v.GetCount(), count - 1);
  // With 196 elements before the removal, 195 lands in slot 3. Slot 4 keeps its value because
  // nothing is shifted down, so removal does not preserve order.
  EXPECT_EQ(v[3], count - 1);
  EXPECT_EQ(v[4], 4);
}

TEST_F(MemSmallTest, ClassTable) {
  // The 64-bit figures follow from the header size; DESIGN fixes 16384 and 504.
  EXPECT_EQ(MemClassBlocksPerChunk(0), 16384);
  EXPECT_EQ(MemClassBlocksPerChunk(63), 504);
  for (int c = 0; c < kMemClassCount; ++c) {
    SCOPED_TRACE(c);
    const int32_t user = 16 * (c + 1);
    const int32_t block = user + static_cast<int32_t>(kMemHeaderSize);
    EXPECT_EQ(small_->GetUserSize(c), user);
    EXPECT_EQ(small_->GetBlockSize(c), block);
    // Integer division drops a partial block: class 4 has 96-byte blocks, and 524288 / 96 gives
    // 5461.
    EXPECT_EQ(small_->GetPool(c).GetBlocksPerChunk(), 524288 / block);
    EXPECT_EQ(small_->GetPool(c).GetUserSize(), user);
    EXPECT_EQ(small_->GetTotalBlocks(c), 0);
    EXPECT_EQ(small_->GetFreeBlocks(c), 0);
    EXPECT_EQ(small_->GetPool(c).GetChunkCount(), 0);
  }
  // Sizes round up to a multiple of 16, and 0 shares class 0 with 16.
  EXPECT_EQ(MemClassOf(0), 0);
  EXPECT_EQ(MemClassOf(16), 0);
  EXPECT_EQ(MemClassOf(17), 1);
  EXPECT_EQ(MemClassOf(1024), 63);
}

TEST_F(MemSmallTest, FirstAllocationTakesOneChunk) {
  // The classes share one allocator, so exact counts for each also show that none draws on
  // another's chunk.
  for (int c : {0, 1, 3, 7, 15, 31, 63}) {
    SCOPED_TRACE(c);
    const int32_t b = MemClassBlocksPerChunk(c);
    void* p = small_->Allocate(c);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(small_->GetTotalBlocks(c), b);
    EXPECT_EQ(small_->GetFreeBlocks(c), b - 1);
    EXPECT_EQ(small_->GetPool(c).GetChunkCount(), 1);
    // The first block is at the chunk's start, its user area one header later.
    EXPECT_EQ(static_cast<unsigned char*>(p), small_->GetPool(c).GetChunk(0) + kMemHeaderSize);
    const MemBlockHeader* h = MemHeaderOf(p);
    EXPECT_EQ(h->tag, kMemTagSmallUsed);
    EXPECT_EQ(h->size_class, c);
    EXPECT_EQ(h->link, nullptr);
  }
}

TEST_F(MemSmallTest, BlocksOfANewChunkComeInAddressOrder) {
  const int c = 5;
  std::vector<void*> blocks = Take(c, 50);
  for (size_t i = 1; i < blocks.size(); ++i) {
    EXPECT_EQ(static_cast<unsigned char*>(blocks[i]) - static_cast<unsigned char*>(blocks[i - 1]),
              small_->GetBlockSize(c));
  }
  Give(blocks);
}

TEST_F(MemSmallTest, OneBlockMoreThanAChunkTakesASecond) {
  const int c = 63;
  const int32_t b = MemClassBlocksPerChunk(c);
  std::vector<void*> blocks = Take(c, b);
  EXPECT_EQ(small_->GetPool(c).GetChunkCount(), 1);
  EXPECT_EQ(small_->GetFreeBlocks(c), 0);
  // The first chunk is used up exactly, 504 of 504, so this request has to bring in the second.
  blocks.push_back(small_->Allocate(c));
  ASSERT_NE(blocks.back(), nullptr);
  EXPECT_EQ(small_->GetPool(c).GetChunkCount(), 2);
  EXPECT_EQ(small_->GetTotalBlocks(c), 2 * b);
  EXPECT_EQ(small_->GetFreeBlocks(c), b - 1);
  std::set<void*> distinct(blocks.begin(), blocks.end());
  EXPECT_EQ(distinct.size(), blocks.size());
  Give(blocks);
  EXPECT_EQ(small_->GetFreeBlocks(c), 2 * b);
  // Frees counts calls to Free, not free blocks: 505 blocks were returned, while 1008 are free
  // because 503 of the second chunk were never handed out.
  EXPECT_EQ(small_->GetPool(c).GetFrees(), b + 1);
}

TEST_F(MemSmallTest, LastFreedIsFirstReused) {
  std::vector<void*> blocks = Take(2, 10);
  small_->Free(MemHeaderOf(blocks[3]));
  small_->Free(MemHeaderOf(blocks[7]));
  // The header can still be read after the free because the block stays inside a chunk the pool
  // owns.
  EXPECT_EQ(MemHeaderOf(blocks[7])->tag, kMemTagSmallFree);
  EXPECT_EQ(small_->Allocate(2), blocks[7]);
  EXPECT_EQ(small_->Allocate(2), blocks[3]);
  EXPECT_EQ(MemHeaderOf(blocks[3])->tag, kMemTagSmallUsed);
  // Both reused blocks are live again at their old indexes, so each of the ten is freed once here.
  Give(blocks);
}

TEST_F(MemSmallTest, CollectionVisitsOneClassPerCall) {
  const int c = 4;
  std::vector<void*> blocks = Take(c, 900);
  Give(blocks);  // 900 frees: below the threshold
  const int32_t total = small_->GetTotalBlocks(c);
  for (int i = 0; i < kMemClassCount; ++i) small_->GarbageCollect();
  EXPECT_EQ(small_->GetCollectionCounter(), kMemClassCount);
  EXPECT_EQ(small_->GetTotalBlocks(c), total);
  EXPECT_EQ(small_->GetPool(c).GetFrees(), 900);
}

// Builds `chunks` full chunks of class c and frees every block (many frees).
std::vector<void*> FillChunks(VMemSmall* small, int c, int chunks) {
  // The blocks are returned still allocated, in order of allocation. On a class with no free
  // blocks, those of chunk k therefore start at index k * b, which later tests rely on.
  std::vector<void*> blocks;
  const int32_t b = MemClassBlocksPerChunk(c);
  for (int i = 0; i < chunks * b; ++i) blocks.push_back(small->Allocate(c));
  return blocks;
}

TEST_F(MemSmallTest, CollectionReleasesDownToFiveChunks) {
  const int c = 63;
  const int32_t b = MemClassBlocksPerChunk(c);
  std::vector<void*> blocks = FillChunks(small_.get(), c, 20);
  ASSERT_EQ(small_->GetPool(c).GetChunkCount(), 20);
  // This frees 20 * 504 = 10080 blocks, above the 15 * 504 = 7560 at which collection acts; it
  // then stops at 5 * 504 = 2520.
  Give(blocks);
  CollectClass(c);
  EXPECT_EQ(small_->GetPool(c).GetChunkCount(), 5);
  EXPECT_EQ(small_->GetTotalBlocks(c), 5 * b);
  EXPECT_EQ(small_->GetFreeBlocks(c), 5 * b);
  EXPECT_EQ(small_->GetPool(c).GetFrees(), 0);
  // Every free block lies in a remaining chunk and can be handed out once.
  std::vector<void*> again = Take(c, 5 * b);
  for (void* p : again) ASSERT_TRUE(InSomeChunk(c, p));
  std::set<void*> distinct(again.begin(), again.end());
  EXPECT_EQ(distinct.size(), again.size());
  EXPECT_EQ(small_->GetPool(c).GetChunkCount(), 5);
  Give(again);
}

TEST_F(MemSmallTest, CollectionNeedsFifteenChunksFree) {
  const int c = 62;
  const int32_t b = MemClassBlocksPerChunk(c);
  std::vector<void*> blocks = FillChunks(small_.get(), c, 15);
  // One block stays in use: 15 * b - 1 free, just below the threshold.
  void* kept = blocks.back();
  blocks.pop_back();
  Give(blocks);
  CollectClass(c);
  EXPECT_EQ(small_->GetPool(c).GetChunkCount(), 15);
  EXPECT_EQ(small_->GetPool(c).GetFrees(), 15 * b - 1);  // not reset
  // With the last block back the threshold is met.
  small_->Free(MemHeaderOf(kept));
  // The counter stands at 63 after the first visit, so it takes 63 more steps before class 62
  // comes up again.
  CollectClass(c);
  EXPECT_EQ(small_->GetPool(c).GetChunkCount(), 5);
  EXPECT_EQ(small_->GetFreeBlocks(c), 5 * b);
}

TEST_F(MemSmallTest, ChunkWithALiveBlockIsNeverReleased) {
  const int c = 63;
  const int32_t b = MemClassBlocksPerChunk(c);
  std::vector<void*> blocks = FillChunks(small_.get(), c, 20);
  // Keep the fourth block of chunk 0 and one block of chunk 12.
  void* kept[] = {blocks[3], blocks[12 * b + 100]};
  // Fills the whole 1024-byte user area, so a write into a live block during collection can show
  // at its last byte.
  for (void* p : kept) std::fill_n(static_cast<unsigned char*>(p), 1024, 0x77);
  for (void* p : blocks) {
    if (p != kept[0] && p != kept[1]) small_->Free(MemHeaderOf(p));
  }
  CollectClass(c);
  for (void* p : kept) {
    EXPECT_TRUE(InSomeChunk(c, p));
    EXPECT_EQ(MemHeaderOf(p)->tag, kMemTagSmallUsed);
    EXPECT_EQ(static_cast<unsigned char*>(p)[1023], 0x77);
  }
  // 20 * b - 2 free; fully free chunks go until at most 5 * b free remain.
  const int32_t released = 20 - small_->GetPool(c).GetChunkCount();
  // After 14 releases 10078 - 14 * 504 = 3022 blocks are free, still above 2520, so a fifteenth
  // chunk goes and 2518 remain.
  EXPECT_EQ(released, 15);
  EXPECT_EQ(small_->GetFreeBlocks(c), 20 * b - 2 - released * b);
  EXPECT_EQ(small_->GetTotalBlocks(c), 5 * b);
  // The free list holds exactly the free blocks, all outside the live ones.
  std::vector<void*> again = Take(c, small_->GetFreeBlocks(c));
  EXPECT_EQ(small_->GetPool(c).GetChunkCount(), 5);
  for (void* p : again) {
    ASSERT_TRUE(InSomeChunk(c, p));
    ASSERT_NE(p, kept[0]);
    ASSERT_NE(p, kept[1]);
  }
  Give(again);
  for (void* p : kept) small_->Free(MemHeaderOf(p));
}

TEST_F(MemSmallTest, NoChunkIsReleasedWhenEachHasALiveBlock) {
  const int c = 63;
  const int32_t b = MemClassBlocksPerChunk(c);
  std::vector<void*> blocks = FillChunks(small_.get(), c, 20);
  std::vector<void*> kept;
  // Keeps block i of chunk i, so the live blocks sit at different offsets.
  for (int i = 0; i < 20; ++i) kept.push_back(blocks[i * b + (i % b)]);
  for (void* p : blocks) {
    if (std::find(kept.begin(), kept.end(), p) == kept.end()) small_->Free(MemHeaderOf(p));
  }
  CollectClass(c);
  // With 10060 blocks free the threshold is met, yet no chunk is fully free, so none may go.
  EXPECT_EQ(small_->GetPool(c).GetChunkCount(), 20);
  EXPECT_EQ(small_->GetFreeBlocks(c), 20 * b - 20);
  EXPECT_EQ(small_->GetPool(c).GetFrees(), 0);  // the step ran
  Give(kept);
}

}  // namespace
