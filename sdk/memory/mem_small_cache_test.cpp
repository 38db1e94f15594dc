#include "sdk/memory/mem_small_cache.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "sdk/memory/mem_small.h"
#include "sdk/memory/memory.h"

namespace {

// Blocks of class c in use, as the statistics tell.
int InUse(int c) {
  int total = 0, free_blocks = 0;
  MemGetSmallStats(c, nullptr, &total, &free_blocks);
  return total - free_blocks;
}

// Hands control between the test and one helper thread, step by step.
class Turns {
 public:
  // Blocks until the turn number reaches at least n.
  void WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return turn_ >= n; });
  }
  void Pass(int n) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      turn_ = n;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_ = 0;
};

bool HasChunk(const VMemPool& pool, const void* start) {
  for (int32_t i = 0; i < pool.GetChunkCount(); ++i) {
    if (pool.GetChunk(i) == start) return true;
  }
  return false;
}

class MemSmallCacheTest : public testing::Test {
 protected:
  void SetUp() override {
#ifdef TOLLGROVE_MEM_NO_SMALL_CACHE
    GTEST_SKIP() << "this build keeps no thread caches";
#endif
  }
};

TEST_F(MemSmallCacheTest, LimitsPerClass) {
  EXPECT_EQ(MemSmallCacheLimit(0), 64);
  EXPECT_EQ(MemSmallCacheLimit(63), 15);
  for (int c = 0; c < kMemClassCount; ++c) {
    EXPECT_GE(MemSmallCacheLimit(c), 8);
    EXPECT_LE(MemSmallCacheLimit(c), 64);
  }
}

TEST_F(MemSmallCacheTest, LastFreedIsFirstReusedOnAThread) {
  void* p = MemAlloc(300);
  void* q = MemAlloc(300);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  MemFree(q);
  MemFree(p);
  const int cached = MemSmallThreadCachedBlocks(MemClassOf(300));
  EXPECT_GE(cached, 2);
  EXPECT_EQ(MemHeaderOf(p)->tag, kMemTagSmallFree);
  EXPECT_EQ(MemGetSize(p), 0u);
  // A second free of a cached block changes nothing.
  MemFree(p);
  EXPECT_EQ(MemSmallThreadCachedBlocks(MemClassOf(300)), cached);
  EXPECT_EQ(MemAlloc(300), p);
  EXPECT_EQ(MemAlloc(300), q);
  MemFree(p);
  MemFree(q);
}

TEST_F(MemSmallCacheTest, BlockFreedOnAnotherThreadCountsAsFreeAtOnce) {
  const int c = MemClassOf(600);
  const int before = InUse(c);
  Turns turns;
  int cached = 0;
  std::thread helper([&] {
    void* p = MemAlloc(600);
    turns.Pass(1);
    turns.WaitFor(2);
    MemFree(p);
    cached = MemSmallThreadCachedBlocks(c);
    turns.Pass(3);
    turns.WaitFor(4);
  });
  turns.WaitFor(1);
  EXPECT_EQ(InUse(c), before + 1);
  turns.Pass(2);
  turns.WaitFor(3);
  // The helper is still alive and holds the block in its cache.
  EXPECT_GE(cached, 1);
  EXPECT_EQ(InUse(c), before);
  turns.Pass(4);
  helper.join();
  EXPECT_EQ(InUse(c), before);
}

TEST_F(MemSmallCacheTest, CollectionTakesBackBlocksCachedByALiveThread) {
  const int c = MemClassOf(944);
  const int32_t b = MemClassBlocksPerChunk(c);
  const VMemPool& pool = MemGetManager()->GetSmall()->GetPool(c);
  const int before = InUse(c);
  Turns turns;
  const void* first_new_chunk = nullptr;
  int cached_before = 0, cached_after = -1;
  std::thread helper([&] {
    // Blocks until the class has taken 20 chunks more than it had (the
    // free blocks it had are all taken first).
    int total = 0, free_blocks = 0;
    MemGetSmallStats(c, nullptr, &total, &free_blocks);
    const int32_t chunks = pool.GetChunkCount();
    std::vector<void*> blocks;
    blocks.reserve(static_cast<size_t>(free_blocks + 21 * b));
    while (pool.GetChunkCount() < chunks + 20) blocks.push_back(MemAlloc(944));
    // The first block of the first chunk taken for the helper is freed last,
    // so it is the one its cache holds for sure.
    first_new_chunk = pool.GetChunk(chunks);
    void* last = nullptr;
    for (void* p : blocks) {
      if (MemHeaderOf(p) == first_new_chunk) {
        last = p;
      } else {
        MemFree(p);
      }
    }
    MemFree(last);
    cached_before = last != nullptr ? MemSmallThreadCachedBlocks(c) : 0;
    turns.Pass(1);
    turns.WaitFor(2);
    cached_after = MemSmallThreadCachedBlocks(c);
  });
  turns.WaitFor(1);
  EXPECT_GE(cached_before, 1);
  EXPECT_EQ(InUse(c), before);
  EXPECT_TRUE(HasChunk(pool, first_new_chunk));
  // One collection step on the class, the helper still alive.
  while (MemGetManager()->GetSmall()->GetCollectionCounter() % kMemClassCount != c) MemGarbageCollect();
  MemGarbageCollect();
  EXPECT_FALSE(HasChunk(pool, first_new_chunk));
  EXPECT_EQ(InUse(c), before);
  turns.Pass(2);
  helper.join();
  EXPECT_EQ(cached_after, 0);
}

