// Process facts on POSIX systems.
#include <sched.h>
#include <unistd.h>

#include "sdk/platform/platform.h"

bool PlatIsTerminal(int fd) { return fd >= 0 && fd <= 2 && isatty(fd) == 1; }

int PlatProcessorCount() {
#ifdef __linux__
  // The affinity, not the machine: "taskset -c 0-3" means four.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}
