/*
 * Checks the clock, calendar and random helpers, first against scripted time sources and then
 * against the real ones. The scripted sources are plain functions over one global state record. A
 * read hands out the current value and then advances it by a step, so the half-second calibration
 * of VCounter finishes without waiting. The fixture resets both that record and the clock's
 * process-wide state before a test and puts the system sources back afterwards. The remaining
 * tests bracket a call between two readings of the runtime clock, or reseed a generator and
 * compare its draws.
 */
#include "sdk/log/counter.h"
#include "sdk/testing/processors.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// A clock the tests drive. Each read of a source returns its current value
// and then advances it by its step, so a calibration sees steady clocks with
// chosen rates.
struct FakeClock {
  bool frequency_ok = true;
  bool counter_ok = true;
  // With 10^9 ticks per second the fake counter reads as nanoseconds, so tests multiply
  // milliseconds by 1000000 to set it.
  int64_t frequency = 1000000000;
  int frequency_queries = 0;
  int64_t counter = 0;
  int64_t counter_step = 0;
  // Microseconds allow steps that are not whole milliseconds: 501 reads at 1400 us come to 701400
  // us, which FakeTimer reports as 701 ms.
  int64_t timer_us = 0;  // the multimedia timer, kept in microseconds
  int64_t timer_step_us = 0;
  uint64_t file_time = 0;
  // In units of 100 ns, so 10000 is one millisecond per read. It must be above zero when a
  // VCounter is constructed, because its loop ends once this clock has moved by more than 5000000
  // units.
  uint64_t file_time_step = 0;
};

// Global because VClockSources holds bare function pointers, which leave no way to pass a state
// object along.
FakeClock g_fake;

bool FakeFrequency(int64_t* f) {
  // Failed queries count as well, which lets a test tell a query that is retried from one whose
  // result is kept.
  ++g_fake.frequency_queries;
  *f = g_fake.frequency;
  return g_fake.frequency_ok;
}
bool FakeCounter(int64_t* c) {
  *c = g_fake.counter;
  // The step is applied after the value is taken, so the first read returns the starting value and
  // n further reads lie n steps on.
  g_fake.counter += g_fake.counter_step;
  return g_fake.counter_ok;
}
uint32_t FakeTimer() {
  const uint32_t ms = static_cast<uint32_t>(g_fake.timer_us / 1000);
  g_fake.timer_us += g_fake.timer_step_us;
  return ms;
}
uint64_t FakeFileTime() {
  const uint64_t t = g_fake.file_time;
  g_fake.file_time += g_fake.file_time_step;
  return t;
}

const VClockSources kFakeSources = {FakeFrequency, FakeCounter, FakeTimer, FakeFileTime};

class FakeClockTest : public testing::Test {
 protected:
  void SetUp() override {
    g_fake = FakeClock();
    // Beyond installing the fakes, this clears the kept frequency and both fallback flags, which
    // would otherwise leak in from an earlier test.
    SetClockSourcesForTesting(&kFakeSources);
  }
  // Null selects the system sources and resets the clock state again, so a fallback chosen here
  // does not reach later tests.
  void TearDown() override { SetClockSourcesForTesting(nullptr); }
};

// The fourth case shows the split: the counter holds 7 whole seconds plus 1000 ticks, and 1000 *
// 10^6 / 3579545 is 279 after truncation, giving 7000279.
TEST_F(FakeClockTest, MicrosecondsFromCounterAndFrequency) {
  struct Case {
    int64_t frequency;
    int64_t counter;
    uint64_t expected;
  };
  const Case cases[] = {
      {1000000000, 3500000000, 3500000},
      {1000000000, 999, 0},
      {3, 10, 3333333},  // 3 s + (1 * 10^6) / 3
      {3579545, 3579545LL * 7 + 1000, 7000279},
      // Whole seconds first: counter * 10^6 would overflow 64 bits.
      {1000000000, 9000000000000000000LL, 9000000000000000ULL},
  };
  for (const Case& c : cases) {
    // Makes the frequency pending again. Without this the 10^9 kept from the first case would be
    // applied to the cases with other frequencies.
    SetClockSourcesForTesting(&kFakeSources);
    g_fake.frequency = c.frequency;
    g_fake.counter = c.counter;
    EXPECT_EQ(GetMicroseconds(), c.expected) << c.frequency << " " << c.counter;
    g_fake.counter = c.counter;
    EXPECT_EQ(GetMilliseconds(), static_cast<int64_t>(c.expected / 1000));
  }
}

