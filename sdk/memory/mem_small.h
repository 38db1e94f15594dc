// Small-block pools: 64 size classes of 16..1024 bytes carved from 512 KiB
// chunks (MemTakeChunk), each class behind its own spin lock.
#ifndef TOLLGROVE_SDK_MEMORY_MEM_SMALL_H_
#define TOLLGROVE_SDK_MEMORY_MEM_SMALL_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sdk/memory/mem_block.h"
#include "sdk/platform/platform.h"

class VMemoryMan;

// The memory manager's own growable array. Its storage comes from malloc
// directly, so the manager never allocates from itself. Elements are copied
// as bytes (T must be trivially copyable). Not copyable.
template <typename T>
class VMemVector {
 public:
  VMemVector() : data_(nullptr), count_(0), capacity_(0) {}
  virtual ~VMemVector() { std::free(data_); }

  VMemVector(const VMemVector&) = delete;
  VMemVector& operator=(const VMemVector&) = delete;

  // Appends value; false (vector unchanged) when malloc cannot grow it.
  bool Append(const T& value) {
    if (count_ == capacity_) {
      int32_t capacity = (capacity_ * 3 + 48) / 2;
      T* data = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(capacity)));
      if (data == nullptr) return false;
      if (count_ > 0) std::memcpy(static_cast<void*>(data), data_, sizeof(T) * count_);
      std::free(data_);
      data_ = data;
      capacity_ = capacity;
    }
    data_[count_++] = value;
    return true;
  }
  T& operator[](int32_t index) { return data_[index]; }
  const T& operator[](int32_t index) const { return data_[index]; }
  int32_t GetCount() const { return count_; }
  int32_t capacity() const { return capacity_; }
  // Removes the element at index; the last element moves into the hole.
  void RemoveAt(int32_t index) {
    data_[index] = data_[count_ - 1];
    --count_;
  }

 private:
  T* data_;
  int32_t count_;
  int32_t capacity_;
};

// A run: a stretch of a class's free list handed back or taken as a whole
// (a thread cache's stack, or a new chunk cut in pieces). Its first block's
// size field holds the run's length and its user area the run's last block;
// every other free block has size 0 and counts as a run of one (a block
// pushed by Free is such a lone block). Taking a run's first block off alone
// removes the mark, and the blocks behind it become lone blocks; a
// collection that moves blocks clears every mark of the class first.
// A pushed run is held by its ends in the class's stack of runs instead and
// marked only when it joins the linked blocks (see VMemSmall::RUN).
inline void MemMarkRun(MemBlockHeader* head, MemBlockHeader* tail, int32_t count) {
  head->size = static_cast<uint32_t>(count);
  std::memcpy(head + 1, &tail, sizeof(tail));
}
inline MemBlockHeader* MemRunTail(const MemBlockHeader* head) {
  MemBlockHeader* tail;
  std::memcpy(&tail, head + 1, sizeof(tail));
  return tail;
}

// Stacks of free blocks per class for the thread caches (see VMemSmall::SHARD).
constexpr int kMemRunShards = 8;

// One chunk of a pool: its start address.
struct POOLSLOT {
  unsigned char* start;
};

// The chunks of one size class. The pool takes and returns whole chunks;
// the class's free list lives in VMemSmall. Owns its chunks. Not copyable.
class VMemPool {
 public:
  VMemPool();
  // Returns every chunk to the chunk source.
  virtual ~VMemPool();

  VMemPool(const VMemPool&) = delete;
  VMemPool& operator=(const VMemPool&) = delete;

  int32_t GetBlocksPerChunk() const { return blocks_per_chunk_; }
  void SetBlocksPerChunk(int32_t blocks) { blocks_per_chunk_ = blocks; }
  int32_t GetBlockSize() const { return block_size_; }
  int32_t GetUserSize() const { return user_size_; }
  // Sets the user size; the block size follows as user size + header.
  void SetUserSize(int32_t size) {
    user_size_ = size;
    block_size_ = size + static_cast<int32_t>(kMemHeaderSize);
  }
  int32_t GetFrees() const { return frees_; }
  void CountFree() { ++frees_; }
  void CountFrees(int32_t frees) { frees_ += frees; }
  void ResetFrees() { frees_ = 0; }
  int32_t GetChunkCount() const { return chunks_.GetCount(); }
  unsigned char* GetChunk(int32_t index) const { return chunks_[index].start; }

  // Takes a 512 KiB chunk, links its blocks in address order (the last link
  // is null), marks them as runs of the class's thread-cache length and
  // records it. Returns the first block, null when no memory.
  MemBlockHeader* TakeChunk();
  // Returns the chunk at index to the chunk source; the last chunk moves in.
  void ReleaseChunk(int32_t index);

 private:
  int32_t blocks_per_chunk_;
  int32_t block_size_;
  int32_t user_size_;
  int32_t frees_;  // frees since the last collection
  VMemVector<POOLSLOT> chunks_;
};

