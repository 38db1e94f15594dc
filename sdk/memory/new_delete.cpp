// The program's global operator new / delete in all their forms, over the
// memory manager. Linked into every executable (not into the library, so a
// build without the replacement keeps the runtime's own).
#include <new>

#include "sdk/memory/memory.h"

namespace {

// The throwing forms: retry through the new-handler, then std::bad_alloc.
void* AllocateOrThrow(size_t size) {
  for (;;) {
    void* p = MemAlloc(size);
    if (p != nullptr) return p;
    // Read anew in each round, since a handler may install another one or remove itself.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    // A handler that returns asks for another try. It can also leave the loop by throwing; one
    // that returns without freeing memory or changing the handler keeps the loop running.
    handler();
  }
}

// The same loop over MemAllocAligned, whose blocks must go back through MemFreeAligned.
void* AllocateAlignedOrThrow(size_t size, std::align_val_t alignment) {
  for (;;) {
    void* p = MemAllocAligned(size, static_cast<size_t>(alignment));
    if (p != nullptr) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
// One attempt without the handler loop: null goes straight to the caller, as noexcept demands.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size); }

// Deleting a null pointer is legal, and MemFree ignores null.
void operator delete(void* p) noexcept { MemFree(p); }
void operator delete[](void* p) noexcept { MemFree(p); }
// The size is not needed, because the block header already tells it.
void operator delete(void* p, size_t) noexcept { MemFree(p); }
void operator delete[](void* p, size_t) noexcept { MemFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemFree(p); }

void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrThrow(size, alignment);
}
// As in the plain nothrow form, a refusal comes back as null.
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return MemAllocAligned(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return MemAllocAligned(size, static_cast<size_t>(alignment));
}

// An aligned pointer lies above the start of its raw block, so MemFree would look for the header
// in the wrong place. The compiler selects these forms for the same over-aligned types that used
// the aligned new.
void operator delete(void* p, std::align_val_t) noexcept { MemFreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemFreeAligned(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { MemFreeAligned(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { MemFreeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemFreeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  MemFreeAligned(p);
}
