// Large blocks (above 1024 bytes) from the runtime heap, and the temporary
// arena heap for short-lived file-sized buffers.
#ifndef TOLLGROVE_SDK_MEMORY_MEM_LARGE_H_
#define TOLLGROVE_SDK_MEMORY_MEM_LARGE_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sdk/memory/mem_block.h"
#include "sdk/memory/mem_small_cache.h"
#include "sdk/platform/platform.h"

class VMemoryMan;

// Each thread keeps the large block it freed last (up to 64 KiB), so that a
// buffer freed and taken again at once costs neither a heap call nor the
// heap's lock. The kept block is tagged kMemTagLargeKept (a second MemFree of
// it is ignored); it is plain heap memory, so any thread may later free it
// once handed out again, and it goes back to the heap when its thread ends.
// It is held in the thread's record of the thread caches
// (MemSmallThreadCache), whose end hook hands it back. Sanitizer builds, and
// builds without thread caches, keep nothing, so a use after free still shows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TOLLGROVE_MEM_NO_SMALL_CACHE)
#define TOLLGROVE_MEM_NO_LARGE_CACHE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOLLGROVE_MEM_NO_LARGE_CACHE 1
#endif
#endif

// Blocks above the small limit: malloc(size + header) with a kMemTagLarge
// header whose size field holds the whole allocation. Takes no lock of its
// own (the runtime heap locks). Holds nothing; not copyable.
class VMemLarge {
 public:
  VMemLarge();
  // Releases nothing: large blocks belong to their callers.
  virtual ~VMemLarge();

  VMemLarge(const VMemLarge&) = delete;
  VMemLarge& operator=(const VMemLarge&) = delete;

  VMemoryMan* owner() const { return owner_; }
  void set_owner(VMemoryMan* owner) { owner_ = owner; }

  // Blocks from this size on are advised to the system as file-sized.
  static constexpr uint32_t kMemAdviseLargeSize = 8u << 20;

  // The user area of a new large block; null when the heap fails or when
  // size + header does not fit in 32 bits.
  void* Allocate(size_t size) {
    if (size > UINT32_MAX - kMemHeaderSize) return nullptr;
    const uint32_t whole = static_cast<uint32_t>(size + kMemHeaderSize);
    MemBlockHeader* block = TakeCached(whole);
    if (block == nullptr) block = static_cast<MemBlockHeader*>(std::malloc(whole));
    if (block == nullptr) return nullptr;
    // File-sized blocks are filled at once: fewer, larger page faults.
    if (whole >= kMemAdviseLargeSize) PlatAdviseLargeBlock(block, whole);
    block->tag = kMemTagLarge;
    block->size_class = 0;
    block->size = whole;
    block->link = nullptr;
    return block + 1;
  }
  // Returns a block of Allocate (user pointer) to the runtime heap (a block
  // of up to kMemCacheLargeSize bytes waits in the thread's cache first).
  void Free(void* p) {
    MemBlockHeader* block = MemHeaderOf(p);
    if (block->size <= kMemCacheLargeSize) {
      block = KeepCached(block);
      if (block == nullptr) return;
    }
    ReleaseBlock(block);
  }

  // Largest whole block (header included) a thread keeps for reuse.
  static constexpr uint32_t kMemCacheLargeSize = 64u << 10;

  // Gives a large block back to the runtime heap. Its tag is cleared first,
  // so that a stray second MemFree finds no live block even where the heap
  // leaves the old header bytes in place.
  static void ReleaseBlock(MemBlockHeader* block) {
    block->tag = 0;
    std::free(block);
  }

  // The two large-block statistics. Nothing updates them (the large path is
  // malloc plus a header; counting would put atomics on it): always 0.
  int32_t GetStatistic1() const { return counters_[1]; }
  int32_t GetStatistic2() const { return counters_[2]; }

