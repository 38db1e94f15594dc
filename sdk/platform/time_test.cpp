#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <cstring>
#include <thread>

#include "sdk/platform/platform.h"

namespace {

constexpr uint64_t kFileTimeEpochOffset = 11644473600ull;  // 1601 -> 1970, seconds

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

TEST(PlatTime, PerformanceCounterIsMonotonicNanoseconds) {
  int64_t frequency = 0;
  ASSERT_TRUE(PlatQueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency, 1000000000);
  EXPECT_FALSE(PlatQueryPerformanceFrequency(nullptr));
  EXPECT_FALSE(PlatQueryPerformanceCounter(nullptr));
  int64_t previous = 0;
  for (int i = 0; i < 1000; ++i) {
    const int64_t before = MonotonicNs();
    int64_t count = 0;
    ASSERT_TRUE(PlatQueryPerformanceCounter(&count));
    const int64_t after = MonotonicNs();
    ASSERT_LE(before, count);
    ASSERT_LE(count, after);
    ASSERT_LE(previous, count);
    previous = count;
  }
}

TEST(PlatTime, TickCountAndTimerAreTheMonotonicClockInMilliseconds) {
  for (int i = 0; i < 100; ++i) {
    const uint32_t before = static_cast<uint32_t>(MonotonicNs() / 1000000);
    const uint32_t tick = PlatGetTickCount();
    const uint32_t timer = PlatTimeGetTime();
    const uint32_t after = static_cast<uint32_t>(MonotonicNs() / 1000000);
    // Differences in 32 bits, so a wrap between the reads does no harm.
    ASSERT_LE(static_cast<uint32_t>(tick - before), static_cast<uint32_t>(after - before));
    ASSERT_LE(static_cast<uint32_t>(timer - tick), static_cast<uint32_t>(after - tick));
  }
}

// The precise clock, not time(): glibc's time() reads the coarse clock,
// which may still show the previous second for a few milliseconds.
time_t PreciseNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

TEST(PlatTime, FileTimeCountsHundredsOfNanosecondsSince1601) {
  const time_t before = PreciseNow();
  const uint64_t ft = PlatGetSystemTimeAsFileTime();
  const time_t after = PreciseNow();
  const uint64_t seconds = ft / 10000000u;
  EXPECT_GE(seconds, static_cast<uint64_t>(before) + kFileTimeEpochOffset);
  EXPECT_LE(seconds, static_cast<uint64_t>(after) + kFileTimeEpochOffset);
}

TEST(PlatTime, LocalTimeMatchesTheRuntimeLocalTime) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const time_t before = PreciseNow();
    PlatLocalTime t;
    std::memset(&t, 0xFF, sizeof(t));
    PlatGetLocalTime(&t);
    if (PreciseNow() != before) continue;
    tm parts;
    localtime_r(&before, &parts);
    EXPECT_EQ(t.year, parts.tm_year + 1900);
    EXPECT_EQ(t.month, parts.tm_mon + 1);
    EXPECT_EQ(t.day, parts.tm_mday);
    EXPECT_EQ(t.day_of_week, parts.tm_wday);
    EXPECT_EQ(t.hour, parts.tm_hour);
    EXPECT_EQ(t.minute, parts.tm_min);
    EXPECT_EQ(t.second, parts.tm_sec);
    EXPECT_GE(t.milliseconds, 0);
    EXPECT_LE(t.milliseconds, 999);
    return;
  }
  FAIL() << "clock never stood still for a second";
}

TEST(PlatTime, PinAndRestoreAffinity) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  PlatAffinity saved;
  ASSERT_TRUE(PlatPinThreadToOneProcessor(&saved));
  EXPECT_TRUE(saved.valid);
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  ASSERT_EQ(sched_getaffinity(0, sizeof(pinned), &pinned), 0);
  EXPECT_EQ(CPU_COUNT(&pinned), 1);
  cpu_set_t both;
  CPU_AND(&both, &pinned, &before);
  EXPECT_EQ(CPU_COUNT(&both), 1);  // pinned to a processor it was allowed
  PlatRestoreThreadAffinity(&saved);
  cpu_set_t after;
  CPU_ZERO(&after);
  ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));

  // Restoring an unsaved affinity changes nothing.
  PlatAffinity empty;
  empty.valid = false;
  PlatRestoreThreadAffinity(&empty);
  PlatRestoreThreadAffinity(nullptr);
  ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
  EXPECT_FALSE(PlatPinThreadToOneProcessor(nullptr));
}

TEST(PlatTime, PinningIsPerThread) {
  cpu_set_t main_before;
  ASSERT_EQ(sched_getaffinity(0, sizeof(main_before), &main_before), 0);
  if (CPU_COUNT(&main_before) < 2) GTEST_SKIP() << "one processor";
  std::thread([] {
    PlatAffinity saved;
    ASSERT_TRUE(PlatPinThreadToOneProcessor(&saved));
    PlatRestoreThreadAffinity(&saved);
  }).join();
  cpu_set_t main_after;
  ASSERT_EQ(sched_getaffinity(0, sizeof(main_after), &main_after), 0);
  EXPECT_TRUE(CPU_EQUAL(&main_before, &main_after));
}

}  // namespace
