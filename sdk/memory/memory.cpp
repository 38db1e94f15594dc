#include "sdk/memory/memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "sdk/memory/mem_fault.h"
#include "sdk/memory/mem_small_cache.h"

VMemoryMan::VMemoryMan() : temp_(kMemTempRegionSize), statistics_{0, 0, 0, 0, 0} {
  small_.set_owner(this);
  large_.set_owner(this);
  temp_.set_owner(this);
}

// The temporary region goes first (it is a block of the general allocation),
// then the members' destructors return the chunks.
VMemoryMan::~VMemoryMan() { temp_.Release(); }

void* VMemoryMan::Alloc(size_t size) {
#ifdef TOLLGROVE_MEM_SYSTEM_BLOCKS
  // Every block from the runtime heap, with its header, so that a sanitizer
  // sees each one on its own (pooled blocks hide overflows into neighbours).
  return large_.Allocate(size);
#endif
  if (size > kMemSmallLimit) return large_.Allocate(size);
  // The process-wide manager serves its own calls (reallocation, the
  // temporary heap's fallbacks, fault injection) through the thread caches too.
  if (small_.thread_cached()) return MemSmallCacheAllocate(&small_, MemClassOf(size));
  return small_.Allocate(MemClassOf(size));
}

void VMemoryMan::Free(void* p) {
  if (p == nullptr) return;
  MemBlockHeader* header = MemHeaderOf(p);
  if (header->tag == kMemTagSmallUsed) {
    if (header->size_class >= kMemClassCount) return;
    if (small_.thread_cached()) return MemSmallCacheFree(&small_, header);
    small_.Free(header);
  } else if (header->tag == kMemTagLarge) {
    large_.Free(p);
  }
  // Any other tag (a small block already on its free list) is ignored.
}

size_t VMemoryMan::GetSize(const void* p) {
  if (p == nullptr) return 0;
  const MemBlockHeader* header = MemHeaderOf(p);
  if (header->tag == kMemTagSmallUsed) return static_cast<size_t>(MemClassUserSize(header->size_class));
  if (header->tag == kMemTagLarge) return header->size - kMemHeaderSize;
  return 0;
}

void* VMemoryMan::Realloc(void* p, size_t size) {
  if (p == nullptr) return Alloc(size);
  if (size == 0) {
    Free(p);
    return nullptr;
  }
  const size_t old_size = GetSize(p);
  if (size <= old_size) return p;
  void* q = Alloc(size);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, old_size);
  Free(p);
  return q;
}

void* VMemoryMan::AllocTemp(size_t size) {
#ifdef TOLLGROVE_MEM_SYSTEM_BLOCKS
  return Alloc(size);
#endif
  return temp_.Allocate(size);
}

void VMemoryMan::FreeTemp(void* p) {
#ifdef TOLLGROVE_MEM_SYSTEM_BLOCKS
  return Free(p);
#endif
  temp_.Free(p);
}

void VMemoryMan::GarbageCollect() { small_.GarbageCollect(); }

void VMemoryMan::GetSmallStats(int class_index, size_t* block_size, int* total_blocks,
                               int* free_blocks) const {
  const bool valid = class_index >= 0 && class_index < kMemClassCount;
  if (block_size != nullptr) {
    *block_size = valid ? static_cast<size_t>(small_.GetBlockSize(class_index)) : 0;
  }
  if (total_blocks != nullptr) *total_blocks = valid ? small_.GetTotalBlocks(class_index) : 0;
  if (free_blocks != nullptr) *free_blocks = valid ? small_.GetFreeBlocks(class_index) : 0;
}

void VMemoryMan::DumpLog(const char* path) const {
  static const char* const kLines[] = {
      "////////////////////MemLog//////////////////////\n",
      "\n",
      "////////////////////MemLarge////////////////////\n",
      "\n",
      "////////////////////MemSmall////////////////////\n",
  };
  if (path == nullptr) return;
  FILE* file = PlatOpenFile(path, "w");
  if (file == nullptr) return;
  char line[256];
  for (const char* text : kLines) {
    std::snprintf(line, sizeof(line), "%s", text);
    std::fputs(line, file);
  }
  std::fclose(file);
}

int32_t VMemoryMan::GetStatistic(int index) const {
  return index >= 0 && index < 4 ? statistics_[index] : 0;
}

namespace {

// The process-wide manager lives in static storage and is never destroyed:
// static objects of shared libraries may free (or still read) their blocks
// after every destructor of this program has run; the system reclaims the
// memory at exit.
alignas(VMemoryMan) unsigned char g_storage[sizeof(VMemoryMan)];
std::atomic<VMemoryMan*> g_manager{nullptr};

VMemoryMan* MakeManager() {
  VMemoryMan* manager = new (g_storage) VMemoryMan();
#ifndef TOLLGROVE_MEM_NO_SMALL_CACHE
  manager->GetSmall()->EnableThreadCaches();
#endif
  return manager;
}

VMemoryMan* CreateManager() {
  static VMemoryMan* const manager = MakeManager();
  g_manager.store(manager, std::memory_order_release);
  return manager;
}

inline VMemoryMan* Manager() {
  VMemoryMan* manager = g_manager.load(std::memory_order_acquire);
  if (__builtin_expect(manager != nullptr, 1)) return manager;
  return CreateManager();
}

}  // namespace

