// The microsecond clock with its calibrated source choice, the frame counter,
// calendar helpers and the two random generators.
#include "sdk/log/counter.h"

#include <cstdlib>
#include <ctime>

#include "sdk/platform/platform.h"

namespace {

// Local time as a file time (100 ns units since 1601), millisecond resolution,
// the way the local time converts to a file time on the original system.
uint64_t LocalFileTime() {
  PlatLocalTime t;
  PlatGetLocalTime(&t);
  // Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
  int64_t y = t.year - (t.month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (t.month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + t.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  // 134774 days from 1601-01-01 to 1970-01-01.
  const int64_t seconds =
      (days + 134774) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  return static_cast<uint64_t>((seconds * 1000 + t.milliseconds) * 10000);
}

const VClockSources kSystemSources = {
    PlatQueryPerformanceFrequency,
    PlatQueryPerformanceCounter,
    PlatTimeGetTime,
    LocalFileTime,
};

const VClockSources* g_sources = &kSystemSources;
bool g_frequency_pending = true;
int64_t g_counter_frequency = 0;
bool g_use_multimedia_timer = false;
bool g_use_system_time = false;

constexpr uint32_t kInitialSeed = 765983;
uint32_t g_random_seed = kInitialSeed;

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

uint64_t GetMicroseconds() {
  if (g_use_system_time) return g_sources->local_file_time() / 10;
  if (g_use_multimedia_timer) {
    return static_cast<uint64_t>(g_sources->multimedia_ms()) * 1000;
  }
  if (g_frequency_pending) {
    // A zero frequency would divide by zero below: treated as a failed query.
    if (!g_sources->query_frequency(&g_counter_frequency) || g_counter_frequency <= 0) {
      return 0;
    }
    g_frequency_pending = false;
  }
  int64_t counter;
  if (!g_sources->query_counter(&counter)) return 0;
  const int64_t f = g_counter_frequency;
  // Whole seconds first so the product cannot overflow.
  return static_cast<uint64_t>((counter / f) * 1000000 + ((counter % f) * 1000000) / f);
}

int64_t GetMilliseconds() { return static_cast<int64_t>(GetMicroseconds() / 1000); }

uint32_t GetMilliseconds32() {
  return static_cast<uint32_t>(GetMicroseconds() & 0xFFFFFFFFu) / 1000;
}

int64_t ReadPerformanceCounter() {
  // Pinned so the counter is read on one processor; the affinity is put back.
  PlatAffinity saved;
  const bool pinned = PlatPinThreadToOneProcessor(&saved);
  int64_t counter = 0;
  if (!PlatQueryPerformanceCounter(&counter)) counter = 0;
  if (pinned) PlatRestoreThreadAffinity(&saved);
  return counter;
}

int64_t GetTime64(int64_t* out) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (out != nullptr) *out = now;
  return now;
}

void GetLocalDateTime(uint16_t* year, uint16_t* month, uint16_t* day,
                      uint16_t* weekday, uint16_t* hour, uint16_t* minute,
                      uint16_t* second) {
  PlatLocalTime t;
  PlatGetLocalTime(&t);
  if (year != nullptr) *year = static_cast<uint16_t>(t.year);
  if (month != nullptr) *month = static_cast<uint16_t>(t.month);
  if (day != nullptr) *day = static_cast<uint16_t>(t.day);
  if (weekday != nullptr) *weekday = static_cast<uint16_t>(t.day_of_week);
  if (hour != nullptr) *hour = static_cast<uint16_t>(t.hour);
  if (minute != nullptr) *minute = static_cast<uint16_t>(t.minute);
  if (second != nullptr) *second = static_cast<uint16_t>(t.second);
}

VCounter::VCounter() : lastTime_(0), frameCount_(0), rate_(60.0f) {
  // Compare the clock and the multimedia timer against half a second of wall time.
  uint32_t t0 = g_sources->multimedia_ms();
  uint64_t c0 = GetMicroseconds() / 1000;
  uint64_t w0 = g_sources->local_file_time();
  uint32_t t1;
  uint64_t c1;
  uint64_t w1;
  for (;;) {
    t1 = g_sources->multimedia_ms();
    c1 = GetMicroseconds() / 1000;
    w1 = g_sources->local_file_time();
    if (w1 < w0) {
      // The wall clock was set back (or left summer time): measure afresh
      // rather than wait for the lost time to come round again.
      t0 = t1;
      c0 = c1;
      w0 = w1;
      continue;
    }
    if (w1 - w0 > 5000000) break;
  }
  const int64_t wall_ms = static_cast<int64_t>((w1 - w0) / 10000);
  const int64_t clock_ms = static_cast<int64_t>(c1 - c0);
  const int64_t timer_ms = static_cast<int64_t>(static_cast<uint32_t>(t1 - t0));
  if (Abs64(clock_ms - wall_ms) > 200) g_use_multimedia_timer = true;
  if (Abs64(timer_ms - wall_ms) > 200) g_use_system_time = true;
}

VCounter::~VCounter() {}

bool VCounter::Start() {
  lastTime_ = static_cast<uint32_t>(GetMilliseconds());
  rate_ = 60.0f;
  frameCount_ = 0;
  return true;
}

bool VCounter::Restart() { return Start(); }

bool VCounter::Tick(bool* updated) {
  const uint32_t now = static_cast<uint32_t>(GetMilliseconds());
  ++frameCount_;
  if (now > lastTime_ + 1000u) {
    rate_ = static_cast<float>(frameCount_ * 1000.0 / (now - lastTime_));
    lastTime_ = now;
    frameCount_ = 0;
    if (updated != nullptr) *updated = true;
  } else if (updated != nullptr) {
    *updated = false;
  }
  return true;
}

bool InitRandom() {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  g_random_seed = static_cast<uint32_t>(now) + 1;
  std::srand(static_cast<unsigned>(now));
  return true;
}

uint32_t NextRandom() {
  g_random_seed =
      static_cast<uint32_t>(static_cast<uint64_t>(g_random_seed) * 16807u % 2147483647u);
  return g_random_seed;
}

int32_t RandomInRange(int32_t minimum, int32_t maximum) {
  // In 64 bits: the span of the whole 32-bit range would overflow 32 bits.
  const int64_t span = static_cast<int64_t>(maximum) - minimum + 1;
  if (span <= 0) return minimum;  // maximum < minimum: no range to draw from
  return static_cast<int32_t>(minimum + std::rand() % span);
}

void SetClockSourcesForTesting(const VClockSources* sources) {
  g_sources = sources != nullptr ? sources : &kSystemSources;
  g_frequency_pending = true;
  g_counter_frequency = 0;
  g_use_multimedia_timer = false;
  g_use_system_time = false;
}

bool ClockUsesMultimediaTimer() { return g_use_multimedia_timer; }
bool ClockUsesSystemTime() { return g_use_system_time; }
uint32_t GetRandomSeed() { return g_random_seed; }
void SetRandomSeedForTesting(uint32_t seed) { g_random_seed = seed; }
