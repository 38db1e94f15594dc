#include "sdk/memory/mem_small.h"

#include <cstdlib>
#include <cstring>

#include "sdk/memory/mem_chunk.h"
#include "sdk/memory/mem_small_cache.h"

VMemPool::VMemPool() : blocks_per_chunk_(256), block_size_(16 + static_cast<int32_t>(kMemHeaderSize)),
                       user_size_(16), frees_(0) {}

VMemPool::~VMemPool() {
  for (int32_t i = 0; i < chunks_.GetCount(); ++i) MemGiveChunk(chunks_[i].start);
}

MemBlockHeader* VMemPool::TakeChunk() {
  unsigned char* chunk = MemTakeChunk();
  if (chunk == nullptr) return nullptr;
  POOLSLOT slot;
  slot.start = chunk;
  if (!chunks_.Append(slot)) {
    MemGiveChunk(chunk);
    return nullptr;
  }
  // Only the links and run marks are written: tags are set when a block is
  // first handed out. The runs let a thread cache take its stack's worth of
  // blocks at once.
  const int32_t blocks = blocks_per_chunk_;
  const int32_t run = MemSmallCacheLimit(user_size_ / 16 - 1);
  const size_t step = static_cast<size_t>(block_size_);
  unsigned char* p = chunk;
  for (int32_t i = 0; i < blocks; ++i, p += step) {
    MemBlockHeader* block = reinterpret_cast<MemBlockHeader*>(p);
    block->link = i + 1 < blocks ? reinterpret_cast<MemBlockHeader*>(p + step) : nullptr;
    block->size = 0;
    if (i % run == 0) {
      const int32_t length = blocks - i < run ? blocks - i : run;
      MemMarkRun(block, reinterpret_cast<MemBlockHeader*>(p + step * static_cast<size_t>(length - 1)),
                 length);
    }
  }
  return reinterpret_cast<MemBlockHeader*>(chunk);
}

void VMemPool::ReleaseChunk(int32_t index) {
  MemGiveChunk(chunks_[index].start);
  chunks_.RemoveAt(index);
}

VMemSmall::VMemSmall() : owner_(nullptr), collection_counter_(0), thread_cached_(false) {
  for (int c = 0; c < kMemClassCount; ++c) {
    CLASSSLOT& slot = slots_[c];
    slot.lock = 0;
    slot.pool.SetUserSize(MemClassUserSize(c));
    slot.pool.SetBlocksPerChunk(MemClassBlocksPerChunk(c));
    slot.record.free_head = nullptr;
    slot.record.total_blocks = 0;
    slot.record.free_blocks = 0;
    slot.record.stack = RUNSTACK{nullptr, 0, 0};
    for (SHARD& shard : shards_[c]) {
      shard.lock = 0;
      shard.blocks = 0;
      shard.frees = 0;
      shard.capacity = 0;
      shard.pointers = nullptr;
    }
  }
}

VMemSmall::~VMemSmall() {
  for (int c = 0; c < kMemClassCount; ++c) {
    std::free(slots_[c].record.stack.runs);
    for (SHARD& shard : shards_[c]) std::free(shard.pointers);
  }
}

void VMemSmall::WaitForWord(volatile int32_t* word) {
  // Waiters read the word until it looks free before exchanging again, so a
  // waiting thread does not keep stealing the line from the holder. A lock
  // here is held for a few loads and stores: the waiter spins a little first,
  // since giving up the time slice on a busy machine hands the processor to
  // another program for a whole slice (milliseconds) while the lock is free
  // again within nanoseconds. Only a holder that lost its processor keeps the
  // word taken longer; then the waiter yields.
  for (int spins = 0; spins < kSpinsBeforeYield; ++spins) {
    PlatSpinPause();
    if (__atomic_load_n(word, __ATOMIC_RELAXED) == 0 && PlatInterlockedExchange(word, 1) == 0) return;
  }
  do {
    PlatYieldTimeSlice();
    while (__atomic_load_n(word, __ATOMIC_RELAXED) != 0) PlatYieldTimeSlice();
  } while (PlatInterlockedExchange(word, 1) != 0);
}

void VMemSmall::LockContended(int c) { WaitForWord(&slots_[c].lock); }

void* VMemSmall::AllocateContended(int c) {
  LockContended(c);
  MemBlockHeader* block = slots_[c].record.free_head;
  if (block == nullptr) return AllocateFromNewChunk(c);
  return PopAndUnlock(c, block);
}

void* VMemSmall::AllocateFromNewChunk(int c) {
  MemBlockHeader* block = Grow(c);
  if (block == nullptr) {
    Unlock(c);
    return nullptr;
  }
  return PopAndUnlock(c, block);
}

