// Per-thread caches of free small blocks in front of the process-wide
// manager's class pools.
//
// Each thread that allocates or frees through MemAlloc / MemFree keeps, per
// class, a short last-freed-first stack of free blocks (at most
// MemSmallCacheLimit(c) of them). A free pushes on it and an allocation pops
// from it without any locked instruction, so a thread's frees of blocks it is
// not holding in its cache lines overlap instead of waiting one after the
// other on the class lock, and threads stop writing the class slots' lines on
// every operation. A full stack goes back to its class as one run under one
// lock acquisition; an empty one takes a run back the same way.
//
// What a caller sees stays that of the pools: a cached block carries tag
// kMemTagSmallFree and counts as free in the class statistics; the
// collection first hands every thread's blocks of its class back (it runs
// while no other thread uses the manager), and a thread's blocks go back
// when it ends. The thread's record also holds its kept large block (see
// VMemLarge), which goes back to the heap then too. Records are never
// freed: a record whose thread ended is taken over by the next new thread.
//
// The end of a thread is seen through the system's own thread-end value
// (PlatSetThreadEndValue, holding the record), not a thread_local
// destructor: on Windows the thread-local storage is emulated and torn down
// before those destructors run, so one could not find the record any more.
//
// Builds whose blocks all come from the runtime heap, and AddressSanitizer
// builds, keep no cache.
#ifndef TOLLGROVE_SDK_MEMORY_MEM_SMALL_CACHE_H_
#define TOLLGROVE_SDK_MEMORY_MEM_SMALL_CACHE_H_

#include <cstddef>
#include <cstdint>

#include "sdk/memory/mem_block.h"

class VMemSmall;

#if defined(TOLLGROVE_MEM_SYSTEM_BLOCKS) || defined(__SANITIZE_ADDRESS__)
#define TOLLGROVE_MEM_NO_SMALL_CACHE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLLGROVE_MEM_NO_SMALL_CACHE 1
#endif
#endif

// Most free blocks a thread keeps of class c: about 16 KiB of blocks, at
// least 8 and at most 64.
constexpr int32_t MemSmallCacheLimit(int c) {
  return 16384 / MemClassBlockSize(c) < 8    ? 8
         : 16384 / MemClassBlockSize(c) > 64 ? 64
                                             : 16384 / MemClassBlockSize(c);
}

// How many pops ahead a pop fetches the line of the block it will hand out:
// about a memory latency's worth of allocations.
constexpr int32_t kMemSmallCacheAhead = 6;

// Entries of all stacks of one thread's cache.
constexpr int32_t MemSmallCacheSlots() {
  int32_t entries = 0;
  for (int c = 0; c < kMemClassCount; ++c) entries += MemSmallCacheLimit(c);
  return entries;
}

// One thread's cache: one stack per class, an array of block pointers (the
// last freed on top). Taking a block off reads nothing of the block and
// putting one on writes only its tag: with a linked stack every allocation
// would wait for the link in the block it takes (a cache miss whenever the
// block was freed long ago) before the next one could start. Written by its
// thread only, except by a collection (no other thread runs then); counts
// are read by the statistics of any thread. Not copyable.
struct MemSmallThreadCache {
  // Frees still to be added to the pool's counter are held - base + pops:
  // counting them at the next hand-back, from the allocation side, keeps the
  // free path to the block's line and one more.
  struct BIN {
    MemBlockHeader** entries;  // limit entries of storage; entries[held - 1] is the top
    int32_t held;            // blocks on the stack (atomic: read by statistics)
    int32_t limit;           // MemSmallCacheLimit of the class
    int32_t pops;            // blocks handed out from the stack since the last hand-back
    int32_t base;            // blocks that came with runs since the last hand-back
  };
  BIN bins[kMemClassCount];
  VMemSmall* owner;             // the allocator the blocks belong to
  MemSmallThreadCache* next;    // next record of the registry
  int32_t live;                 // a thread uses the record (atomic)
  int32_t shard;                // the owner's shard its full stacks go to
  MemBlockHeader* large;        // the thread's kept large block, or null (atomic)
  MemBlockHeader* storage[MemSmallCacheSlots()];
};

// The calling thread's cache record (g_mem_small_no_cache before its first
// use and after its thread-local destructors ran) and whether those
// destructors ran.
struct MemSmallThreadSlot {
  MemSmallThreadCache* cache;
  bool ended;
};

#ifndef TOLLGROVE_MEM_NO_SMALL_CACHE
// A record whose stacks are all empty and full at once (limit 0): a thread
// without a cache of its own points at it, so that the fast paths fail over
// to the slow ones without testing for a null record. Never written.
extern constinit MemSmallThreadCache g_mem_small_no_cache;
// Constant-initialised, so it is reached without a per-access init check.
extern constinit thread_local MemSmallThreadSlot g_mem_small_slot;

// A block of class c from the calling thread's cache, or null when it is
// empty or the thread has none yet.
inline void* MemSmallCachePop(size_t c) {
  MemSmallThreadCache::BIN& bin = g_mem_small_slot.cache->bins[c];
  const int32_t held = bin.held;
  if (__builtin_expect(held == 0, 0)) return nullptr;
  MemBlockHeader* block = bin.entries[held - 1];
  // The addresses of the next blocks are at hand without touching them: the
  // line of the one kMemSmallCacheAhead pops away is fetched (for writing)
  // now, so that a run of allocations waits for no block's line.
  if (held > kMemSmallCacheAhead) __builtin_prefetch(bin.entries[held - 1 - kMemSmallCacheAhead], 1, 3);
  __atomic_store_n(&bin.held, held - 1, __ATOMIC_RELAXED);
  ++bin.pops;
  return MemHandOutSmall(block, static_cast<int>(c));
}

// Pushes block (tag kMemTagSmallUsed, class c) on the calling thread's cache;
// false when the thread has no cache yet or the stack is full.
inline bool MemSmallCachePush(size_t c, MemBlockHeader* block) {
  MemSmallThreadCache::BIN& bin = g_mem_small_slot.cache->bins[c];
  const int32_t held = bin.held;
  if (__builtin_expect(held == bin.limit, 0)) return false;
  block->tag = kMemTagSmallFree;
  bin.entries[held] = block;
  __atomic_store_n(&bin.held, held + 1, __ATOMIC_RELAXED);
  return true;
}
#endif

// The slow paths behind MemSmallCachePop / MemSmallCachePush, for the
// process-wide manager's small allocator: register the thread's cache, take a
// run from the class or hand the full stack back first. Without a cache (the
// thread ended, no record could be had, a build without caches) they are
// small->Allocate and small->Free.
void* MemSmallCacheAllocate(VMemSmall* small, int c);
void MemSmallCacheFree(VMemSmall* small, MemBlockHeader* block);

// The calling thread's record, registered with the process-wide manager on
// first use (for keeping a large block); null once the thread is ending or
// when no record can be had.
MemSmallThreadCache* MemThreadRecord();
// Large blocks kept by the records of all threads (for tests).
int32_t MemLargeKeptBlocks();

// Free blocks of class c held in the caches of all threads (for statistics).
int32_t MemSmallCachedBlocks(int c);
// Blocks of class c the calling thread's cache holds (0 without one).
int32_t MemSmallThreadCachedBlocks(int c);
// Hands every thread's cached blocks of class c back to small. Only while no
// other thread uses the manager (a collection).
void MemSmallFlushCaches(VMemSmall* small, int c);

#endif  // TOLLGROVE_SDK_MEMORY_MEM_SMALL_CACHE_H_
