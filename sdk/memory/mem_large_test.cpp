#include "sdk/memory/mem_large.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "sdk/memory/critical_section_guard.h"
#include "sdk/memory/memory.h"

namespace {

using NODE = VMemArena::NODE;
constexpr int32_t H = VMemArena::kNodeHeaderSize;

const unsigned char* Bytes(const void* p) { return static_cast<const unsigned char*>(p); }

// The nodes of an arena in address order.
std::vector<const NODE*> Nodes(const VMemArena& arena) {
  std::vector<const NODE*> nodes;
  const NODE* previous = nullptr;
  for (const NODE* n = arena.region(); n != nullptr; n = n->next) {
    EXPECT_EQ(n->previous, previous);
    nodes.push_back(n);
    previous = n;
  }
  return nodes;
}

TEST(MemLargeTest, ReusedBlocksCarryTheNewRequest) {
  // A block freed and a smaller or larger request right after: whether the
  // thread's kept block serves it or the heap does, the header is the new one.
  VMemLarge large;
  const size_t sizes[] = {5000, 4500, 5000, 60000, 1025, 65536, 200000, 4096};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    unsigned char* p = static_cast<unsigned char*>(large.Allocate(size));
    ASSERT_NE(p, nullptr);
    const MemBlockHeader* h = MemHeaderOf(p);
    EXPECT_EQ(h->tag, kMemTagLarge);
    EXPECT_EQ(h->size_class, 0);
    EXPECT_EQ(h->size, size + kMemHeaderSize);
    EXPECT_EQ(h->link, nullptr);
    std::memset(p, 0x5A, size);
    large.Free(p);
  }
}

TEST(MemLargeTest, BlocksCrossThreadsAndOutliveTheirThread) {
  VMemLarge large;
  void* from_thread = nullptr;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) large.Free(large.Allocate(4096 + i));
    from_thread = large.Allocate(8000);
    large.Free(large.Allocate(3000));  // kept by the thread when it ends
  });
  worker.join();
  ASSERT_NE(from_thread, nullptr);
  std::memset(from_thread, 1, 8000);
  large.Free(from_thread);
  void* again = large.Allocate(8000);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(MemHeaderOf(again)->size, 8000 + kMemHeaderSize);
  large.Free(again);
}

#ifndef TOLLGROVE_MEM_NO_LARGE_CACHE
TEST(MemLargeTest, KeptBlockIsReusedAndASecondFreeIgnored) {
  void* p = MemAlloc(4096);
  ASSERT_NE(p, nullptr);
  MemFree(p);
  EXPECT_EQ(MemHeaderOf(p)->tag, kMemTagLargeKept);
  EXPECT_EQ(MemGetSize(p), 0u);
  MemFree(p);  // no longer live: nothing happens
  void* q = MemAlloc(4000);  // fits without wasting a quarter: the same block
  EXPECT_EQ(q, p);
  EXPECT_EQ(MemGetSize(q), 4000u);
  void* r = MemAlloc(4000);  // nothing kept any more: a new block
  EXPECT_NE(r, q);
  MemFree(q);
  MemFree(r);
  void* big = MemAlloc(100000);  // above the kept size: straight back to the heap
  ASSERT_NE(big, nullptr);
  MemFree(big);
  void* s = MemAlloc(3900);
  EXPECT_EQ(s, r);  // the last block kept
  MemFree(s);
}
#endif

