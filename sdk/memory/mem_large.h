// Large blocks (above 1024 bytes) from the runtime heap, and the temporary
// arena heap for short-lived file-sized buffers.
#ifndef TOLLGROVE_SDK_MEMORY_MEM_LARGE_H_
#define TOLLGROVE_SDK_MEMORY_MEM_LARGE_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sdk/memory/mem_block.h"
#include "sdk/platform/platform.h"

class VMemoryMan;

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

  VMemoryMan* GetOwner() const { return owner_; }
  void SetOwner(VMemoryMan* owner) { owner_ = owner; }

  // Blocks from this size on are advised to the system as file-sized.
  static constexpr uint32_t kMemAdviseLargeSize = 8u << 20;

  // The user area of a new large block; null when the heap fails or when
  // size + header does not fit in 32 bits.
  void* Allocate(size_t size) {
    if (size > UINT32_MAX - kMemHeaderSize) return nullptr;
    const uint32_t whole = static_cast<uint32_t>(size + kMemHeaderSize);
    MemBlockHeader* block = static_cast<MemBlockHeader*>(std::malloc(whole));
    if (block == nullptr) return nullptr;
    // File-sized blocks are filled at once: fewer, larger page faults.
    if (whole >= kMemAdviseLargeSize) PlatAdviseLargeBlock(block, whole);
    block->tag = kMemTagLarge;
    block->size_class = 0;
    block->size = whole;
    block->link = nullptr;
    return block + 1;
  }
  // Returns a block of Allocate (user pointer) to the runtime heap.
  void Free(void* p) { std::free(MemHeaderOf(p)); }

  // The two large-block statistics. Nothing updates them (the large path is
  // malloc plus a header; counting would put atomics on it): always 0.
  int32_t GetStatistic1() const { return counters_[1]; }
  int32_t GetStatistic2() const { return counters_[2]; }

 private:
  VMemoryMan* owner_;
  int32_t counters_[3];
};

// The temporary heap: one region reserved with MemAlloc on first use and
// managed as an address-ordered list of nodes with a roving next-fit search,
// splitting and coalescing. Requests it cannot place go to MemAlloc; such
// fallback blocks are told apart by address and returned with MemFree.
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
  // Gives the region back (MemFree) and deletes the lock; at destruction.
  void Release();

  // Inspection (no lock): the first node, the rover, region size, reserved.
  const NODE* GetRegion() const { return region_; }
  const NODE* GetRover() const { return rover_; }
  int32_t GetRegionSize() const { return region_size_; }
  bool IsReserved() const { return reserved_; }
  // True when p lies inside the region (an arena block, not a fallback one).
  bool Contains(const void* p) const;

 private:
  NODE* region_;
  NODE* rover_;
  PlatCriticalSection lock_;
  int32_t region_size_;
  bool reserved_;
  bool lock_live_;  // the lock exists (Release deletes it)
};

#endif  // TOLLGROVE_SDK_MEMORY_MEM_LARGE_H_
