// Under AddressSanitizer a block from new is checked on its own, whichever
// new the program has: the sanitizer's, or the memory manager's serving every
// block from the runtime heap (a pooled block would hide both faults below).
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define TOLLGROVE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLLGROVE_TEST_ASAN 1
#endif
#endif

namespace {

#ifdef TOLLGROVE_TEST_ASAN
char* volatile g_block = nullptr;  // keeps the compiler from eliding the block

// Each misuses a small block (of a size the manager would pool) once.
struct Misuse {
  const char* name;
  void (*run)();
  const char* report;
};

const Misuse kMisuses[] = {
    {"a write one past the end",
     [] {
       g_block = new char[24];
       g_block[24] = 1;
       delete[] g_block;
     },
     "heap-buffer-overflow"},
    {"a read after delete",
     [] {
       g_block = new char[24];
       g_block[0] = 1;
       delete[] g_block;
       if (g_block[0] == 1) g_block = nullptr;
     },
     "heap-use-after-free"},
};
#endif

TEST(NewDeleteDeathTest, AddressSanitizerSeesEachBlockFromNew) {
#ifndef TOLLGROVE_TEST_ASAN
  GTEST_SKIP() << "not an AddressSanitizer build";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Misuse& misuse : kMisuses) {
    EXPECT_DEATH(misuse.run(), misuse.report) << misuse.name;
  }
#endif
}

}  // namespace