TEST(MemLargeTest, HeaderAndLimits) {
  VMemLarge large;
  void* p = large.Allocate(5000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  const MemBlockHeader* h = MemHeaderOf(p);
  EXPECT_EQ(h->tag, kMemTagLarge);
  EXPECT_EQ(h->size_class, 0);
  EXPECT_EQ(h->size, 5000 + kMemHeaderSize);
  std::memset(p, 1, 5000);
  large.Free(p);
  EXPECT_EQ(large.Allocate(UINT32_MAX - kMemHeaderSize + 1), nullptr);
  EXPECT_EQ(large.Allocate(SIZE_MAX), nullptr);
}

TEST(MemArenaTest, NothingTakenBeforeFirstUse) {
  VMemArena arena(4096);
  EXPECT_FALSE(arena.is_reserved());
  EXPECT_EQ(arena.region(), nullptr);
  EXPECT_EQ(arena.rover(), nullptr);
  arena.Free(nullptr);
}

TEST(MemArenaTest, FirstAllocationReservesTheRegion) {
  VMemArena arena(kMemTempRegionSize);
  void* p = arena.Allocate(1000);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(arena.is_reserved());
  EXPECT_EQ(Bytes(p), Bytes(arena.region()) + H);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  // The region is one block of the general allocation.
  EXPECT_EQ(MemGetSize(arena.region()), static_cast<size_t>(kMemTempRegionSize));
  EXPECT_EQ(arena.region()->size, -1008);  // 1000 rounded to 16
  const NODE* rover = arena.rover();
  ASSERT_NE(rover, nullptr);
  EXPECT_EQ(rover->size, kMemTempRegionSize - H - 1008 - H);
  EXPECT_EQ(Bytes(rover), Bytes(p) + 1008);
  arena.Free(p);
  ASSERT_EQ(Nodes(arena).size(), 1u);
  EXPECT_EQ(arena.region()->size, kMemTempRegionSize - H);
}

TEST(MemArenaTest, ZeroAndOversizedRequestsFallBack) {
  VMemArena arena(kMemTempRegionSize);
  const size_t sizes[] = {0, static_cast<size_t>(kMemTempRegionSize - H) + 1,
                          static_cast<size_t>(kMemTempRegionSize)};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    void* p = arena.Allocate(size);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(arena.is_reserved());
    EXPECT_FALSE(arena.Contains(p));
    EXPECT_EQ(MemGetSize(p), size == 0 ? 16u : size);
    std::memset(p, 0x11, MemGetSize(p));
    int free_before = 0, free_after = 0;
    MemGetSmallStats(0, nullptr, nullptr, &free_before);
    arena.Free(p);  // through MemFree
    MemGetSmallStats(0, nullptr, nullptr, &free_after);
    EXPECT_EQ(free_after, free_before + (size == 0 ? 1 : 0));
  }
  // The largest request that fits is served inside.
  void* p = arena.Allocate(static_cast<size_t>(kMemTempRegionSize - H));
  EXPECT_TRUE(arena.Contains(p));
  EXPECT_EQ(arena.rover(), nullptr);
  arena.Free(p);
}

TEST(MemArenaTest, FreedNeighboursCoalesce) {
  VMemArena arena(1 << 16);
  void* a = arena.Allocate(100);
  void* b = arena.Allocate(200);
  void* c = arena.Allocate(300);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(Nodes(arena).size(), 4u);
  arena.Free(b);
  EXPECT_EQ(Nodes(arena).size(), 4u);  // B alone: its neighbours are in use
  arena.Free(a);
  std::vector<const NODE*> nodes = Nodes(arena);
  ASSERT_EQ(nodes.size(), 3u);  // A absorbed B
  EXPECT_EQ(Bytes(nodes[0]), Bytes(a) - H);
  EXPECT_EQ(nodes[0]->size, 112 + H + 208);
  EXPECT_EQ(arena.rover(), nodes[0]);
  arena.Free(c);
  nodes = Nodes(arena);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->size, (1 << 16) - H);
  EXPECT_EQ(arena.rover(), nodes[0]);
}

TEST(MemArenaTest, SplitOnlyWhenTheRestHoldsANode) {
  const int32_t region = 4096;
  const int32_t payload = region - H;
  struct Case {
    size_t request;
    bool split;
  } cases[] = {
      {static_cast<size_t>(payload - H - 16), true},  // rest holds a header and 16 bytes
      {static_cast<size_t>(payload - H), false},      // rest is exactly a header
      {static_cast<size_t>(payload - 16), false},     // rest of 16 bytes
      {static_cast<size_t>(payload - 20), false},     // rounds up to payload - 16
      {static_cast<size_t>(payload), false},          // the whole node
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    VMemArena arena(region);
    void* p = arena.Allocate(c.request);
    ASSERT_TRUE(arena.Contains(p));
    const int32_t rounded = static_cast<int32_t>((c.request + 15) & ~size_t{15});
    std::vector<const NODE*> nodes = Nodes(arena);
    EXPECT_EQ(nodes[0]->size, -rounded);
    if (c.split) {
      ASSERT_EQ(nodes.size(), 2u);
      EXPECT_EQ(nodes[1]->size, payload - rounded - H);
      EXPECT_EQ(arena.rover(), nodes[1]);
    } else {
      ASSERT_EQ(nodes.size(), 1u);
      EXPECT_EQ(arena.rover(), nullptr);  // no free node left
      // With the rover gone the next request falls back.
      void* q = arena.Allocate(16);
      EXPECT_FALSE(arena.Contains(q));
      arena.Free(q);
      arena.Free(p);
      // The extra bytes belong to no node's size until the node is split again.
      EXPECT_EQ(arena.region()->size, rounded);
      EXPECT_EQ(arena.rover(), arena.region());
      void* again = arena.Allocate(16);
      EXPECT_EQ(again, p);
      nodes = Nodes(arena);
      ASSERT_EQ(nodes.size(), 2u);  // the split sees the bytes up to the region's end
      EXPECT_EQ(nodes[1]->size, payload - 16 - H);
      arena.Free(again);
    }
  }
}

