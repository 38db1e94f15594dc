// Memory advice for the large-block path.
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "sdk/platform/platform.h"

void PlatAdviseLargeBlock(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
  // Huge pages only cover whole 2 MiB-aligned stretches inside the block.
  constexpr uintptr_t kHuge = 2u << 20;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

void PlatDiscardPages(void* block, size_t size) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (block == nullptr || page == 0 || page == static_cast<uintptr_t>(-1)) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

namespace {

// PlatReserveHeap grew and advised the heap.
std::atomic<bool> g_heap_reserved{false};

}  // namespace

bool PlatHeapReserved() { return g_heap_reserved.load(std::memory_order_acquire); }

void PlatReserveHeap(size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = 2u << 20;
  if (bytes < 4 * kHuge) return;  // too little to matter
  if (bytes > (size_t{1} << 32)) bytes = size_t{1} << 32;
  // Blocks below 4 MiB (the memory manager's chunks) come from the heap, not
  // one mapping each; the heap's free top is never handed back, since the
  // system would not advise the stretch again when it grows once more.
  if (mallopt(M_MMAP_THRESHOLD, 4 << 20) == 0) return;
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(INT32_MAX));
  // One block that the heap's free top cannot hold makes the heap grow by
  // it and `bytes` more at once.
  mallopt(M_TOP_PAD, static_cast<int>(bytes > INT32_MAX ? INT32_MAX : bytes));
  void* probe = std::malloc(kHuge);
  mallopt(M_TOP_PAD, 128 * 1024);  // the default again
  if (probe == nullptr) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(probe);
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
  // Advised only when the block lies in the heap just grown (not where a
  // replaced allocator, such as a sanitizer's, put it).
  if (end > start && end - start <= bytes + 2 * kHuge) {
    const uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t stop = end & ~(kHuge - 1);
    if (stop > begin && madvise(reinterpret_cast<void*>(begin), stop - begin, MADV_HUGEPAGE) == 0) {
      g_heap_reserved.store(true, std::memory_order_release);
    }
  }
  std::free(probe);
#else
  (void)bytes;
#endif
}

void* PlatAllocRegion(size_t size, bool huge) {
  constexpr uintptr_t kHuge = 2u << 20;
  if (size == 0 || size % kHuge != 0 || size > SIZE_MAX - kHuge) return nullptr;
  // One huge page more than asked, then the unaligned ends go back.
  void* mapped = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t end = start + size + kHuge;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#ifdef MADV_HUGEPAGE
  if (huge) madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#else
  (void)huge;
#endif
  return reinterpret_cast<void*>(aligned);
}

void PlatFreeRegion(void* region, size_t size) {
  if (region != nullptr) munmap(region, size);
}
