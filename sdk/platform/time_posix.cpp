// Time on POSIX: the monotonic clock stands for the tick count, the
// multimedia timer and the performance counter (nanoseconds, frequency 10^9);
// the real-time clock for the system time and the local time.
#include <sched.h>
#include <time.h>

#include <cstring>

#include "sdk/platform/platform.h"

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t kFileTimeEpochOffset = 11644473600ull;

int64_t MonotonicNanoseconds() {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

uint32_t MonotonicMilliseconds() {
  // Truncation to 32 bits gives the Win32 wrap-around.
  return static_cast<uint32_t>(
      static_cast<uint64_t>(MonotonicNanoseconds() / 1000000));
}

static_assert(sizeof(cpu_set_t) <= sizeof(PlatAffinity::storage),
              "affinity storage too small");

}  // namespace

uint32_t PlatGetTickCount() { return MonotonicMilliseconds(); }

bool PlatQueryPerformanceCounter(int64_t* count) {
  timespec ts;
  if (count == nullptr || clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  *count = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return true;
}

bool PlatQueryPerformanceFrequency(int64_t* frequency) {
  if (frequency == nullptr) return false;
  *frequency = 1000000000;
  return true;
}

uint32_t PlatTimeGetTime() { return MonotonicMilliseconds(); }

uint64_t PlatGetSystemTimeAsFileTime() {
  timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return (static_cast<uint64_t>(ts.tv_sec) + kFileTimeEpochOffset) * 10000000u +
         static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

void PlatGetLocalTime(PlatLocalTime* out) {
  if (out == nullptr) return;
  timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    ts.tv_sec = 0;
    ts.tv_nsec = 0;
  }
  time_t seconds = ts.tv_sec;
  tm parts;
  if (localtime_r(&seconds, &parts) == nullptr) {
    std::memset(&parts, 0, sizeof(parts));
    parts.tm_year = 70;
    parts.tm_mday = 1;
    parts.tm_wday = 4;
  }
  out->year = parts.tm_year + 1900;
  out->month = parts.tm_mon + 1;
  out->day_of_week = parts.tm_wday;
  out->day = parts.tm_mday;
  out->hour = parts.tm_hour;
  out->minute = parts.tm_min;
  // A leap second (60) is shown as 59 like the Win32 clock would.
  out->second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  out->milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
}

bool PlatPinThreadToOneProcessor(PlatAffinity* saved) {
  if (saved == nullptr) return false;
  saved->valid = false;
  cpu_set_t current;
  CPU_ZERO(&current);
  if (sched_getaffinity(0, sizeof(current), &current) != 0) return false;
  // Prefer the processor the thread is on now, so the pin costs no migration.
  int cpu = sched_getcpu();
  if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &current)) {
    cpu = -1;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &current)) {
        cpu = i;
        break;
      }
    }
    if (cpu < 0) return false;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof(one), &one) != 0) return false;
  std::memcpy(saved->storage, &current, sizeof(current));
  saved->valid = true;
  return true;
}

void PlatRestoreThreadAffinity(const PlatAffinity* saved) {
  if (saved == nullptr || !saved->valid) return;
  cpu_set_t previous;
  std::memcpy(&previous, saved->storage, sizeof(previous));
  sched_setaffinity(0, sizeof(previous), &previous);
}
