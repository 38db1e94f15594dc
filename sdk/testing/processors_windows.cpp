#include <windows.h>

#include "sdk/testing/processors.h"

namespace tgtest {

std::vector<int> ThreadProcessors() {
  std::vector<int> cpus;
  // Windows answers a thread's mask only when it is set: set the process's,
  // which gives the previous one, and put that back at once.
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return cpus;
  const DWORD_PTR mask = SetThreadAffinityMask(GetCurrentThread(), process);
  if (mask == 0) return cpus;
  SetThreadAffinityMask(GetCurrentThread(), mask);
  for (int cpu = 0; cpu < static_cast<int>(sizeof(mask) * 8); ++cpu) {
    if ((mask >> cpu) & 1) cpus.push_back(cpu);
  }
  return cpus;
}

}  // namespace tgtest