// The 64 size classes. Allocate/Free of one class are serialised by that
// class's spin lock; GarbageCollect and the statistics take no lock.
// Each class's lock, record and pool share one 64-byte-aligned slot, so that
// threads working in different classes never write the same cache line and
// an allocation or a free touches one line of the allocator besides the block.
// Owns its pools. Not copyable.
class alignas(64) VMemSmall {
 public:
  VMemSmall();
  virtual ~VMemSmall();

  VMemSmall(const VMemSmall&) = delete;
  VMemSmall& operator=(const VMemSmall&) = delete;

  VMemoryMan* owner() const { return owner_; }
  void set_owner(VMemoryMan* owner) { owner_ = owner; }

  // A block of class c (0..63); returns its user area, null when no chunk.
  // The slow paths are out of line and reached by tail calls only, so the
  // fast path needs no register saves.
  void* Allocate(int c) {
    if (__builtin_expect(!TryLock(c), 0)) return AllocateContended(c);
    const CLASSRECORD& record = slots_[c].record;
    if (__builtin_expect(record.stack.count != 0, 0)) return AllocateFromRun(c);
    MemBlockHeader* block = record.free_head;
    if (__builtin_expect(block == nullptr, 0)) return AllocateFromNewChunk(c);
    return PopAndUnlock(c, block);
  }

  // Returns a block whose tag is kMemTagSmallUsed and class at most 63.
  void Free(MemBlockHeader* block) {
    const int c = block->size_class;
    block->tag = kMemTagSmallFree;
    if (__builtin_expect(!TryLock(c), 0)) return FreeContended(c, block);
    PushAndUnlock(c, block);
  }

  // With the lock of c: takes the run at the head of the free list (a lone
  // block when the head is not marked; a new chunk's first run when the list
  // is empty) and returns its length, its first block in *head and its last
  // in *tail. 0 when no chunk can be had. The blocks are not relinked: the
  // tail's link may still point into the free list.
  int32_t TakeRun(int c, MemBlockHeader** head, MemBlockHeader** tail);
  // With the lock of c: pushes count blocks linked from head to tail (tags
  // kMemTagSmallFree) on the free list as one run (none when count is 0) and
  // adds frees to the pool's frees counter.
  void PushRun(int c, MemBlockHeader* head, MemBlockHeader* tail, int32_t count, int32_t frees);

  // The thread caches' side, on shard s (0 .. kMemRunShards - 1) of class c.
  // Takes up to most free blocks (at least one) into out[0..n), out[n - 1]
  // the next to hand out, and returns n; 0 when no chunk can be had. Runs
  // handed back to the class itself (by ending threads) come first, then
  // the shard's blocks, then another shard's, then the class's linked
  // blocks or a new chunk. most is at least the class's cache limit.
  int32_t TakeShardBlocks(int c, int s, MemBlockHeader** out, int32_t most);
  // Puts count free blocks (tags kMemTagSmallFree, blocks[count - 1] the
  // last freed) on shard s and adds frees to the pool's frees counter.
  void PushShardBlocks(int c, int s, MemBlockHeader* const* blocks, int32_t count, int32_t frees);

  // Runs a class holds by their ends (for tests): pushed and not yet taken.
  int32_t GetRunCount(int c) const { return slots_[c].record.stack.count; }

  // The process-wide manager's allocator sits behind the thread caches:
  // its statistics and collection include the blocks they hold.
  void EnableThreadCaches() { thread_cached_ = true; }
  bool thread_cached() const { return thread_cached_; }

  // One collection step: one class per call, round robin.
  void GarbageCollect();

  int32_t GetUserSize(int c) const { return slots_[c].pool.GetUserSize(); }
  int32_t GetBlockSize(int c) const { return slots_[c].pool.GetBlockSize(); }
  int32_t GetTotalBlocks(int c) const { return slots_[c].record.total_blocks; }
  // Blocks on the free list, and in the thread caches when there are some.
  int32_t GetFreeBlocks(int c) const;
  int32_t GetCollectionCounter() const { return collection_counter_; }
  const VMemPool& GetPool(int c) const { return slots_[c].pool; }

