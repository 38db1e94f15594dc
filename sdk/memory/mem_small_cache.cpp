#include "sdk/memory/mem_small_cache.h"

#include <cstdlib>
#include <cstring>

#include "sdk/memory/mem_large.h"
#include "sdk/memory/mem_small.h"
#include "sdk/memory/memory.h"
#include "sdk/platform/platform.h"

#ifndef TOLLGROVE_MEM_NO_SMALL_CACHE

constinit MemSmallThreadCache g_mem_small_no_cache = {};
constinit thread_local MemSmallThreadSlot g_mem_small_slot = {&g_mem_small_no_cache, false};

namespace {

// Every cache record ever made, newest first. Records are pushed with a
// compare-exchange and never unlinked, so a walk needs no lock.
MemSmallThreadCache* g_registry = nullptr;
// Records made so far: the next one's shard.
int32_t g_records = 0;

MemSmallThreadCache* RegistryHead() { return __atomic_load_n(&g_registry, __ATOMIC_ACQUIRE); }

// Hands the whole stack of class c back to its pool: to the record's shard
// while its thread goes on, to the class itself (linked as one run, the top
// first) when the thread ends or a collection runs (while no other thread
// runs).
void FlushBin(MemSmallThreadCache* cache, int c, bool to_shard) {
  MemSmallThreadCache::BIN& bin = cache->bins[c];
  const int32_t held = bin.held;
  const int32_t frees = held - bin.base + bin.pops;
  if (held != 0) {
    __atomic_store_n(&bin.held, 0, __ATOMIC_RELAXED);
    if (to_shard) {
      cache->owner->PushShardBlocks(c, cache->shard, bin.entries, held, frees);
    } else {
      MemBlockHeader** entries = bin.entries;
      entries[0]->link = nullptr;
      for (int32_t i = 1; i < held; ++i) entries[i]->link = entries[i - 1];
      cache->owner->PushRun(c, entries[held - 1], entries[0], held, frees);
    }
  } else if (frees != 0) {
    cache->owner->PushRun(c, nullptr, nullptr, 0, frees);
  }
  bin.base = 0;
  bin.pops = 0;
}

// The end of a thread that has a record: its blocks go back to their
// classes, its kept large block to the heap, and the record is left for the
// next new thread; whatever the thread allocates or frees afterwards goes
// to the pools. Finds the record through its value: on Windows the
// thread-local slot may be gone (then this writes a new one, which the
// thread's later calls find as well).
void ThreadEnded(void* value) {
  MemSmallThreadCache* cache = static_cast<MemSmallThreadCache*>(value);
  MemSmallThreadSlot& slot = g_mem_small_slot;
  slot.ended = true;
  slot.cache = &g_mem_small_no_cache;
  for (int c = 0; c < kMemClassCount; ++c) FlushBin(cache, c, false);
  MemBlockHeader* large = __atomic_exchange_n(&cache->large, nullptr, __ATOMIC_RELAXED);
  if (large != nullptr) VMemLarge::ReleaseBlock(large);
  __atomic_store_n(&cache->live, 0, __ATOMIC_RELEASE);
}

// The system's thread-end slot, made by the first thread that registers.
// state: 0 not made, 1 being made, 2 made, 3 the system had none.
PlatThreadEndSlot g_end_slot = 0;
int32_t g_end_slot_state = 0;

bool EndSlot(PlatThreadEndSlot* slot) {
  int32_t state = __atomic_load_n(&g_end_slot_state, __ATOMIC_ACQUIRE);
  if (state == 0) {
    int32_t expected = 0;
    if (__atomic_compare_exchange_n(&g_end_slot_state, &expected, 1, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_ACQUIRE)) {
      const bool made = PlatCreateThreadEndSlot(ThreadEnded, &g_end_slot);
      __atomic_store_n(&g_end_slot_state, made ? 2 : 3, __ATOMIC_RELEASE);
    }
    while ((state = __atomic_load_n(&g_end_slot_state, __ATOMIC_ACQUIRE)) == 1) PlatYieldTimeSlice();
  }
  *slot = g_end_slot;
  return state == 2;
}

// A record for the calling thread: one left by an ended thread, else a new
// one from malloc (the manager never allocates from itself). Null when
// malloc fails.
MemSmallThreadCache* Register(VMemSmall* small) {
  // A record is only taken where the thread's end will hand it back.
  PlatThreadEndSlot end_slot;
  if (!EndSlot(&end_slot)) return nullptr;
  for (MemSmallThreadCache* cache = RegistryHead(); cache != nullptr; cache = cache->next) {
    int32_t idle = 0;
    if (cache->owner == small && __atomic_load_n(&cache->live, __ATOMIC_RELAXED) == 0 &&
        __atomic_compare_exchange_n(&cache->live, &idle, 1, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED)) {
      if (!PlatSetThreadEndValue(end_slot, cache)) {
        __atomic_store_n(&cache->live, 0, __ATOMIC_RELEASE);
        return nullptr;
      }
      g_mem_small_slot.cache = cache;
      return cache;
    }
  }
  MemSmallThreadCache* cache = static_cast<MemSmallThreadCache*>(std::malloc(sizeof(MemSmallThreadCache)));
  if (cache == nullptr) return nullptr;
  std::memset(static_cast<void*>(cache), 0, sizeof(MemSmallThreadCache));
  MemBlockHeader** entries = cache->storage;
  for (int c = 0; c < kMemClassCount; ++c) {
    cache->bins[c].limit = MemSmallCacheLimit(c);
    cache->bins[c].entries = entries;
    entries += cache->bins[c].limit;
  }
  cache->owner = small;
  cache->live = 1;
  // Threads that run at the same time mostly hold different records, and
  // so different shards.
  cache->shard = __atomic_fetch_add(&g_records, 1, __ATOMIC_RELAXED) % kMemRunShards;
  MemSmallThreadCache* head = RegistryHead();
  do {
    cache->next = head;
  } while (!__atomic_compare_exchange_n(&g_registry, &head, cache, true, __ATOMIC_RELEASE,
                                        __ATOMIC_ACQUIRE));
  // Listed either way: without its end value it waits for the next thread.
  if (!PlatSetThreadEndValue(end_slot, cache)) {
    __atomic_store_n(&cache->live, 0, __ATOMIC_RELEASE);
    return nullptr;
  }
  g_mem_small_slot.cache = cache;
  return cache;
}

// The calling thread's record, registered on first use; null once the
// thread is ending or when no record can be had.
MemSmallThreadCache* ThreadCache(VMemSmall* small) {
  MemSmallThreadSlot& slot = g_mem_small_slot;
  if (slot.cache != &g_mem_small_no_cache) return slot.cache;
  if (slot.ended) return nullptr;
  return Register(small);
}

}  // namespace

