#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk/platform/platform.h"

namespace {

TEST(LocksTest, CriticalSectionIsRecursiveForItsOwner) {
  PlatCriticalSection cs;
  PlatInitCriticalSection(&cs);
  PlatEnterCriticalSection(&cs);
  EXPECT_TRUE(PlatTryEnterCriticalSection(&cs));  // the owner enters again
  PlatLeaveCriticalSection(&cs);
  // Still held once: another thread cannot take it.
  bool other_took = true;
  std::thread([&] {
    other_took = PlatTryEnterCriticalSection(&cs);
    if (other_took) PlatLeaveCriticalSection(&cs);
  }).join();
  EXPECT_FALSE(other_took);
  PlatLeaveCriticalSection(&cs);
  std::thread([&] {
    other_took = PlatTryEnterCriticalSection(&cs);
    if (other_took) PlatLeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other_took);
  PlatDeleteCriticalSection(&cs);
}

TEST(LocksTest, CriticalSectionExcludesOtherThreads) {
  PlatCriticalSection cs;
  PlatInitCriticalSection(&cs);
  long counter = 0;  // deliberately not atomic
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        PlatEnterCriticalSection(&cs);
        PlatEnterCriticalSection(&cs);
        ++counter;
        PlatLeaveCriticalSection(&cs);
        PlatLeaveCriticalSection(&cs);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 20000);
  PlatDeleteCriticalSection(&cs);
}

TEST(LocksTest, InterlockedExchangeReturnsThePreviousValue) {
  volatile int32_t word = 5;
  EXPECT_EQ(PlatInterlockedExchange(&word, 9), 5);
  EXPECT_EQ(word, 9);
  EXPECT_EQ(PlatInterlockedExchange(&word, -1), 9);
  EXPECT_EQ(PlatInterlockedExchange(&word, 0), -1);
}

TEST(LocksTest, SpinLockFromExchangeAndYield) {
  volatile int32_t lock = 0;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        while (PlatInterlockedExchange(&lock, 1) == 1) PlatYieldTimeSlice();
        ++counter;
        PlatInterlockedExchange(&lock, 0);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 20000);
  EXPECT_EQ(lock, 0);
}

}  // namespace
