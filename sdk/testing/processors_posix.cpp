/*
 * Asks the kernel for the calling thread's affinity mask (pid 0) and lists its set bits, lowest
 * first.
 */
#include <sched.h>

#include "sdk/testing/processors.h"

namespace tgtest {

std::vector<int> ThreadProcessors() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

}  // namespace tgtest