TEST_F(FakeClockTest, FrequencyIsQueriedOnceAndFailuresGiveZero) {
  g_fake.frequency_ok = false;
  g_fake.counter = 5000000000;
  EXPECT_EQ(GetMicroseconds(), 0u);
  EXPECT_EQ(GetMicroseconds(), 0u);
  // A failed query leaves the pending flag set, so both calls asked again.
  EXPECT_EQ(g_fake.frequency_queries, 2);  // still pending after a failure
  g_fake.frequency_ok = true;
  EXPECT_EQ(GetMicroseconds(), 5000000u);
  EXPECT_EQ(GetMicroseconds(), 5000000u);
  // Two more readings cost a single query, since the first success clears the pending flag.
  EXPECT_EQ(g_fake.frequency_queries, 3);
  // The counter can fail after the frequency is known; the call then returns 0 rather than an old
  // reading.
  g_fake.counter_ok = false;
  EXPECT_EQ(GetMicroseconds(), 0u);
}

// The query reports success here, yet a frequency of 0 must be refused because the conversion
// divides by it.
TEST_F(FakeClockTest, ZeroFrequencyCountsAsFailure) {
  g_fake.frequency = 0;
  g_fake.counter = 123;
  EXPECT_EQ(GetMicroseconds(), 0u);
}

// The mask comes before the division. In the second case 2^32 + 5000 us is cut to 5000 us and
// gives 5 ms, whereas GetMilliseconds would give 4294972.
TEST_F(FakeClockTest, Milliseconds32UsesTheLow32BitsOfMicroseconds) {
  struct Case {
    uint64_t microseconds;
    uint32_t expected;
  };
  const Case cases[] = {
      {4294967295ULL, 4294967},
      {4294967296ULL + 5000, 5},
      {3 * 4294967296ULL + 1999, 1},
      {123456789, 123456},
  };
  for (const Case& c : cases) {
    // Microseconds to counter ticks at the default 10^9 per second.
    g_fake.counter = static_cast<int64_t>(c.microseconds) * 1000;
    EXPECT_EQ(GetMilliseconds32(), c.expected) << c.microseconds;
  }
}

// One pair of drift rates and the fallback flags that calibration must set for it. The rates are
// relative to a wall clock moving 1 ms per read, so 1000000 ns and 1000 us mean perfect agreement.
struct CalibrationCase {
  const char* name;
  int64_t counter_step_ns;  // per read; the wall clock moves 1 ms per read
  int64_t timer_step_us;
  bool multimedia;
  bool system_time;
};

// The loop wants strictly more than 5000000 units, so the 500th step is not enough and the 501st
// ends it. The limit of 200 ms is strict too: 501 steps of 1.4 ms give 701 ms, 200 off and still
// accepted, while 1.402 ms gives 702 ms, 201 off and rejected.
TEST_F(FakeClockTest, CalibrationSelectsTheSource) {
  // 501 reads take the wall clock past half a second (W = 501 ms); a source
  // is dropped when it differs from W by more than 200 ms.
  const CalibrationCase cases[] = {
      {"all agree", 1000000, 1000, false, false},
      {"counter 200 ms fast", 1400000, 1000, false, false},  // 701 ms
      {"counter 201 ms fast", 1402000, 1000, true, false},   // 702 ms
      {"counter stuck", 0, 1000, true, false},
      {"timer 200 ms fast", 1000000, 1400, false, false},
      {"timer 201 ms fast", 1000000, 1402, false, true},
      {"timer 201 ms slow", 1000000, 598, false, true},  // 299 ms
      {"both off", 3000000, 0, true, true},
  };
  for (const CalibrationCase& c : cases) {
    // The fallback flags are never cleared by a calibration, so a case would inherit those of the
    // one before it.
    SetClockSourcesForTesting(&kFakeSources);
    g_fake = FakeClock();
    g_fake.counter_step = c.counter_step_ns;
    g_fake.timer_step_us = c.timer_step_us;
    g_fake.file_time = 130000000000000000ULL;
    g_fake.file_time_step = 10000;
    // The constructor itself runs the measurement, so the steps have to be in place by now.
    VCounter counter;
    EXPECT_EQ(ClockUsesMultimediaTimer(), c.multimedia) << c.name;
    EXPECT_EQ(ClockUsesSystemTime(), c.system_time) << c.name;
    EXPECT_FLOAT_EQ(counter.rate(), 60.0f);
    EXPECT_EQ(counter.frame_count(), 0u);
    // Construction leaves the last time at 0; Start is what takes the first reading.
    EXPECT_EQ(counter.last_time(), 0u);
  }
}

