// The block header shared by small and large blocks, and the size classes.
#ifndef TOLLGROVE_SDK_MEMORY_MEM_BLOCK_H_
#define TOLLGROVE_SDK_MEMORY_MEM_BLOCK_H_

#include <cstddef>
#include <cstdint>

// Header tags.
constexpr uint16_t kMemTagSmallUsed = 0x0100;  // small block handed out
constexpr uint16_t kMemTagSmallFree = 0x0101;  // small block on its free list
constexpr uint16_t kMemTagLarge = 0x0200;      // block from the runtime heap
constexpr uint16_t kMemTagLargeKept = 0x0201;  // large block freed, kept by its thread

// The 16 bytes in front of every user pointer. On a 64-bit target the link
// needs 8 bytes and user pointers 16-byte alignment, hence 16 and not 8.
struct MemBlockHeader {
  uint16_t tag;
  uint16_t size_class;  // 0..63 for a small block, 0 for a large one
  uint32_t size;        // large block: requested size + header; small: 0
  MemBlockHeader* link;  // small block: next free block while free, else null
};
static_assert(sizeof(MemBlockHeader) == 16, "block header must be 16 bytes");

constexpr size_t kMemHeaderSize = sizeof(MemBlockHeader);
constexpr int kMemClassCount = 64;
constexpr size_t kMemSmallLimit = 1024;  // largest small request
constexpr int32_t kMemChunkSize = 524288;  // 512 KiB

// User size of class c: 16 * (c + 1).
constexpr int32_t MemClassUserSize(int c) { return 16 * (c + 1); }
// Block size of class c (header included).
constexpr int32_t MemClassBlockSize(int c) {
  return MemClassUserSize(c) + static_cast<int32_t>(kMemHeaderSize);
}
// Blocks per 512 KiB chunk of class c.
constexpr int32_t MemClassBlocksPerChunk(int c) {
  return kMemChunkSize / MemClassBlockSize(c);
}
// Class of a request of at most kMemSmallLimit bytes (0 counts as 16).
constexpr int MemClassOf(size_t size) {
  return size == 0 ? 0 : static_cast<int>((size + 15) / 16) - 1;
}

// Writes the header of a small block of class c being handed out (tag
// kMemTagSmallUsed, size 0, link null) and returns its user area. Two 8-byte
// stores: where the block's line is not in the cache yet, every store waits
// in the store buffer for it, and four would fill that buffer twice as fast.
inline void* MemHandOutSmall(MemBlockHeader* block, int c) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "tag, class and size in one word");
  const uint64_t word = uint64_t{kMemTagSmallUsed} | (static_cast<uint64_t>(static_cast<uint16_t>(c)) << 16);
  __builtin_memcpy(block, &word, sizeof(word));
  block->link = nullptr;
  return block + 1;
}

// The header of the block whose user pointer is p.
inline MemBlockHeader* MemHeaderOf(const void* p) {
  return reinterpret_cast<MemBlockHeader*>(
             const_cast<unsigned char*>(static_cast<const unsigned char*>(p))) - 1;
}

#endif  // TOLLGROVE_SDK_MEMORY_MEM_BLOCK_H_
