#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sdk/memory/memory.h"

namespace {

enum Kind { kSmall, kLarge, kTemp };

struct Block {
  unsigned char* p;
  size_t size;
  Kind kind;
  uint8_t seed;
};

// Per-owner fill: any block handed to two owners breaks someone's pattern.
void Fill(const Block& b) {
  // The pattern wraps modulo 256: seed 250 gives 250, 1, 8.
  for (size_t i = 0; i < b.size; ++i) b.p[i] = static_cast<unsigned char>(b.seed + i * 7);
}

bool Intact(const Block& b) {
  for (size_t i = 0; i < b.size; ++i) {
    if (b.p[i] != static_cast<unsigned char>(b.seed + i * 7)) return false;
  }
  return true;
}

void Release(const Block& b) {
  if (b.kind == kTemp) {
    MemFreeTemp(b.p);
  } else {
    MemFree(b.p);
  }
}

// Fixed storage: a snapshot must not allocate while it counts.
struct Totals {
  std::array<int, kMemClassCount> in_use;
};

Totals Snapshot() {
  Totals t;
  for (int c = 0; c < kMemClassCount; ++c) {
    int total = 0, free_blocks = 0;
    MemGetSmallStats(c, nullptr, &total, &free_blocks);
    t.in_use[c] = total - free_blocks;
  }
  return t;
}

TEST(MemoryStressTest, ThreadsNeverShareABlock) {
  constexpr int kThreads = 6;
  constexpr size_t kMaxLive = 96;
  // Storage for the threads' bookkeeping is taken before the first snapshot.
  std::vector<std::vector<Block>> live(kThreads);
  // Lists hold at most 96 blocks, so they never regrow and disturb the class counts.
  for (auto& v : live) v.reserve(kMaxLive + 1);
  std::vector<int> failures(kThreads, 0);
  std::vector<long> operations(kThreads, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};

  // The temporary region is reserved once, for good: take it before counting.
  MemFreeTemp(MemAllocTemp(16));
  const Totals before = Snapshot();
  auto worker = [&](int id) {
    std::mt19937 random(1234u + static_cast<unsigned>(id));
    std::vector<Block>& mine = live[id];
    ready.fetch_add(1);
    while (!stop.load(std::memory_order_relaxed)) {
      // Below 24 live blocks the thread always allocates, at 96 it always frees, and between them
      // it is a coin toss. The list is thus never empty when an index is drawn from it.
      const bool allocate = mine.size() < kMaxLive / 4 ||
                            (mine.size() < kMaxLive && random() % 2 == 0);
      if (allocate) {
        Block b;
        const unsigned pick = random() % 16;
        if (pick < 11) {
          b.kind = kSmall;
          b.size = random() % 1025;  // 0..1024, every class and the zero request
        } else if (pick < 14) {
          b.kind = kLarge;
          b.size = 1025 + random() % 65536;
        } else {
          b.kind = kTemp;
          b.size = random() % 3 == 0 ? 0 : 1 + random() % (1 << 20);
        }
        b.p = static_cast<unsigned char*>(b.kind == kTemp ? MemAllocTemp(b.size) : MemAlloc(b.size));
        if (b.p == nullptr) {
          ++failures[id];
          continue;
        }
        // Temporary blocks are left out because MemGetSize covers blocks of MemAlloc.
        if (b.kind != kTemp && MemGetSize(b.p) < b.size) ++failures[id];
        // Truncated to a byte: thread 2 at operation 200 gets 74 + 200 = 274, stored as 18.
        b.seed = static_cast<uint8_t>(id * 37 + operations[id]);
        Fill(b);
        mine.push_back(b);
      } else {
        const size_t index = random() % mine.size();
        // Copied first, because the last element overwrites this slot before the release.
        const Block b = mine[index];
        if (!Intact(b)) ++failures[id];
        mine[index] = mine.back();
        mine.pop_back();
        Release(b);
      }
      ++operations[id];
    }
    for (const Block& b : mine) {
      if (!Intact(b)) ++failures[id];
      Release(b);
    }
    // Keeps the capacity, so the list's storage counts in both snapshots.
    mine.clear();
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
  while (ready.load() < kThreads) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop.store(true);
  for (std::thread& t : threads) t.join();
  threads.clear();
  // The thread vector was allocated after the first snapshot, so its storage has to go before the
  // second.
  threads.shrink_to_fit();

  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(failures[i], 0) << "thread " << i;
    EXPECT_GT(operations[i], 0) << "thread " << i;
  }
  // Everything went back: the counts are those of before.
  const Totals after = Snapshot();
  for (int c = 0; c < kMemClassCount; ++c) EXPECT_EQ(after.in_use[c], before.in_use[c]) << "class " << c;
  // The temporary heap is one free node again.
  const VMemArena* heap = MemGetManager()->GetTempHeap();
  ASSERT_TRUE(heap->is_reserved());
  EXPECT_EQ(heap->region()->next, nullptr);
  // One node spanning the region less its header shows that the freed neighbours were merged.
  EXPECT_EQ(heap->region()->size, kMemTempRegionSize - VMemArena::kNodeHeaderSize);
}

// Blocks allocated on one thread and freed on another pile up where the
// freeing thread keeps them; the allocating thread takes them from there
// before its class takes a new chunk, so a stream of blocks handed across
// (a producer and a consumer) reuses the same few chunks.
TEST(MemoryStressTest, BlocksHandedAcrossThreadsAreReused) {
  constexpr size_t kSize = 200;
  constexpr int kBlocks = 200000;
  constexpr size_t kMaxQueued = 256;
  const int c = MemClassOf(kSize);
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<unsigned char*> queue;
  int damaged = 0;
  int total_before = 0;
  MemGetSmallStats(c, nullptr, &total_before, nullptr);
  std::thread producer([&] {
    for (int i = 0; i < kBlocks; ++i) {
      unsigned char* p = static_cast<unsigned char*>(MemAlloc(kSize));
      if (p == nullptr) break;
      std::memset(p, i & 0xFF, kSize);
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return queue.size() < kMaxQueued; });
      queue.push_back(p);
      changed.notify_all();
    }
  });
  std::thread consumer([&] {
    for (int i = 0; i < kBlocks; ++i) {
      unsigned char* p;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !queue.empty(); });
        p = queue.front();
        queue.pop_front();
        changed.notify_all();
      }
      for (size_t k = 0; k < kSize; ++k) {
        if (p[k] != static_cast<unsigned char>(i & 0xFF)) {
          ++damaged;
          break;
        }
      }
      MemFree(p);
    }
  });
  producer.join();
  consumer.join();
  EXPECT_EQ(damaged, 0);
  int total_after = 0;
  MemGetSmallStats(c, nullptr, &total_after, nullptr);
  // 85 chunks' worth of blocks went through. Without reuse the class grows by
  // all of them; with it, by a few, or a dozen when the scheduler keeps the
  // consumer's hand-backs from the producer for a while on a busy machine.
  EXPECT_LE(total_after - total_before, 24 * MemClassBlocksPerChunk(c));
}

}  // namespace