TEST_F(MemSmallCacheTest, EndingThreadHandsItsBlocksBack) {
  const int c = MemClassOf(896);
  const int before = InUse(c);
  Turns turns;
  // A thread with a cache of its own before the other one starts.
  void* r = nullptr;
  void* s = nullptr;
  std::thread second([&] {
    MemFree(MemAlloc(16));
    turns.Pass(1);
    turns.WaitFor(2);
    r = MemAlloc(896);
    s = MemAlloc(896);
    MemFree(s);
    MemFree(r);
  });
  turns.WaitFor(1);
  void* p = nullptr;
  void* q = nullptr;
  int cached = 0;
  std::thread first([&] {
    p = MemAlloc(896);
    q = MemAlloc(896);
    MemFree(q);
    MemFree(p);
    cached = MemSmallThreadCachedBlocks(c);
  });
  first.join();
  EXPECT_GE(cached, 2);
  EXPECT_EQ(InUse(c), before);
  // The living thread takes what the ended one freed, last freed first.
  turns.Pass(2);
  second.join();
  EXPECT_EQ(r, p);
  EXPECT_EQ(s, q);
  EXPECT_EQ(InUse(c), before);
}

// The kept large block lives in the thread's record, so the thread's end
// hands it back to the heap (on Windows too, where thread_local storage is
// gone before thread_local destructors run).
TEST_F(MemSmallCacheTest, EndingThreadGivesItsKeptLargeBlockBack) {
#ifdef TOLLGROVE_MEM_NO_LARGE_CACHE
  GTEST_SKIP() << "this build keeps no large block";
#endif
  const int before = MemLargeKeptBlocks();
  int kept = 0;
  std::thread worker([&] {
    MemFree(MemAlloc(5000));
    kept = MemLargeKeptBlocks();
  });
  worker.join();
  EXPECT_EQ(kept, before + 1);
  EXPECT_EQ(MemLargeKeptBlocks(), before);
}

// The run marks at the level of one allocator (no thread cache involved).
class MemSmallRunTest : public testing::Test {
 protected:
  void SetUp() override {
    small_.reset(new (std::nothrow) VMemSmall());
    ASSERT_NE(small_, nullptr);
  }
  std::unique_ptr<VMemSmall> small_;
};

TEST_F(MemSmallRunTest, NewChunkIsTakenInRunsOfTheCacheLimit) {
  for (int c : {0, 20, 63}) {
    SCOPED_TRACE(c);
    const int32_t limit = MemSmallCacheLimit(c);
    MemBlockHeader* head = nullptr;
    MemBlockHeader* tail = nullptr;
    ASSERT_EQ(small_->TakeRun(c, &head, &tail), limit);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(head), small_->GetPool(c).GetChunk(0));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(tail) - reinterpret_cast<unsigned char*>(head),
              static_cast<ptrdiff_t>(limit - 1) * small_->GetBlockSize(c));
    EXPECT_EQ(head->size, 0u);
    EXPECT_EQ(small_->GetFreeBlocks(c), MemClassBlocksPerChunk(c) - limit);
    // The next run starts right behind the first.
    MemBlockHeader* next = nullptr;
    ASSERT_EQ(small_->TakeRun(c, &next, &tail), limit);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(next) - reinterpret_cast<unsigned char*>(head),
              static_cast<ptrdiff_t>(limit) * small_->GetBlockSize(c));
  }
}

TEST_F(MemSmallRunTest, PushedRunComesBackWholeUnlessItsHeadIsTakenAlone) {
  const int c = 4;
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(small_->Allocate(c));
  // Link them as a cache would: the last freed first.
  for (int i = 0; i < 5; ++i) {
    MemBlockHeader* h = MemHeaderOf(blocks[i]);
    h->tag = kMemTagSmallFree;
    h->link = i > 0 ? MemHeaderOf(blocks[i - 1]) : nullptr;
  }
  const int32_t free_before = small_->GetFreeBlocks(c);
  const int32_t frees_before = small_->GetPool(c).GetFrees();
  small_->PushRun(c, MemHeaderOf(blocks[4]), MemHeaderOf(blocks[0]), 5, 7);
  EXPECT_EQ(small_->GetFreeBlocks(c), free_before + 5);
  EXPECT_EQ(small_->GetPool(c).GetFrees(), frees_before + 7);
  MemBlockHeader* head = nullptr;
  MemBlockHeader* tail = nullptr;
  ASSERT_EQ(small_->TakeRun(c, &head, &tail), 5);
  EXPECT_EQ(head, MemHeaderOf(blocks[4]));
  EXPECT_EQ(tail, MemHeaderOf(blocks[0]));
  EXPECT_EQ(small_->GetFreeBlocks(c), free_before);

  // Pushed again, then its head taken alone: the rest are lone blocks.
  small_->PushRun(c, head, tail, 5, 0);
  EXPECT_EQ(small_->Allocate(c), blocks[4]);
  ASSERT_EQ(small_->TakeRun(c, &head, &tail), 1);
  EXPECT_EQ(head, MemHeaderOf(blocks[3]));
  EXPECT_EQ(tail, head);
  EXPECT_EQ(small_->Allocate(c), blocks[2]);
}

}  // namespace
