// The process-wide memory manager and its entry points.
//
// Every allocation of the SDK and the application goes through MemAlloc /
// MemFree (the global operator new / delete included). Requests of up to 1024
// bytes are served by 64 pooled size classes (VMemSmall), larger ones by the
// runtime heap (VMemLarge); both carry the same 16-byte block header in front
// of the user pointer, so one MemFree serves both. Short-lived file-sized
// buffers come from a 20 MiB temporary arena (MemAllocTemp / MemFreeTemp).
//
// User pointers are 16-byte aligned. All entry points are thread-safe except
// MemGarbageCollect and the statistics, which take no lock.
#ifndef TOLLGROVE_SDK_MEMORY_MEMORY_H_
#define TOLLGROVE_SDK_MEMORY_MEMORY_H_

#include <cstddef>
#include <cstdint>

#include "sdk/memory/mem_block.h"
#include "sdk/memory/mem_large.h"
#include "sdk/memory/mem_small.h"

// Size of the temporary arena of the process-wide manager (20 MiB).
constexpr int32_t kMemTempRegionSize = 20971520;

// The memory manager: small allocator, large allocator, temporary heap and
// five statistics counters. The process has one instance (built on first use,
// never torn down, so allocations before main and frees after static
// destruction are safe); further instances are for tests. Not copyable.
class VMemoryMan {
 public:
  VMemoryMan();
  // Returns the temporary region, then every chunk of every class.
  virtual ~VMemoryMan();

  VMemoryMan(const VMemoryMan&) = delete;
  VMemoryMan& operator=(const VMemoryMan&) = delete;

  // The general allocation: null when the memory cannot be had.
  void* Alloc(size_t size);
  // Returns a block of Alloc; null and blocks not live are ignored.
  void Free(void* p);
  // Resize: blocks never shrink; on failure null and the old block stays valid.
  void* Realloc(void* p, size_t size);
  // Usable size of a live block (class size or requested size), else 0.
  static size_t GetSize(const void* p);
  // Temporary allocation from the arena (falls back to Alloc).
  void* AllocTemp(size_t size);
  void FreeTemp(void* p);
  // One incremental collection step of the small pools (no lock).
  void GarbageCollect();
  // Block size (header included), blocks owned and blocks free of a class.
  void GetSmallStats(int class_index, size_t* block_size, int* total_blocks,
                     int* free_blocks) const;
  // Writes the memory log; nothing happens when the file cannot be created.
  void DumpLog(const char* path) const;

  VMemSmall* GetSmall() { return &small_; }
  VMemLarge* GetLarge() { return &large_; }
  VMemArena* GetTempHeap() { return &temp_; }
  // Four of the five statistics counters (index 0..3). They are zero and stay
  // zero: counting on the allocation paths would cost shared atomics.
  int32_t GetStatistic(int index) const;

 private:
  VMemSmall small_;
  VMemLarge large_;
  VMemArena temp_;
  int32_t statistics_[5];
};

// The process-wide manager (constructed on first call).
VMemoryMan* MemGetManager();

// General allocation; null on failure. A size of 0 gives a 16-byte block.
void* MemAlloc(size_t size);
// Frees a block of MemAlloc; null is ignored, a small block already freed too.
void MemFree(void* p);
// Resize (see VMemoryMan::Realloc). (p, 0) frees and returns null.
void* MemRealloc(void* p, size_t size);
// Block aligned to alignment (a power of two) on top of MemAlloc; null on
// failure or when alignment is not a power of two. Free with MemFreeAligned.
void* MemAllocAligned(size_t size, size_t alignment);
void MemFreeAligned(void* p);
// Usable size of a live block of MemAlloc, 0 for anything else.
size_t MemGetSize(const void* p);
// Temporary allocation for short-lived file-sized buffers; free with MemFreeTemp.
void* MemAllocTemp(size_t size);
void MemFreeTemp(void* p);
// One collection step of the small pools; call only while no other thread
// uses the memory manager.
void MemGarbageCollect();
// Statistics of size class class_index (0..63); zeros for other indexes.
void MemGetSmallStats(int class_index, size_t* block_size, int* total_blocks,
                      int* free_blocks);
// Writes the memory log file at path.
void MemDumpLog(const char* path);

#endif  // TOLLGROVE_SDK_MEMORY_MEMORY_H_