TEST_F(FakeClockTest, FallbackSourcesAreStickyAndUsed) {
  g_fake.counter_step = 0;  // a stuck counter sends the clock to the timer
  g_fake.timer_step_us = 1000;
  g_fake.file_time_step = 10000;
  { VCounter counter; }
  ASSERT_TRUE(ClockUsesMultimediaTimer());
  ASSERT_FALSE(ClockUsesSystemTime());
  g_fake.timer_us = 7777000;
  g_fake.timer_step_us = 0;
  // The timer is read in milliseconds and scaled back up: 7777 ms * 1000.
  EXPECT_EQ(GetMicroseconds(), 7777000u);

  // A later calibration that finds the counter fine does not go back.
  g_fake.counter_step = 1000000;
  // With the timer already selected, GetMicroseconds reads it during this calibration too. The
  // timer stands still while the wall clock moves 501 ms, which exceeds the limit and adds the
  // system time fallback.
  g_fake.timer_step_us = 0;  // but the timer is stuck now
  { VCounter counter; }
  EXPECT_TRUE(ClockUsesMultimediaTimer());
  // Both flags are now set, and GetMicroseconds tests the system time first, so that source wins.
  EXPECT_TRUE(ClockUsesSystemTime());
  // The large term is 134774 days, 1601 to 1970, in units of 100 ns. Dividing the sum by 10 gives
  // microseconds, so 12345670 becomes 1234567.
  g_fake.file_time = 116444736000000000ULL + 12345670;
  g_fake.file_time_step = 0;
  EXPECT_EQ(GetMicroseconds(), 11644473600000000ULL + 1234567);
}

// Without the restart the unsigned difference w1 - w0 would wrap to a huge value, end the loop at
// once and make both sources look far off.
TEST_F(FakeClockTest, CalibrationSurvivesTheWallClockGoingBack) {
  g_fake.counter_step = 1000000;
  g_fake.timer_step_us = 1000;
  g_fake.file_time = 200000000000000000ULL;
  g_fake.file_time_step = 10000;
  // Jump back an hour after a few reads: the measurement starts afresh.
  struct Jumping {
    static uint64_t Read() {
      static int reads = 0;
      // An hour is 3600 s * 10^7 units. The starting value is larger than that, so the subtraction
      // stays above zero.
      if (++reads == 10) g_fake.file_time -= 36000000000ULL;
      return FakeFileTime();
    }
  };
  const VClockSources sources = {FakeFrequency, FakeCounter, FakeTimer, Jumping::Read};
  // The clock keeps this pointer and does not copy the struct, so the local must stay alive until
  // TearDown installs the system sources.
  SetClockSourcesForTesting(&sources);
  VCounter counter;
  EXPECT_FALSE(ClockUsesMultimediaTimer());
  EXPECT_FALSE(ClockUsesSystemTime());
}

TEST_F(FakeClockTest, TickUpdatesTheRateOnlyAfterMoreThanASecond) {
  g_fake.counter_step = 1000000;
  g_fake.timer_step_us = 1000;
  g_fake.file_time_step = 10000;
  VCounter counter;
  // Matching steps let calibration keep the counter as the source. Freezing it afterwards means
  // Tick sees exactly the times set by the lambda below.
  g_fake.counter_step = 0;
  auto set_ms = [](int64_t ms) { g_fake.counter = ms * 1000000; };

  set_ms(10000);
  EXPECT_TRUE(counter.Start());
  EXPECT_EQ(counter.last_time(), 10000u);
  // Starts as true so that the first check proves Tick wrote false.
  bool updated = true;
  for (int i = 0; i < 120; ++i) {
    // The last pass has i = 119 and lands on 11000 ms. Tick requires more than lastTime + 1000, so
    // exactly one second is not yet an update.
    set_ms(10000 + (i * 1000) / 119);  // spread up to exactly +1000 ms
    ASSERT_TRUE(counter.Tick(&updated));
    ASSERT_FALSE(updated) << i;
  }
  EXPECT_EQ(counter.frame_count(), 120u);
  EXPECT_FLOAT_EQ(counter.rate(), 60.0f);
  set_ms(11001);
  EXPECT_TRUE(counter.Tick(&updated));
  EXPECT_TRUE(updated);
  // Tick counts the current frame before it tests the time, hence 121 frames over 1001 ms, about
  // 120.9 per second.
  EXPECT_FLOAT_EQ(counter.rate(), static_cast<float>(121 * 1000.0 / 1001));
  EXPECT_EQ(counter.last_time(), 11001u);
  EXPECT_EQ(counter.frame_count(), 0u);

  // Without the out argument, and Restart resets the rate.
  set_ms(13001);
  EXPECT_TRUE(counter.Tick());
  EXPECT_FLOAT_EQ(counter.rate(), 0.5f);  // one frame in 2000 ms
  set_ms(20000);
  EXPECT_TRUE(counter.Restart());
  EXPECT_EQ(counter.last_time(), 20000u);
  EXPECT_FLOAT_EQ(counter.rate(), 60.0f);
}