void* MemSmallCacheAllocate(VMemSmall* small, int c) {
  MemSmallThreadCache* cache = ThreadCache(small);
  if (cache == nullptr) return small->Allocate(c);
  MemSmallThreadCache::BIN& bin = cache->bins[c];
  if (bin.held != 0) return MemSmallCachePop(c);
  const int32_t count = small->TakeShardBlocks(c, cache->shard, bin.entries, bin.limit);
  if (count == 0) return nullptr;
  // The top block goes to the caller, the rest stay on the stack.
  MemBlockHeader* block = bin.entries[count - 1];
  bin.base += count - 1;
  __atomic_store_n(&bin.held, count - 1, __ATOMIC_RELAXED);
  for (int32_t i = count - 2; i >= 0 && i >= count - 1 - kMemSmallCacheAhead; --i) {
    __builtin_prefetch(bin.entries[i], 1, 3);
  }
  return MemHandOutSmall(block, static_cast<int>(c));
}

void MemSmallCacheFree(VMemSmall* small, MemBlockHeader* block) {
  const int c = block->size_class;
  MemSmallThreadCache* cache = ThreadCache(small);
  if (cache == nullptr) return small->Free(block);
  // A full stack goes back whole; the block just freed starts the new one.
  if (cache->bins[c].held == cache->bins[c].limit) FlushBin(cache, c, true);
  MemSmallCachePush(c, block);
}

MemSmallThreadCache* MemThreadRecord() {
  VMemSmall* small = MemGetManager()->GetSmall();
  MemSmallThreadSlot& slot = g_mem_small_slot;
  if (slot.cache != &g_mem_small_no_cache) return slot.cache;
  if (slot.ended || !small->thread_cached()) return nullptr;
  return Register(small);
}

int32_t MemLargeKeptBlocks() {
  int32_t blocks = 0;
  for (MemSmallThreadCache* cache = RegistryHead(); cache != nullptr; cache = cache->next) {
    if (__atomic_load_n(&cache->large, __ATOMIC_RELAXED) != nullptr) ++blocks;
  }
  return blocks;
}

int32_t MemSmallCachedBlocks(int c) {
  int32_t blocks = 0;
  for (MemSmallThreadCache* cache = RegistryHead(); cache != nullptr; cache = cache->next) {
    blocks += __atomic_load_n(&cache->bins[c].held, __ATOMIC_RELAXED);
  }
  return blocks;
}

int32_t MemSmallThreadCachedBlocks(int c) {
  return g_mem_small_slot.cache->bins[c].held;
}

void MemSmallFlushCaches(VMemSmall* small, int c) {
  for (MemSmallThreadCache* cache = RegistryHead(); cache != nullptr; cache = cache->next) {
    if (cache->owner == small) FlushBin(cache, c, false);
  }
}

#else  // TOLLGROVE_MEM_NO_SMALL_CACHE

MemSmallThreadCache* MemThreadRecord() { return nullptr; }
int32_t MemLargeKeptBlocks() { return 0; }
void* MemSmallCacheAllocate(VMemSmall* small, int c) { return small->Allocate(c); }
void MemSmallCacheFree(VMemSmall* small, MemBlockHeader* block) { small->Free(block); }
int32_t MemSmallCachedBlocks(int) { return 0; }
int32_t MemSmallThreadCachedBlocks(int) { return 0; }
void MemSmallFlushCaches(VMemSmall*, int) {}

#endif  // TOLLGROVE_MEM_NO_SMALL_CACHE