void VMemSmall::FreeContended(int c, MemBlockHeader* block) {
  LockContended(c);
  PushAndUnlock(c, block);
}

namespace {

void SetCount(int32_t* count, int32_t value) { __atomic_store_n(count, value, __ATOMIC_RELAXED); }

}  // namespace

void* VMemSmall::AllocateFromRun(int c) {
  CLASSRECORD& record = slots_[c].record;
  RUN& run = record.stack.runs[record.stack.count - 1];
  MemBlockHeader* block = run.head;
  if (--run.count == 0) {
    SetCount(&record.stack.count, record.stack.count - 1);
  } else {
    // Its head taken alone: the blocks behind it are lone blocks now.
    run.head = block->link;
    run.whole = 0;
  }
  --record.free_blocks;
  Unlock(c);
  return MemHandOutSmall(block, static_cast<int>(c));
}

void VMemSmall::FreeOnRuns(int c, MemBlockHeader* block) {
  CLASSSLOT& slot = slots_[c];
  // In front of the runs, so that it is the next block handed out.
  block->link = nullptr;
  if (!PushRunRecord(&slot.record.stack, block, block, 1, true)) {
    LinkRuns(c, &slot.record.stack);
    block->link = slot.record.free_head;
    slot.record.free_head = block;
  }
  ++slot.record.free_blocks;
  slot.pool.CountFree();
  Unlock(c);
}

bool VMemSmall::PushRunRecord(RUNSTACK* stack, MemBlockHeader* head, MemBlockHeader* tail,
                              int32_t count, bool whole) {
  if (stack->count == stack->capacity) {
    // Grown as the memory manager's vectors grow; from malloc, never from
    // the manager itself.
    const int32_t capacity = (stack->capacity * 3 + 48) / 2;
    RUN* runs = static_cast<RUN*>(std::malloc(sizeof(RUN) * static_cast<size_t>(capacity)));
    if (runs == nullptr) return false;
    if (stack->count > 0) {
      std::memcpy(static_cast<void*>(runs), stack->runs, sizeof(RUN) * static_cast<size_t>(stack->count));
    }
    std::free(stack->runs);
    stack->runs = runs;
    stack->capacity = capacity;
  }
  RUN& run = stack->runs[stack->count];
  run.head = head;
  run.tail = tail;
  run.count = count;
  run.whole = whole ? 1 : 0;
  SetCount(&stack->count, stack->count + 1);
  return true;
}

void VMemSmall::LinkRuns(int c, RUNSTACK* stack) {
  CLASSRECORD& record = slots_[c].record;
  // The bottom run goes in first, so the top one ends up at the front.
  for (int32_t i = 0; i < stack->count; ++i) {
    const RUN& run = stack->runs[i];
    run.tail->link = record.free_head;
    if (run.whole && run.count > 1) MemMarkRun(run.head, run.tail, run.count);
    record.free_head = run.head;
  }
  SetCount(&stack->count, 0);
}

int32_t VMemSmall::PopShard(int c, int s, bool wait, MemBlockHeader** out, int32_t most) {
  SHARD& shard = shards_[c][s];
  if (__atomic_load_n(&shard.blocks, __ATOMIC_RELAXED) == 0) return 0;
  if (PlatInterlockedExchange(&shard.lock, 1) != 0) {
    if (!wait) return 0;
    WaitForWord(&shard.lock);
  }
  const int32_t blocks = shard.blocks;
  const int32_t count = blocks < most ? blocks : most;
  if (count > 0) {
    std::memcpy(out, shard.pointers + (blocks - count), sizeof(MemBlockHeader*) * static_cast<size_t>(count));
    __atomic_store_n(&shard.blocks, blocks - count, __ATOMIC_RELAXED);
  }
  __atomic_store_n(&shard.lock, 0, __ATOMIC_RELEASE);
  return count;
}

int32_t VMemSmall::TakeShardBlocks(int c, int s, MemBlockHeader** out, int32_t most) {
  MemBlockHeader* head;
  MemBlockHeader* tail;
  int32_t count = 0;
  // What the class holds by its ends (blocks of ended threads) goes first; a
  // look at the count without the lock leaves its line shared while empty.
  if (__atomic_load_n(&slots_[c].record.stack.count, __ATOMIC_RELAXED) == 0) {
    count = PopShard(c, s, true, out, most);
    if (count != 0) return count;
    // The class's linked blocks (a new chunk's runs) next; other shards are
    // looked at only before the class would take a new chunk.
    count = TakeClassRun(c, false, &head, &tail);
    for (int k = 1; count == 0 && k < kMemRunShards; ++k) {
      const int32_t taken = PopShard(c, (s + k) % kMemRunShards, false, out, most);
      if (taken != 0) return taken;
    }
  }
  if (count == 0) count = TakeRun(c, &head, &tail);
  // Runs are never longer than the cache limit; the head goes on top.
  MemBlockHeader* block = head;
  for (int32_t i = count - 1; i >= 0; --i) {
    out[i] = block;
    if (i > 0) block = block->link;
  }
  return count;
}

