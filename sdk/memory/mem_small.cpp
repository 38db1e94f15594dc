#include "sdk/memory/mem_small.h"

#include <cstdlib>

#include "sdk/memory/mem_small_cache.h"

VMemPool::VMemPool() : blocks_per_chunk_(256), block_size_(16 + static_cast<int32_t>(kMemHeaderSize)),
                       user_size_(16), frees_(0) {}

VMemPool::~VMemPool() {
  for (int32_t i = 0; i < chunks_.GetCount(); ++i) std::free(chunks_[i].start);
}

MemBlockHeader* VMemPool::TakeChunk() {
  unsigned char* chunk = static_cast<unsigned char*>(std::malloc(kMemChunkSize));
  if (chunk == nullptr) return nullptr;
  POOLSLOT slot;
  slot.start = chunk;
  if (!chunks_.Append(slot)) {
    std::free(chunk);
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
  std::free(chunks_[index].start);
  chunks_.RemoveAt(index);
}

VMemSmall::VMemSmall() : owner_(nullptr), collection_counter_(0), thread_cached_(false) {
  for (int c = 0; c < kMemClassCount; ++c) {
    CLASSSLOT& slot = slots_[c];
    slot.lock = 0;
    slot.pool.SetUserSize(MemClassUserSize(c));
    slot.pool.SetBlocksPerChunk(MemClassBlocksPerChunk(c));
    slot.record.free_head = nullptr;
    slot.record.user_size = slot.pool.GetUserSize();
    slot.record.block_size = slot.pool.GetBlockSize();
    slot.record.total_blocks = 0;
    slot.record.free_blocks = 0;
  }
}

VMemSmall::~VMemSmall() {}

void VMemSmall::LockContended(int c) {
  // Waiters read the word until it looks free before exchanging again, so a
  // waiting thread does not keep stealing the line from the holder.
  do {
    PlatYieldTimeSlice();
    while (__atomic_load_n(&slots_[c].lock, __ATOMIC_RELAXED) != 0) PlatYieldTimeSlice();
  } while (!TryLock(c));
}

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

int32_t VMemSmall::GetFreeBlocks(int c) const {
  const int32_t listed = slots_[c].record.free_blocks;
  return thread_cached_ ? listed + MemSmallCachedBlocks(c) : listed;
}

int32_t VMemSmall::TakeRun(int c, MemBlockHeader** head, MemBlockHeader** tail) {
  if (__builtin_expect(!TryLock(c), 0)) LockContended(c);
  CLASSRECORD& record = slots_[c].record;
  MemBlockHeader* first = record.free_head;
  if (first == nullptr) {
    first = Grow(c);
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
  if (count > 0) MemMarkRun(head, tail, count);
  CLASSSLOT& slot = slots_[c];
  if (__builtin_expect(!TryLock(c), 0)) LockContended(c);
  if (count > 0) {
    tail->link = slot.record.free_head;
    slot.record.free_head = head;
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
  VMemPool& pool = slots_[c].pool;
  CLASSRECORD& record = slots_[c].record;
  const int32_t per_chunk = pool.GetBlocksPerChunk();
  if (pool.GetFrees() < 1000) return;
  if (record.free_blocks < 15 * per_chunk) return;
  pool.ResetFrees();
  // Blocks are about to move between runs: every block becomes a lone one.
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