TEST(MemArenaTest, NoSplitMovesTheRoverToTheNearestFreeNode) {
  VMemArena arena(1 << 16);
  void* a = arena.Allocate(256);
  void* b = arena.Allocate(256);
  void* c = arena.Allocate(256);
  arena.Free(b);  // a free node of 256 between A and C; the rover stays on the tail
  const NODE* tail = arena.rover();
  ASSERT_NE(tail, nullptr);
  EXPECT_GT(Bytes(tail), Bytes(c));
  // Fill the tail with one request that leaves no room for a node.
  void* big = arena.Allocate(static_cast<size_t>(tail->size));
  ASSERT_EQ(Bytes(big), Bytes(tail) + H);
  // No split: the rover goes to the nearest free node below (B's).
  ASSERT_NE(arena.rover(), nullptr);
  EXPECT_EQ(Bytes(arena.rover()), Bytes(b) - H);
  // A request equal to B's size is taken from the rover.
  void* b2 = arena.Allocate(256);
  EXPECT_EQ(b2, b);
  EXPECT_EQ(arena.rover(), nullptr);
  arena.Free(a);
  arena.Free(b2);
  arena.Free(c);
  arena.Free(big);
  ASSERT_EQ(Nodes(arena).size(), 1u);
}

TEST(MemArenaTest, SearchTakesAStrictlyLargerNode) {
  VMemArena arena(1 << 16);
  void* a = arena.Allocate(128);
  void* sep1 = arena.Allocate(16);
  void* b = arena.Allocate(64);
  void* sep2 = arena.Allocate(16);
  void* c = arena.Allocate(32);
  void* sep3 = arena.Allocate(16);
  arena.Free(a);
  arena.Free(b);
  arena.Free(c);
  // Take the whole tail: no split, the rover lands on C's node (nearest below).
  void* rest = arena.Allocate(static_cast<size_t>(arena.rover()->size));
  ASSERT_EQ(Bytes(arena.rover()), Bytes(c) - H);
  // 64 bytes: C is too small; below it B holds exactly 64 (not taken by the
  // search), A holds more and is split.
  void* x = arena.Allocate(64);
  EXPECT_EQ(x, a);
  std::vector<const NODE*> nodes = Nodes(arena);
  ASSERT_EQ(nodes.size(), 8u);
  EXPECT_EQ(nodes[0]->size, -64);
  EXPECT_EQ(nodes[1]->size, 128 - 64 - H);
  EXPECT_EQ(arena.rover(), nodes[1]);
  EXPECT_EQ(Bytes(nodes[3]), Bytes(b) - H);
  EXPECT_EQ(nodes[3]->size, 64);  // still free
  for (void* p : {x, sep1, sep2, sep3, rest}) arena.Free(p);
  ASSERT_EQ(Nodes(arena).size(), 1u);
}