void VMemSmall::PushShardBlocks(int c, int s, MemBlockHeader* const* blocks, int32_t count,
                                int32_t frees) {
  SHARD& shard = shards_[c][s];
  if (PlatInterlockedExchange(&shard.lock, 1) != 0) WaitForWord(&shard.lock);
  const int32_t held = shard.blocks;
  bool kept = true;
  if (held > shard.capacity - count) {
    // Grown as the memory manager's vectors grow; from malloc, never from
    // the manager itself.
    int32_t capacity = (shard.capacity * 3 + 48) / 2;
    if (capacity < held + count) capacity = held + count;
    MemBlockHeader** pointers = static_cast<MemBlockHeader**>(
        std::malloc(sizeof(MemBlockHeader*) * static_cast<size_t>(capacity)));
    if (pointers == nullptr) {
      kept = false;
    } else {
      if (held > 0) std::memcpy(pointers, shard.pointers, sizeof(MemBlockHeader*) * static_cast<size_t>(held));
      std::free(shard.pointers);
      shard.pointers = pointers;
      shard.capacity = capacity;
    }
  }
  if (kept) {
    std::memcpy(shard.pointers + held, blocks, sizeof(MemBlockHeader*) * static_cast<size_t>(count));
    __atomic_store_n(&shard.blocks, held + count, __ATOMIC_RELAXED);
    shard.frees += frees;
  }
  __atomic_store_n(&shard.lock, 0, __ATOMIC_RELEASE);
  if (kept) return;
  // No room for the pointers: the class takes the blocks as one run.
  blocks[0]->link = nullptr;
  for (int32_t i = 1; i < count; ++i) blocks[i]->link = blocks[i - 1];
  PushRun(c, blocks[count - 1], blocks[0], count, frees);
}

void VMemSmall::GatherShards(int c) {
  CLASSRECORD& record = slots_[c].record;
  LinkRuns(c, &record.stack);
  const int32_t run = MemSmallCacheLimit(c);
  for (SHARD& shard : shards_[c]) {
    // Pushed on the linked blocks in marked runs of the cache limit (a
    // refill takes them whole again), the last pushed in front.
    for (int32_t first = 0; first < shard.blocks; first += run) {
      const int32_t count = shard.blocks - first < run ? shard.blocks - first : run;
      MemBlockHeader** blocks = shard.pointers + first;
      blocks[0]->link = record.free_head;
      for (int32_t i = 1; i < count; ++i) blocks[i]->link = blocks[i - 1];
      for (int32_t i = 0; i < count; ++i) blocks[i]->size = 0;
      MemMarkRun(blocks[count - 1], blocks[0], count);
      record.free_head = blocks[count - 1];
    }
    record.free_blocks += shard.blocks;
    __atomic_store_n(&shard.blocks, 0, __ATOMIC_RELAXED);
    slots_[c].pool.CountFrees(shard.frees);
    shard.frees = 0;
  }
}

int32_t VMemSmall::GetFreeBlocks(int c) const {
  int32_t listed = slots_[c].record.free_blocks;
  for (const SHARD& shard : shards_[c]) listed += __atomic_load_n(&shard.blocks, __ATOMIC_RELAXED);
  return thread_cached_ ? listed + MemSmallCachedBlocks(c) : listed;
}

int32_t VMemSmall::TakeRun(int c, MemBlockHeader** head, MemBlockHeader** tail) {
  return TakeClassRun(c, true, head, tail);
}

int32_t VMemSmall::TakeClassRun(int c, bool grow, MemBlockHeader** head, MemBlockHeader** tail) {
  if (__builtin_expect(!TryLock(c), 0)) LockContended(c);
  CLASSRECORD& record = slots_[c].record;
  if (record.stack.count != 0) {
    RUN& run = record.stack.runs[record.stack.count - 1];
    if (run.whole) {
      // Its ends are at hand: no block is read while the lock is held.
      const int32_t count = run.count;
      *head = run.head;
      *tail = run.tail;
      SetCount(&record.stack.count, record.stack.count - 1);
      record.free_blocks -= count;
      Unlock(c);
      return count;
    }
    MemBlockHeader* lone = run.head;
    if (--run.count == 0) {
      SetCount(&record.stack.count, record.stack.count - 1);
    } else {
      run.head = lone->link;
    }
    --record.free_blocks;
    Unlock(c);
    *head = lone;
    *tail = lone;
    return 1;
  }
  MemBlockHeader* first = record.free_head;
  if (first == nullptr) {
    first = grow ? Grow(c) : nullptr;
    if (first == nullptr) {
      Unlock(c);
      return 0;
    }
  }
  int32_t count = 1;
  MemBlockHeader* last = first;
  if (first->size != 0) {
    count = static_cast<int32_t>(first->size);
    last = MemRunTail(first);
  }
  record.free_head = last->link;
  record.free_blocks -= count;
  __builtin_prefetch(record.free_head, 0, 3);
  Unlock(c);
  first->size = 0;  // the run's mark goes: its blocks are the caller's now
  *head = first;
  *tail = last;
  return count;
}

