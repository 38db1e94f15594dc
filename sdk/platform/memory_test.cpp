// The heap reservation for programs that load a large set and keep it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/platform/platform.h"

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// Whether the mapping holding p is advised as huge-page backed ("hg" among
// its VmFlags in /proc/self/smaps).
bool InHugePageMapping(const void* p) {
  FILE* smaps = std::fopen("/proc/self/smaps", "r");
  if (smaps == nullptr) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  bool advised = false;
  char line[512];
  while (std::fgets(line, sizeof(line), smaps) != nullptr) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2 && std::strchr(line, '-') != nullptr &&
        std::strncmp(line, "VmFlags", 7) != 0) {
      inside = at >= start && at < end;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      advised = std::strstr(line, " hg") != nullptr;
      break;
    }
  }
  std::fclose(smaps);
  return advised;
}

TEST(MemoryTest, BlocksAfterAReserveComeFromHugePageAdvisedHeap) {
  FILE* thp = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (thp == nullptr) GTEST_SKIP() << "no transparent huge pages here";
  std::fclose(thp);
  PlatReserveHeap(size_t{64} << 20);
  // Blocks of the memory manager's chunk size: without the reservation each
  // would be a mapping of its own, never advised.
  std::vector<void*> blocks;
  for (int i = 0; i < 40; ++i) {
    void* block = std::malloc(size_t{512} << 10);
    ASSERT_NE(nullptr, block);
    std::memset(block, i, size_t{512} << 10);
    blocks.push_back(block);
  }
  int advised = 0;
  for (void* block : blocks) advised += InHugePageMapping(block) ? 1 : 0;
  for (void* block : blocks) std::free(block);
  // Only whole 2 MiB stretches are advised: the blocks before the first
  // boundary (at most 4, and one across it) are not.
  EXPECT_GE(advised, 40 - 5);
}

#endif

TEST(MemoryTest, ReservingAnySizeLeavesAllocationWorking) {
  const size_t sizes[] = {0, 1, size_t{1} << 20, size_t{16} << 20, ~size_t{0}};
  for (size_t size : sizes) {
    PlatReserveHeap(size);
    void* small = std::malloc(32);
    void* large = std::malloc(size_t{8} << 20);
    ASSERT_NE(nullptr, small) << size;
    ASSERT_NE(nullptr, large) << size;
    std::memset(large, 1, size_t{8} << 20);
    std::free(large);
    std::free(small);
  }
}

}  // namespace
