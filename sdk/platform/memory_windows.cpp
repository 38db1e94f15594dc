// Memory advice for the large-block path. Windows gives large pages only to
// processes holding SeLockMemoryPrivilege, so the advice does nothing here.
#include "sdk/platform/platform.h"

void PlatAdviseLargeBlock(void* block, size_t size) {
  (void)block;
  (void)size;
}

// The pages stay: giving back part of a heap block is not worth the risk here.
void PlatDiscardPages(void* block, size_t size) {
  (void)block;
  (void)size;
}

// The heap of the C runtime grows as it needs; nothing to prepare.
void PlatReserveHeap(size_t bytes) { (void)bytes; }

bool PlatHeapReserved() { return false; }

// Large pages need a privilege here: the chunks come from the C runtime's heap.
void* PlatAllocRegion(size_t size, bool huge) {
  (void)size;
  (void)huge;
  return nullptr;
}

void PlatFreeRegion(void* region, size_t size) {
  (void)region;
  (void)size;
}
