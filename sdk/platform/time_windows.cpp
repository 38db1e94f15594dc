// Time on Windows: the performance counter (in nanoseconds, and in
// milliseconds for the tick count and the multimedia timer), the system file
// time and the local time; thread affinity by mask.
#include <windows.h>

#include <cstring>

#include "sdk/platform/platform.h"

namespace {

struct SavedMask {
  DWORD_PTR mask;
};
static_assert(sizeof(SavedMask) <= sizeof(PlatAffinity::storage), "affinity storage too small");

// The performance counter in nanoseconds, rounded like the runtime's
// monotonic clock, which stands on the same counter.
bool CounterNanoseconds(int64_t* ns) {
  LARGE_INTEGER value;
  LARGE_INTEGER frequency;
  if (!QueryPerformanceCounter(&value) || !QueryPerformanceFrequency(&frequency) ||
      frequency.QuadPart <= 0) {
    return false;
  }
  const int64_t f = frequency.QuadPart;
  const int64_t seconds = value.QuadPart / f;
  const int64_t nanoseconds = ((value.QuadPart % f) * 1000000000 + (f >> 1)) / f;
  *ns = seconds * 1000000000 + nanoseconds;
  return true;
}

// Milliseconds of the performance counter: like GetTickCount and timeGetTime
// counted from boot, but in 1 ms steps instead of 10-16 ms, and the same
// clock the performance counter reads, as on POSIX. Truncation to 32 bits
// gives the wrap-around.
uint32_t CounterMilliseconds() {
  int64_t ns = 0;
  if (!CounterNanoseconds(&ns)) return GetTickCount();
  return static_cast<uint32_t>(static_cast<uint64_t>(ns / 1000000));
}

}  // namespace

uint32_t PlatGetTickCount() { return CounterMilliseconds(); }

// The counter is given in nanoseconds (frequency 10^9) as on POSIX, so
// figures derived from it read alike in both builds.
bool PlatQueryPerformanceCounter(int64_t* count) {
  return count != nullptr && CounterNanoseconds(count);
}

bool PlatQueryPerformanceFrequency(int64_t* frequency) {
  if (frequency == nullptr) return false;
  *frequency = 1000000000;
  return true;
}

uint32_t PlatTimeGetTime() { return CounterMilliseconds(); }

uint64_t PlatGetSystemTimeAsFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void PlatGetLocalTime(PlatLocalTime* out) {
  if (out == nullptr) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  out->year = st.wYear;
  out->month = st.wMonth;
  out->day_of_week = st.wDayOfWeek;
  out->day = st.wDay;
  out->hour = st.wHour;
  out->minute = st.wMinute;
  out->second = st.wSecond;
  out->milliseconds = st.wMilliseconds;
}

bool PlatPinThreadToOneProcessor(PlatAffinity* saved) {
  if (saved == nullptr) return false;
  saved->valid = false;
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) ||
      process_mask == 0) {
    return false;
  }
  // Prefer the processor the thread is on now, so the pin costs no migration.
  DWORD_PTR one = 0;
  const DWORD cpu = GetCurrentProcessorNumber();
  if (cpu < sizeof(DWORD_PTR) * 8 && (process_mask & (static_cast<DWORD_PTR>(1) << cpu)) != 0) {
    one = static_cast<DWORD_PTR>(1) << cpu;
  } else {
    one = process_mask & (~process_mask + 1);  // the lowest processor allowed
  }
  // The call answers the previous mask of the thread.
  const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), one);
  if (previous == 0) return false;
  SavedMask m{previous};
  std::memcpy(saved->storage, &m, sizeof(m));
  saved->valid = true;
  return true;
}

void PlatRestoreThreadAffinity(const PlatAffinity* saved) {
  if (saved == nullptr || !saved->valid) return;
  SavedMask m;
  std::memcpy(&m, saved->storage, sizeof(m));
  SetThreadAffinityMask(GetCurrentThread(), m.mask);
}
