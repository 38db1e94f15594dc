// Whole-process timing for the benchmarks that run our programs as a user
// would: start, wait, wall time and the peak resident memory the system
// accounts to the child (wait4). POSIX only, as the benchmarks are.
#ifndef TOLLGROVE_BENCH_PROCESS_BENCH_UTIL_H_
#define TOLLGROVE_BENCH_PROCESS_BENCH_UTIL_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace process_bench {

struct ProcessRun {
  bool started = false;   // started and waited for
  int status = -1;        // its exit status (-1 when it did not exit)
  double seconds = 0;     // wall time from start to end
  double peak_bytes = 0;  // peak resident memory of the process

  // Whether it started and exited with status 0.
  bool ok() const { return started && status == 0; }
};

// Runs argv (argv[0] looked up in PATH) with standard output written to the
// file `out` (made or emptied), or on /dev/null when `out` is empty.
inline ProcessRun RunTo(const std::vector<std::string>& argv, const std::string& out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  const auto end = std::chrono::steady_clock::now();
  run.started = true;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.seconds = std::chrono::duration<double>(end - start).count();
  run.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;  // kilobytes on Linux
  return run;
}

// The fastest of a benchmark's repetitions: the statistic that least depends
// on what else the machine does.
inline double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Runs argv with standard output on /dev/null.
inline ProcessRun RunToNull(const std::vector<std::string>& argv) { return RunTo(argv, ""); }

}  // namespace process_bench

#endif  // TOLLGROVE_BENCH_PROCESS_BENCH_UTIL_H_