 private:
#ifdef TOLLGROVE_MEM_NO_LARGE_CACHE
  static MemBlockHeader* TakeCached(uint32_t) { return nullptr; }
  static MemBlockHeader* KeepCached(MemBlockHeader* block) { return block; }
#else
  // The kept block when it holds whole bytes without wasting a quarter of it
  // (a thread without a record reads the shared empty one: nothing kept).
  static MemBlockHeader* TakeCached(uint32_t whole) {
    MemSmallThreadCache* record = g_mem_small_slot.cache;
    MemBlockHeader* block = record->large;
    if (block == nullptr || block->size < whole || block->size - whole > block->size / 4) {
      return nullptr;
    }
    __atomic_store_n(&record->large, nullptr, __ATOMIC_RELAXED);
    return block;
  }
  // Keeps block for the thread; returns the block to give back to the heap
  // (the one kept before, or block itself once the thread is ending or has
  // no record), or null.
  static MemBlockHeader* KeepCached(MemBlockHeader* block) {
    MemSmallThreadCache* record = g_mem_small_slot.cache;
    if (__builtin_expect(record == &g_mem_small_no_cache, 0)) {
      record = MemThreadRecord();
      if (record == nullptr) return block;
    }
    block->tag = kMemTagLargeKept;
    MemBlockHeader* old = record->large;
    __atomic_store_n(&record->large, block, __ATOMIC_RELAXED);
    return old;
  }
#endif

  VMemoryMan* owner_;
  int32_t counters_[3];
};

// The temporary heap: one region reserved on first use from its owner (the
// memory manager it belongs to; the process-wide one, through MemAlloc, when
// it has none) and managed as an address-ordered list of nodes with a roving
// next-fit search, splitting and coalescing. Requests it cannot place go to
// the owner too; such fallback blocks are told apart by address and returned
// to it.
// Allocate and Free are serialised by a critical section. Owns its region
// (returned by Release). Not copyable.
class VMemArena {
 public:
  // A node: header followed by its payload. size >= 0: free node with that
  // many payload bytes; size < 0: node in use with -size payload bytes. The
  // header is padded so payloads stay 16-byte aligned.
  struct NODE {
    int32_t size;
    NODE* previous;  // the node just below in memory, null for the first
    NODE* next;      // the node just above in memory, null for the last
    uint64_t pad;
  };
  static constexpr int32_t kNodeHeaderSize = static_cast<int32_t>(sizeof(NODE));
  static_assert(sizeof(NODE) % 16 == 0, "node payloads must stay 16-byte aligned");

  explicit VMemArena(int32_t region_size);
  ~VMemArena();

  VMemArena(const VMemArena&) = delete;
  VMemArena& operator=(const VMemArena&) = delete;

  // Takes the region on first use; true when it is reserved.
  bool Reserve();
  // A temporary block of size bytes (rounded up to 16 inside the region);
  // null when neither the region nor MemAlloc can serve it.
  void* Allocate(size_t size);
  // Returns a block of Allocate; null is ignored.
  void Free(void* p);
  // Gives the region back to the owner and deletes the lock; at destruction.
  void Release();

  // The manager the region and fallback blocks come from; null: MemAlloc.
  // Set before the first Allocate.
  VMemoryMan* owner() const { return owner_; }
  void set_owner(VMemoryMan* owner) { owner_ = owner; }

  // Inspection (no lock): the first node, the rover, region size, reserved.
  const NODE* region() const { return region_; }
  const NODE* rover() const { return rover_; }
  int32_t region_size() const { return region_size_; }
  bool is_reserved() const { return reserved_; }
  // True when p lies inside the region (an arena block, not a fallback one).
  bool Contains(const void* p) const;

 private:
  // A block from the owner, and back to it.
  void* Take(size_t size);
  void Give(void* p);

  VMemoryMan* owner_;
  NODE* region_;
  NODE* rover_;
  PlatCriticalSection lock_;
  int32_t region_size_;
  bool reserved_;
  bool lock_live_;  // the lock exists (Release deletes it)
};

#endif  // TOLLGROVE_SDK_MEMORY_MEM_LARGE_H_
