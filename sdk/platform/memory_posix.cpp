// Memory advice for the large-block path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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