 private:
  // A run pushed whole, held by its ends. Taking it back reads no block: a
  // block read under the lock is a miss (the blocks were last written by the
  // thread that freed them) that every other thread of the class waits behind.
  // A run whose head was taken alone holds lone blocks (whole is false).
  struct RUN {
    MemBlockHeader* head;
    MemBlockHeader* tail;  // the last block (its link is the run's own end)
    int32_t count;
    int32_t whole;
  };
  // The free list is the stack of runs (top first) followed by the linked
  // blocks from free_head: blocks are linked there only while no run is
  // held (a new chunk, a lone free), so the order is that of one list.
  // A stack of runs; count is written with atomic stores, so that a look
  // without the lock (is there anything?) is well defined.
  struct RUNSTACK {
    RUN* runs;  // malloc'd, capacity entries
    int32_t count;
    int32_t capacity;
  };
  struct CLASSRECORD {
    MemBlockHeader* free_head;
    int32_t total_blocks;
    int32_t free_blocks;
    RUNSTACK stack;
  };
  // One of a class's kMemRunShards stacks of free blocks for the thread
  // caches, held as pointers (moving a cache's stack in or out is a copy of
  // pointers; no block is read or linked). A thread's cache hands its full
  // stacks to its own shard and takes them back from there, so while every
  // thread allocates what it frees, no lock word, record or block moves
  // between the threads' caches (and the blocks a thread gets back are the
  // ones its caches saw last). A thread whose shard is empty takes blocks of
  // another shard before the class takes a new chunk. On its own line:
  // shards of different threads never share one.
  struct alignas(64) SHARD {
    volatile int32_t lock;
    int32_t blocks;    // pointers held (atomic: read by statistics and by takers)
    int32_t frees;     // frees not yet added to the pool's counter
    int32_t capacity;  // of pointers
    MemBlockHeader** pointers;  // malloc'd; the last pushed on top
  };
  // Everything one allocation or free of a class writes (lock word, free-list
  // head, run count, free count, the pool's frees counter) lies in the slot's
  // first line.
  struct alignas(64) CLASSSLOT {
    volatile int32_t lock;
    CLASSRECORD record;
    VMemPool pool;
  };

  // With the lock of c held and block the head of its free list: takes it
  // off, releases the lock and writes the header.
  void* PopAndUnlock(int c, MemBlockHeader* block) {
    CLASSRECORD& record = slots_[c].record;
    MemBlockHeader* next = block->link;
    record.free_head = next;
    --record.free_blocks;
    // The next pop of this class reads that block's link: start the load now
    // (a prefetch is not held up by the lock's barrier, a plain miss would be).
    __builtin_prefetch(next, 1, 3);
    Unlock(c);
    // The block belongs to the caller now; the header is written unlocked.
    return MemHandOutSmall(block, static_cast<int>(c));
  }
  // With the lock of c held: pushes block on the free list and releases the lock.
  void PushAndUnlock(int c, MemBlockHeader* block) {
    CLASSSLOT& slot = slots_[c];
    if (__builtin_expect(slot.record.stack.count != 0, 0)) return FreeOnRuns(c, block);
    block->link = slot.record.free_head;
    slot.record.free_head = block;
    ++slot.record.free_blocks;
    slot.pool.CountFree();
    Unlock(c);
  }
  // Spin lock: exchange in 1, give up the time slice while it was already 1.
  bool TryLock(int c) { return PlatInterlockedExchange(&slots_[c].lock, 1) == 0; }
  void LockContended(int c);
  // Takes a spin-lock word that was found taken.
  static void WaitForWord(volatile int32_t* word);
  // Reads of a taken lock word before a waiter gives up its time slice
  // (a few microseconds of pauses).
  static constexpr int kSpinsBeforeYield = 64;
  // Release: a store with release order is enough to hand the word back (an
  // exchange would add a second locked instruction to every operation).
  void Unlock(int c) { __atomic_store_n(&slots_[c].lock, 0, __ATOMIC_RELEASE); }

  void* AllocateContended(int c);
  void* AllocateFromNewChunk(int c);
  void FreeContended(int c, MemBlockHeader* block);
  // With the lock of c held and runs on the stack: the top run's head, and
  // block pushed as a run of one; both release the lock.
  void* AllocateFromRun(int c);
  void FreeOnRuns(int c, MemBlockHeader* block);
  // With the stack's lock: puts a run on it; false when it cannot grow.
  static bool PushRunRecord(RUNSTACK* stack, MemBlockHeader* head, MemBlockHeader* tail,
                            int32_t count, bool whole);
  // With the lock of c (or no other thread running): links every run of
  // stack in front of the class's linked blocks, whole runs marked, and
  // empties it.
  void LinkRuns(int c, RUNSTACK* stack);
  // Up to most blocks off the top of shard s of c into out (as
  // TakeShardBlocks), or 0 when it has none; with wait false, 0 as well when
  // its lock is taken.
  int32_t PopShard(int c, int s, bool wait, MemBlockHeader** out, int32_t most);
  // TakeRun; without grow, 0 instead of taking a new chunk.
  int32_t TakeClassRun(int c, bool grow, MemBlockHeader** head, MemBlockHeader** tail);
  // No other thread running: the shards' runs, blocks and frees join the class.
  void GatherShards(int c);

  // Called with the lock held and the free list empty: adds a chunk.
  MemBlockHeader* Grow(int c);

  VMemoryMan* owner_;
  int32_t collection_counter_;
  bool thread_cached_;
  CLASSSLOT slots_[kMemClassCount];
  SHARD shards_[kMemClassCount][kMemRunShards];
};

#endif  // TOLLGROVE_SDK_MEMORY_MEM_SMALL_H_