// Two millisecond readings enclose the microsecond one, so the values must come out in order
// whatever time passes between the calls.
TEST(Clock, MillisecondsAndMicrosecondsAgreeWithoutCounter) {
  SetClockSourcesForTesting(nullptr);
  for (int i = 0; i < 100; ++i) {
    const int64_t ms0 = GetMilliseconds();
    const uint64_t us = GetMicroseconds();
    const int64_t ms1 = GetMilliseconds();
    ASSERT_GT(us, 0u);
    ASSERT_LE(ms0, static_cast<int64_t>(us / 1000));
    ASSERT_LE(static_cast<int64_t>(us / 1000), ms1);
  }
  EXPECT_FALSE(ClockUsesMultimediaTimer());
  EXPECT_FALSE(ClockUsesSystemTime());
}

TEST(Clock, CalibrationOnTheSystemClocksKeepsTheCounter) {
  SetClockSourcesForTesting(nullptr);
  timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  VCounter counter;
  clock_gettime(CLOCK_REALTIME, &after);
  // The calibration waits for more than half a second of wall time.
  const int64_t waited_ns = (after.tv_sec - before.tv_sec) * 1000000000LL +
                            (after.tv_nsec - before.tv_nsec);
  // File times have millisecond resolution, so the loop ends at a difference of 501 ms or more;
  // asking for 500 leaves room for rounding.
  EXPECT_GE(waited_ns, 500000000LL);
  EXPECT_FALSE(ClockUsesMultimediaTimer());
  EXPECT_FALSE(ClockUsesSystemTime());
  EXPECT_TRUE(counter.Start());
  bool updated = true;
  EXPECT_TRUE(counter.Tick(&updated));
  EXPECT_FALSE(updated);
  EXPECT_EQ(counter.frame_count(), 1u);
}

TEST(Clock, ReadPerformanceCounterRestoresAffinity) {
  const std::vector<int> before = tgtest::ThreadProcessors();
  // Two empty lists would compare equal and hide a failed lookup, so both are required to hold
  // something.
  ASSERT_FALSE(before.empty());
  const int64_t a = ReadPerformanceCounter();
  const int64_t b = ReadPerformanceCounter();
  const std::vector<int> after = tgtest::ThreadProcessors();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(before, after);
  // Zero is the value returned on failure.
  EXPECT_GT(a, 0);
  EXPECT_LE(a, b);
}

TEST(Clock, Time64MatchesTheRuntimeClock) {
  const int64_t t0 = static_cast<int64_t>(std::time(nullptr));
  int64_t out = -1;
  const int64_t t = GetTime64(&out);
  const int64_t t1 = static_cast<int64_t>(std::time(nullptr));
  EXPECT_EQ(out, t);
  EXPECT_LE(t0, t);
  EXPECT_LE(t, t1);
  // Takes the default null argument, where nothing is stored through the pointer.
  EXPECT_GE(GetTime64(), t);
}