void VMemSmall::PushRun(int c, MemBlockHeader* head, MemBlockHeader* tail, int32_t count,
                        int32_t frees) {
  CLASSSLOT& slot = slots_[c];
  if (__builtin_expect(!TryLock(c), 0)) LockContended(c);
  if (count > 0) {
    // Held by its ends; linked and marked only when the stack cannot grow.
    if (!PushRunRecord(&slot.record.stack, head, tail, count, true)) {
      LinkRuns(c, &slot.record.stack);
      MemMarkRun(head, tail, count);
      tail->link = slot.record.free_head;
      slot.record.free_head = head;
    }
    slot.record.free_blocks += count;
  }
  slot.pool.CountFrees(frees);
  Unlock(c);
}

MemBlockHeader* VMemSmall::Grow(int c) {
  CLASSSLOT& slot = slots_[c];
  MemBlockHeader* first = slot.pool.TakeChunk();
  if (first == nullptr) return nullptr;
  const int32_t blocks = slot.pool.GetBlocksPerChunk();
  slot.record.free_head = first;
  slot.record.total_blocks += blocks;
  slot.record.free_blocks += blocks;
  return first;
}

void VMemSmall::GarbageCollect() {
  const int c = collection_counter_ % kMemClassCount;
  // Kept non-negative so the round robin survives the counter wrapping.
  collection_counter_ = (collection_counter_ + 1) & 0x7FFFFFFF;
  // Blocks waiting in the threads' caches are free blocks of the class too.
  if (thread_cached_) MemSmallFlushCaches(this, c);
  GatherShards(c);
  VMemPool& pool = slots_[c].pool;
  CLASSRECORD& record = slots_[c].record;
  const int32_t per_chunk = pool.GetBlocksPerChunk();
  if (pool.GetFrees() < 1000) return;
  if (record.free_blocks < 15 * per_chunk) return;
  pool.ResetFrees();
  // The runs held by their ends join the linked blocks; then every block
  // becomes a lone one, since blocks are about to move between runs.
  LinkRuns(c, &record.stack);
  for (MemBlockHeader* block = record.free_head; block != nullptr; block = block->link) {
    if (block->size != 0) block->size = 0;
  }

  int32_t remaining = record.free_blocks;
  const size_t span = static_cast<size_t>(per_chunk) * static_cast<size_t>(pool.GetBlockSize());
  MemBlockHeader* aside = nullptr;  // blocks of partly used chunks, put back later
  VMemVector<int> noted;            // indexes of chunks to release
  for (int32_t i = 0; i < pool.GetChunkCount() && remaining > 5 * per_chunk; ++i) {
    const unsigned char* start = pool.GetChunk(i);
    const unsigned char* end = start + span;
    // Take every free block inside this chunk off the list, keeping their order.
    MemBlockHeader* taken_head = nullptr;
    MemBlockHeader** taken_tail = &taken_head;
    int32_t taken = 0;
    MemBlockHeader** link = &record.free_head;
    while (*link != nullptr) {
      MemBlockHeader* block = *link;
      const unsigned char* address = reinterpret_cast<const unsigned char*>(block);
      if (address >= start && address < end) {
        *link = block->link;
        *taken_tail = block;
        taken_tail = &block->link;
        ++taken;
      } else {
        link = &block->link;
      }
    }
    *taken_tail = nullptr;
    if (taken == per_chunk && noted.Append(i)) {
      remaining -= per_chunk;
    } else if (taken_head != nullptr) {
      *taken_tail = aside;
      aside = taken_head;
    }
  }
  // Blocks kept aside go back at the front of the free list.
  if (aside != nullptr) {
    MemBlockHeader* last = aside;
    while (last->link != nullptr) last = last->link;
    last->link = record.free_head;
    record.free_head = aside;
  }
  // Highest index first, so removing (last moves in) keeps the noted indexes valid.
  for (int32_t k = noted.GetCount() - 1; k >= 0; --k) {
    pool.ReleaseChunk(noted[k]);
    record.total_blocks -= per_chunk;
    record.free_blocks -= per_chunk;
  }
}