VMemoryMan* MemGetManager() { return Manager(); }

// First call of all: builds the manager, then allocates.
static __attribute__((noinline)) void* MemAllocFirst(size_t size) {
  CreateManager();
  return MemAlloc(size);
}

void* MemAlloc(size_t size) {
  VMemoryMan* manager = g_manager.load(std::memory_order_acquire);
  if (__builtin_expect(manager == nullptr, 0)) return MemAllocFirst(size);
  if (MemFaultArmed()) return MemFaultAlloc(size);
#ifdef TOLLGROVE_MEM_SYSTEM_BLOCKS
  return manager->Alloc(size);
#endif
  if (__builtin_expect(size > kMemSmallLimit, 0)) return manager->GetLarge()->Allocate(size);
  const int c = MemClassOf(size);
#ifdef TOLLGROVE_MEM_NO_SMALL_CACHE
  return manager->GetSmall()->Allocate(c);
#else
  void* p = MemSmallCachePop(static_cast<size_t>(c));
  if (__builtin_expect(p != nullptr, 1)) return p;
  return MemSmallCacheAllocate(manager->GetSmall(), c);
#endif
}

namespace {

// The parts of MemFree off its fast path, reached by tail calls so that the
// fast path needs no stack frame. A live block implies the manager exists
// (blocks of other instances are never given to MemFree); the check stays
// for a stray pointer freed before the first allocation.
__attribute__((noinline)) void MemFreeSmallSlow(MemBlockHeader* header) {
  VMemoryMan* manager = g_manager.load(std::memory_order_acquire);
  if (manager == nullptr) return;
#ifdef TOLLGROVE_MEM_NO_SMALL_CACHE
  manager->GetSmall()->Free(header);
#else
  MemSmallCacheFree(manager->GetSmall(), header);
#endif
}

__attribute__((noinline)) void MemFreeOther(void* p) {
  VMemoryMan* manager = g_manager.load(std::memory_order_acquire);
  if (manager != nullptr && MemHeaderOf(p)->tag == kMemTagLarge) manager->GetLarge()->Free(p);
  // Any other tag, a small block already freed included, is ignored.
}

}  // namespace

void MemFree(void* p) {
  if (p == nullptr) return;
  if (MemFaultArmed()) return MemFaultFree(p);  // a tail call: nothing to keep
  MemBlockHeader* header = MemHeaderOf(p);
  // Tag and class in one load: everything the free path decides hangs on
  // this one miss, so as few instructions as possible wait on it.
  uint32_t word;
  std::memcpy(&word, header, sizeof(word));
  static_assert(kMemClassCount == 64, "the mask below keeps classes 0..63");
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the tag is the low half of the word");
  if (__builtin_expect((word & 0xFFC0FFFFu) != kMemTagSmallUsed, 0)) return MemFreeOther(p);
#ifndef TOLLGROVE_MEM_NO_SMALL_CACHE
  if (__builtin_expect(MemSmallCachePush(word >> 16, header), 1)) return;
#endif
  return MemFreeSmallSlow(header);
}

void* MemRealloc(void* p, size_t size) {
  if (MemFaultArmed()) return MemFaultRealloc(p, size);
  return Manager()->Realloc(p, size);
}

void* MemAllocAligned(size_t size, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  if (size > SIZE_MAX - alignment - 4) return nullptr;
  unsigned char* raw = static_cast<unsigned char*>(MemAlloc(size + alignment + 4));
  if (raw == nullptr) return nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned;
  if (address % alignment != 0) {
    aligned = (address & ~(static_cast<uintptr_t>(alignment) - 1)) + alignment;
  } else {
    aligned = address + (alignment < 4 ? 4 : alignment);
  }
  if (aligned - address < 4) aligned += alignment;
  const uint32_t offset = static_cast<uint32_t>(aligned - address);
  std::memcpy(reinterpret_cast<unsigned char*>(aligned) - 4, &offset, 4);
  return reinterpret_cast<void*>(aligned);
}

void MemFreeAligned(void* p) {
  if (p == nullptr) return;
  uint32_t offset;
  std::memcpy(&offset, static_cast<unsigned char*>(p) - 4, 4);
  MemFree(static_cast<unsigned char*>(p) - offset);
}

size_t MemGetSize(const void* p) { return VMemoryMan::GetSize(p); }

void* MemAllocTemp(size_t size) {
  VMemoryMan* manager = Manager();
  if (MemFaultArmed()) return MemFaultAllocTemp(size);
  return manager->AllocTemp(size);
}

void MemFreeTemp(void* p) {
  if (MemFaultArmed()) return MemFaultFreeTemp(p);
  Manager()->FreeTemp(p);
}

void MemGarbageCollect() { Manager()->GarbageCollect(); }

void MemGetSmallStats(int class_index, size_t* block_size, int* total_blocks, int* free_blocks) {
  Manager()->GetSmallStats(class_index, block_size, total_blocks, free_blocks);
}

void MemDumpLog(const char* path) { Manager()->DumpLog(path); }
