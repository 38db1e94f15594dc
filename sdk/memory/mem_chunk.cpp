#include "sdk/memory/mem_chunk.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "sdk/memory/mem_block.h"
#include "sdk/memory/mem_small.h"
#include "sdk/platform/platform.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLLGROVE_MEM_MALLOC_CHUNKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOLLGROVE_MEM_MALLOC_CHUNKS 1
#endif
#endif

namespace {

constexpr size_t kRegionSize = 4u << 20;
// Chunks handed out from regions before new regions get huge pages.
constexpr size_t kSmallPageChunks = (32u << 20) / kMemChunkSize;

struct REGION {
  unsigned char* start;
};

// The source's state, behind one spin lock. Constant-initialised: chunks
// are taken before any constructor of the program runs.
struct ChunkSource {
  volatile int32_t lock;
  unsigned char* cursor;  // next chunk of the newest region
  unsigned char* end;     // end of the newest region
  size_t region_chunks;   // chunks cut from regions so far
  bool no_regions;        // the system gave none: malloc from now on
};
constinit ChunkSource g_source = {0, nullptr, nullptr, 0, false};

// Chunk storage of the source's vectors: never destroyed, like the manager.
alignas(VMemVector<REGION>) unsigned char g_regions_storage[sizeof(VMemVector<REGION>)];
alignas(VMemVector<unsigned char*>) unsigned char g_idle_storage[sizeof(VMemVector<unsigned char*>)];
VMemVector<REGION>* g_regions = nullptr;       // every region taken
VMemVector<unsigned char*>* g_idle = nullptr;  // chunks given back

void Lock() {
  while (PlatInterlockedExchange(&g_source.lock, 1) != 0) {
    while (__atomic_load_n(&g_source.lock, __ATOMIC_RELAXED) != 0) PlatYieldTimeSlice();
  }
}
void Unlock() { __atomic_store_n(&g_source.lock, 0, __ATOMIC_RELEASE); }

// With the lock: the vectors exist.
void Prepare() {
  if (g_regions != nullptr) return;
  g_regions = new (g_regions_storage) VMemVector<REGION>();
  g_idle = new (g_idle_storage) VMemVector<unsigned char*>();
}

bool InRegion(const unsigned char* chunk) {
  if (g_regions == nullptr) return false;
  for (int32_t i = 0; i < g_regions->GetCount(); ++i) {
    const unsigned char* start = (*g_regions)[i].start;
    if (chunk >= start && chunk < start + kRegionSize) return true;
  }
  return false;
}

// With the lock: a chunk of a region, null when the system gives none.
unsigned char* TakeFromRegion() {
  if (g_idle->GetCount() > 0) {
    unsigned char* chunk = (*g_idle)[g_idle->GetCount() - 1];
    g_idle->RemoveAt(g_idle->GetCount() - 1);
    return chunk;
  }
  if (g_source.cursor == g_source.end) {
    if (g_source.no_regions) return nullptr;
    const bool huge = g_source.region_chunks >= kSmallPageChunks;
    unsigned char* region = static_cast<unsigned char*>(PlatAllocRegion(kRegionSize, huge));
    REGION record = {region};
    if (region != nullptr && !g_regions->Append(record)) {
      PlatFreeRegion(region, kRegionSize);
      region = nullptr;
    }
    if (region == nullptr) {
      // From now on the runtime heap serves: what failed once (the address
      // space) would cost a system call per chunk to fail again.
      g_source.no_regions = true;
      return nullptr;
    }
    g_source.cursor = region;
    g_source.end = region + kRegionSize;
  }
  unsigned char* chunk = g_source.cursor;
  g_source.cursor += kMemChunkSize;
  ++g_source.region_chunks;
  return chunk;
}

}  // namespace

unsigned char* MemTakeChunk() {
#ifndef TOLLGROVE_MEM_MALLOC_CHUNKS
  // A program that had the heap grown for its small allocations
  // (PlatReserveHeap: huge pages from the start) takes its chunks there.
  if (PlatHeapReserved()) return static_cast<unsigned char*>(std::malloc(kMemChunkSize));
  Lock();
  Prepare();
  unsigned char* chunk = TakeFromRegion();
  Unlock();
  if (chunk != nullptr) return chunk;
#endif
  return static_cast<unsigned char*>(std::malloc(kMemChunkSize));
}

void MemGiveChunk(unsigned char* chunk) {
  if (chunk == nullptr) return;
#ifndef TOLLGROVE_MEM_MALLOC_CHUNKS
  Lock();
  const bool in_region = InRegion(chunk);
  Unlock();
  if (in_region) {
    // Its memory goes back to the system as free() would give it (before it
    // is listed: the next taker writes it at once); the address space waits
    // for the next chunk. A chunk that cannot be listed is lost as address
    // space only.
    PlatDiscardPages(chunk, kMemChunkSize);
    Lock();
    (void)g_idle->Append(chunk);
    Unlock();
    return;
  }
#endif
  std::free(chunk);
}

bool MemChunkInRegion(const unsigned char* chunk) {
#ifndef TOLLGROVE_MEM_MALLOC_CHUNKS
  Lock();
  const bool in_region = InRegion(chunk);
  Unlock();
  return in_region;
#else
  (void)chunk;
  return false;
#endif
}
