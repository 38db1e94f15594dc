#include "sdk/memory/mem_small.h"

#include <cstdlib>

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
  // Only the links are written: tags are set when a block is first handed out.
  const int32_t blocks = blocks_per_chunk_;
  const size_t step = static_cast<size_t>(block_size_);
  unsigned char* p = chunk;
  for (int32_t i = 0; i + 1 < blocks; ++i, p += step) {
    reinterpret_cast<MemBlockHeader*>(p)->link = reinterpret_cast<MemBlockHeader*>(p + step);
  }
  reinterpret_cast<MemBlockHeader*>(p)->link = nullptr;
  return reinterpret_cast<MemBlockHeader*>(chunk);
}

void VMemPool::ReleaseChunk(int32_t index) {
  std::free(chunks_[index].start);
  chunks_.RemoveAt(index);
}

VMemSmall::VMemSmall() : owner_(nullptr), collection_counter_(0) {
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
  VMemPool& pool = slots_[c].pool;
  CLASSRECORD& record = slots_[c].record;
  const int32_t per_chunk = pool.GetBlocksPerChunk();
  if (pool.GetFrees() < 1000) return;
  if (record.free_blocks < 15 * per_chunk) return;
  pool.ResetFrees();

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
