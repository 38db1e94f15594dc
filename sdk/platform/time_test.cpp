/*
 * Checks the platform clocks by reading a reference clock just before and just after a call and
 * requiring the answer to lie between the two readings. The local time is instead compared field
 * by field with the runtime's own conversion of the same second. The affinity tests compare the
 * list of processors the thread may use before, during and after a pin. They run on the test's own
 * thread, so the restore matters to whatever runs there next.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <algorithm>
#include <thread>
#include <vector>

#include "sdk/platform/platform.h"
#include "sdk/testing/processors.h"

namespace {

// The span is 369 years of 365 days plus 89 leap days: 134774 days of 86400 seconds.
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
    // The two reference readings leave no tolerance to choose: a different clock, unit or starting
    // point puts count outside them.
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
    // The timer is read after the tick, so it is measured from the tick. With tick 0xFFFFFFFF,
    // timer 0 and after 1, the check is 1 <= 2, where comparing the plain values would fail.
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
  // One second is 10000000 units of 100 ns. The division drops the fraction, as tv_sec does in the
  // bounds, so whole seconds are compared with whole seconds.
  const uint64_t seconds = ft / 10000000u;
  EXPECT_GE(seconds, static_cast<uint64_t>(before) + kFileTimeEpochOffset);
  EXPECT_LE(seconds, static_cast<uint64_t>(after) + kFileTimeEpochOffset);
}

TEST(PlatTime, LocalTimeMatchesTheRuntimeLocalTime) {
  // A reading is usable only if the second did not change around it, so a few attempts are
  // allowed.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const time_t before = PreciseNow();
    PlatLocalTime t;
    // The fill keeps a field that the call did not write from matching by chance.
    std::memset(&t, 0xFF, sizeof(t));
    PlatGetLocalTime(&t);
    // When the second has moved on, t may belong to either one, and comparing it with before would
    // fail at random.
    if (PreciseNow() != before) continue;
    tm parts;
#ifdef _WIN32
    localtime_s(&parts, &before);
#else
    localtime_r(&before, &parts);
#endif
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
  // Reached only when all five attempts met a change of second, since a completed comparison
  // returns.
  FAIL() << "clock never stood still for a second";
}

TEST(PlatTime, PinAndRestoreAffinity) {
  const std::vector<int> before = tgtest::ThreadProcessors();
  ASSERT_FALSE(before.empty());
  PlatAffinity saved;
  ASSERT_TRUE(PlatPinThreadToOneProcessor(&saved));
  EXPECT_TRUE(saved.valid);
  const std::vector<int> pinned = tgtest::ThreadProcessors();
  // An ASSERT, because pinned[0] is read next and needs an element.
  ASSERT_EQ(pinned.size(), 1u);
  // pinned to a processor it was allowed
  EXPECT_NE(std::find(before.begin(), before.end(), pinned[0]), before.end());
  PlatRestoreThreadAffinity(&saved);
  std::vector<int> after = tgtest::ThreadProcessors();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(before, after);

  // Restoring an unsaved affinity changes nothing.
  PlatAffinity empty;
  // The false flag alone must stop the restore, as the storage was never filled.
  empty.valid = false;
  PlatRestoreThreadAffinity(&empty);
  PlatRestoreThreadAffinity(nullptr);
  after = tgtest::ThreadProcessors();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(before, after);
  EXPECT_FALSE(PlatPinThreadToOneProcessor(nullptr));
}

TEST(PlatTime, PinningIsPerThread) {
  const std::vector<int> main_before = tgtest::ThreadProcessors();
  ASSERT_FALSE(main_before.empty());
  // With a single processor a pin cannot narrow the set, so the comparison would show nothing.
  if (main_before.size() < 2) GTEST_SKIP() << "one processor";
  std::thread([] {
    PlatAffinity saved;
    // A failed ASSERT returns from the lambda only; the main thread still joins and makes its own
    // check.
    ASSERT_TRUE(PlatPinThreadToOneProcessor(&saved));
    PlatRestoreThreadAffinity(&saved);
  }).join();
  const std::vector<int> main_after = tgtest::ThreadProcessors();
  EXPECT_EQ(main_before, main_after);
}

}  // namespace