TEST(Clock, LocalDateTimeFillsOnlyTheGivenParts) {
  // Lies outside the range of months, days, hours, minutes and seconds, so a part that was written
  // shows up.
  const uint16_t kUntouched = 0xBEEF;
  uint16_t year = kUntouched, month = kUntouched, day = kUntouched,
           weekday = kUntouched, hour = kUntouched, minute = kUntouched,
           second = kUntouched;
  GetLocalDateTime(nullptr, nullptr, nullptr, nullptr, &hour, &minute, nullptr);
  EXPECT_LT(hour, 24);
  EXPECT_LT(minute, 60);
  EXPECT_EQ(year, kUntouched);
  EXPECT_EQ(month, kUntouched);
  EXPECT_EQ(day, kUntouched);
  EXPECT_EQ(weekday, kUntouched);
  EXPECT_EQ(second, kUntouched);

  // All parts agree with the runtime's local time taken in the same second.
  // The precise clock, not time(): glibc's time() reads the coarse clock,
  // which may still show the previous second for a few milliseconds.
  auto precise_now = [] {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  for (int attempt = 0; attempt < 5; ++attempt) {
    const time_t before = precise_now();
    GetLocalDateTime(&year, &month, &day, &weekday, &hour, &minute, &second);
    // The second changed during the call, so the parts may belong to either one; try again.
    if (precise_now() != before) continue;
    tm parts;
#ifdef _WIN32
    // The Windows function takes the result first and the time second, the reverse of the POSIX
    // one below.
    localtime_s(&parts, &before);
#else
    localtime_r(&before, &parts);
#endif
    // The runtime counts years from 1900 and months from 0.
    EXPECT_EQ(year, parts.tm_year + 1900);
    EXPECT_EQ(month, parts.tm_mon + 1);
    EXPECT_EQ(day, parts.tm_mday);
    EXPECT_EQ(weekday, parts.tm_wday);
    EXPECT_EQ(hour, parts.tm_hour);
    EXPECT_EQ(minute, parts.tm_min);
    EXPECT_EQ(second, parts.tm_sec);
    return;
  }
  FAIL() << "clock never stood still for a second";
}

TEST(Random, MinimalStandardGenerator) {
  SetRandomSeedForTesting(765983);
  // The product is 12873876281, already beyond 32 bits; less 5 * 2147483647 it leaves 2136458046.
  EXPECT_EQ(NextRandom(), static_cast<uint32_t>(765983ULL * 16807 % 2147483647));
  EXPECT_EQ(GetRandomSeed(), static_cast<uint32_t>(765983ULL * 16807 % 2147483647));
  // The published check of the generator: from seed 1 the 10000th value is 1043618065.
  SetRandomSeedForTesting(1);
  uint32_t v = 0;
  for (int i = 0; i < 10000; ++i) v = NextRandom();
  EXPECT_EQ(v, 1043618065u);
  // The product needs 64 bits.
  SetRandomSeedForTesting(2147483646);
  // The seed is the modulus minus 1, so the result is the modulus minus 16807, which is
  // 2147466840.
  EXPECT_EQ(NextRandom(), static_cast<uint32_t>(2147483646ULL * 16807 % 2147483647));
}

TEST(Random, InitRandomSeedsBothGeneratorsFromTheTime) {
  const int64_t t0 = static_cast<int64_t>(std::time(nullptr));
  EXPECT_TRUE(InitRandom());
  // Drawn straight after seeding, as any other draw in between would shift the sequence.
  const int first = std::rand();
  const int64_t t1 = static_cast<int64_t>(std::time(nullptr));
  const uint32_t seed = GetRandomSeed();
  bool matched = false;
  // The second may change around InitRandom, so each candidate is tried. The stored seed
  // identifies the one used, and reseeding with it must reproduce the first draw.
  for (int64_t t = t0; t <= t1; ++t) {
    if (seed != static_cast<uint32_t>(t) + 1) continue;
    std::srand(static_cast<unsigned>(t));
    matched = std::rand() == first;
  }
  EXPECT_TRUE(matched);
}

TEST(Random, RandomInRangeFollowsRand) {
  for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomInRange(5, 5), 5);
  struct Case {
    int32_t minimum;
    int32_t maximum;
  };
  // The full 32-bit range has a span of 2^32, which fits only because the arithmetic is done in 64
  // bits.
  const Case cases[] = {{-3, 7}, {0, 1}, {100, 40000}, {INT32_MIN, INT32_MAX}, {-10, -10}};
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed < 20; ++seed) {
      std::srand(seed);
      const int64_t r = std::rand();
      // Seeding again rewinds the runtime generator, so RandomInRange draws the same number as r.
      std::srand(seed);
      const int64_t span = static_cast<int64_t>(c.maximum) - c.minimum + 1;
      EXPECT_EQ(RandomInRange(c.minimum, c.maximum),
                static_cast<int32_t>(c.minimum + r % span));
    }
  }
}

}  // namespace
