/*
 * Checks that chunks are disjoint and aligned, and that one given back is handed out again without
 * disturbing its neighbour.
 */
#include "sdk/memory/mem_chunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "sdk/memory/mem_block.h"

namespace {

TEST(MemChunkTest, AChunkGivenBackIsTakenAgainWithItsPagesReturned) {
  unsigned char* a = MemTakeChunk();
  unsigned char* b = MemTakeChunk();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_TRUE(b >= a + kMemChunkSize || a >= b + kMemChunkSize);
  std::memset(a, 0x5A, kMemChunkSize);
  std::memset(b, 0x5A, kMemChunkSize);
  const bool in_region = MemChunkInRegion(a);
  MemGiveChunk(a);
  unsigned char* c = MemTakeChunk();
  ASSERT_NE(c, nullptr);
  if (in_region) {
    // The same address space, its memory given back to the system meanwhile.
    EXPECT_EQ(c, a);
    // The first byte of each of the 128 pages held 0x5A before; zero shows that the page was
    // really dropped, since the chunk was never cleared here.
    for (int32_t i = 0; i < kMemChunkSize; i += 4096) ASSERT_EQ(c[i], 0) << i;
  }
  std::memset(c, 0x33, kMemChunkSize);
  EXPECT_EQ(b[kMemChunkSize - 1], 0x5A);
  MemGiveChunk(b);
  MemGiveChunk(c);
}

}  // namespace
