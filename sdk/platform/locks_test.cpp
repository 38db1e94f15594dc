/*
 * Exercises the critical section, the interlocked exchange and the time-slice yield with real
 * threads competing for them. The exclusion tests guard plain variables, so a lock that lets two
 * threads in can show up as a lost count or an overlap. Each section is deleted only after the
 * threads that use it have been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  // The attempt has to come from another thread, since the owner's own would succeed again. The
  // immediate join orders the write to other_took before the check below.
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
        // Entering twice puts the recursive path under contention: the first leave still keeps the
        // others out, and only the second lets one in.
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

TEST(LocksTest, WaitingThreadGetsInWhenTheOwnerLeaves) {
  PlatCriticalSection cs;
  PlatInitCriticalSection(&cs);
  PlatEnterCriticalSection(&cs);
  std::atomic<int> stage{0};
  std::thread waiter([&] {
    stage.store(1);
    PlatEnterCriticalSection(&cs);  // blocks until the main thread leaves
    stage.store(2);
    PlatLeaveCriticalSection(&cs);
  });
  while (stage.load() == 0) std::this_thread::yield();
  // The loop above only proves that the waiter has started. The pause gives it time to reach the
  // enter and, if the section let it through, to store 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stage.load(), 1);  // still waiting
  PlatLeaveCriticalSection(&cs);
  waiter.join();
  EXPECT_EQ(stage.load(), 2);
  PlatDeleteCriticalSection(&cs);
}

TEST(LocksTest, ContendedSectionKeepsOneThreadInside) {
  PlatCriticalSection cs;
  PlatInitCriticalSection(&cs);
  int inside = 0;  // deliberately not atomic
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        PlatEnterCriticalSection(&cs);
        // The owner takes inside from 0 to 1; a second thread in the section could make it 2,
        // which counts as an overlap.
        if (++inside != 1) overlaps.fetch_add(1);
        if (i % 64 == 0) std::this_thread::yield();  // hold it a while: others sleep
        --inside;
        PlatLeaveCriticalSection(&cs);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(inside, 0);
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
      // An exchange that returns 1 found the lock taken and left it so; a return of 0 means this
      // thread has just taken it.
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
