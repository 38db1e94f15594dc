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
