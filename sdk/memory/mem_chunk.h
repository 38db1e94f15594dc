// Where the small pools' 512 KiB chunks come from.
//
// Chunks are cut from 4 MiB regions of address space taken straight from the
// system, 2 MiB-aligned; once the chunks handed out pass 32 MiB, new regions
// are advised for huge pages. A pool's blocks are reached in no order a cache
// can follow (frees come in any order, and the thread caches pass blocks
// between threads), so with 4 KiB pages nearly every block reached misses the
// address translation caches as well as the data caches; with 2 MiB pages a
// large heap's translations stay cached. Smaller heaps keep 4 KiB pages: a
// short program does not fault in 2 MiB for each first touch.
//
// A chunk given back has its pages returned to the system and waits for the
// next taker; regions are never unmapped. Where the system gives no region
// (Windows, an exhausted address space) and in sanitizer builds (which see
// only the runtime heap's blocks), chunks are plain malloc blocks; so they
// are in a program that had the heap grown for its small allocations
// (PlatReserveHeap), whose heap has huge pages from the start.
// Thread-safe (one spin lock); process-wide.
#ifndef TOLLGROVE_SDK_MEMORY_MEM_CHUNK_H_
#define TOLLGROVE_SDK_MEMORY_MEM_CHUNK_H_

#include <cstddef>

// A chunk of kMemChunkSize bytes, 16-byte aligned; null when none can be had.
unsigned char* MemTakeChunk();
// Returns a chunk of MemTakeChunk.
void MemGiveChunk(unsigned char* chunk);
// Whether chunk lies in a region (not a malloc block); for tests.
bool MemChunkInRegion(const unsigned char* chunk);

#endif  // TOLLGROVE_SDK_MEMORY_MEM_CHUNK_H_