TEST(MemArenaTest, BlocksDoNotOverlap) {
  VMemArena arena(1 << 20);
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  for (int i = 0; i < 200; ++i) {
    const size_t size = 1 + static_cast<size_t>((i * 7919) % 9000);
    unsigned char* p = static_cast<unsigned char*>(arena.Allocate(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, i & 0xFF, size);
    blocks.emplace_back(p, size);
    if (i % 3 == 0) {  // free an older block now and then
      auto& old = blocks[blocks.size() / 2];
      for (size_t k = 0; k < old.second; ++k) ASSERT_EQ(old.first[k], old.first[0]);
      arena.Free(old.first);
      blocks.erase(blocks.begin() + static_cast<long>(blocks.size() / 2));
    }
  }
  for (auto& block : blocks) {
    for (size_t k = 0; k < block.second; ++k) ASSERT_EQ(block.first[k], block.first[0]);
    arena.Free(block.first);
  }
  ASSERT_EQ(Nodes(arena).size(), 1u);
  EXPECT_EQ(arena.region()->size, (1 << 20) - H);
}

TEST(MemArenaTest, GlobalTemporaryAllocation) {
  void* p = MemAllocTemp(64 * 1024);
  ASSERT_NE(p, nullptr);
  VMemArena* heap = MemGetManager()->GetTempHeap();
  EXPECT_TRUE(heap->Contains(p));
  EXPECT_EQ(heap->region_size(), kMemTempRegionSize);
  std::memset(p, 0xEE, 64 * 1024);
  void* zero = MemAllocTemp(0);
  EXPECT_FALSE(heap->Contains(zero));
  MemFreeTemp(zero);
  MemFreeTemp(p);
  MemFreeTemp(nullptr);
}

// A private manager's arena draws its region and its fallback blocks from that
// manager, not from the process-wide one.
TEST(MemArenaTest, APrivateManagersArenaUsesItsOwner) {
  std::unique_ptr<VMemoryMan> man(new VMemoryMan());
  EXPECT_EQ(man->GetTempHeap()->owner(), man.get());
  EXPECT_EQ(MemGetManager()->GetTempHeap()->owner(), MemGetManager());
  size_t block_size = 0;
  int total_before = 0;
  int free_before = 0;
  man->GetSmallStats(0, &block_size, &total_before, &free_before);
  EXPECT_EQ(total_before, 0);
  // A zero-byte request is a fallback block: a class-0 block of this manager.
  void* zero = man->AllocTemp(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_FALSE(man->GetTempHeap()->Contains(zero));
  int total = 0;
  int free_blocks = 0;
  man->GetSmallStats(0, &block_size, &total, &free_blocks);
  EXPECT_GT(total, 0);
  EXPECT_EQ(free_blocks, total - 1);
  man->FreeTemp(zero);
  man->GetSmallStats(0, &block_size, &total, &free_blocks);
  EXPECT_EQ(free_blocks, total);
  // The region is a large block of this manager; it goes back with it.
  void* p = man->AllocTemp(100);
  ASSERT_TRUE(man->GetTempHeap()->Contains(p));
  EXPECT_GE(VMemoryMan::GetSize(man->GetTempHeap()->region()),
            static_cast<size_t>(kMemTempRegionSize));
  man->FreeTemp(p);
}

TEST(MemArenaTest, ReleaseReturnsTheRegion) {
  // The region itself going back is seen by the leak checker of the sanitizer build.
  VMemArena arena(1 << 16);
  void* p = arena.Allocate(10);
  ASSERT_TRUE(arena.Contains(p));
  arena.Release();
  EXPECT_FALSE(arena.is_reserved());
  EXPECT_EQ(arena.region(), nullptr);
  EXPECT_EQ(arena.rover(), nullptr);
  // After the release requests go to the general allocation.
  void* q = arena.Allocate(10);
  ASSERT_NE(q, nullptr);
  EXPECT_FALSE(arena.Contains(q));
  arena.Free(q);
}

TEST(CriticalSectionGuardTest, HoldsForTheScope) {
  PlatCriticalSection section;
  PlatInitCriticalSection(&section);
  {
    CriticalSectionGuard guard(&section);
    CriticalSectionGuard again(&section);  // recursive for the owner
    bool taken_elsewhere = true;
    std::thread other([&] {
      taken_elsewhere = PlatTryEnterCriticalSection(&section);
      if (taken_elsewhere) PlatLeaveCriticalSection(&section);
    });
    other.join();
    EXPECT_FALSE(taken_elsewhere);
  }
  bool taken_after = false;
  std::thread other([&] {
    taken_after = PlatTryEnterCriticalSection(&section);
    if (taken_after) PlatLeaveCriticalSection(&section);
  });
  other.join();
  EXPECT_TRUE(taken_after);
  { CriticalSectionGuard none(nullptr); }
  PlatDeleteCriticalSection(&section);
}

}  // namespace
