// Process facts on Windows.
#include <windows.h>
#include <io.h>

#include <cstdio>

#include "sdk/platform/platform.h"

bool PlatIsTerminal(int fd) { return fd >= 0 && fd <= 2 && _isatty(fd) != 0; }

int PlatProcessorCount() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    int count = 0;
    for (DWORD_PTR m = process_mask; m != 0; m &= m - 1) ++count;
    if (count > 0) return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}
