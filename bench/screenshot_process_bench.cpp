// The whole `tollgrove --screenshot OUT.png FILE` process (offscreen: the
// window with the file opened, region 0 shown and fitted, written to a PNG)
// on the map sets of bench/map_sets.h, against the peer a user would run on
// the same file in the same run:
//   - each 100,000-region set (compact, overlapping, spanning the world)
//     against one `iconv -f UTF-16LE -t UTF-8 FILE > /dev/null` pass;
//   - the region of 1,000,000 points against `tollgrove-dump --json FILE`;
//   - the region of 100,000 self-crossing points under an address-space
//     limit of 350 MB (as `ulimit -v` sets it), which must still draw.
// Each process is started, waited for and timed on the wall clock; its peak
// resident memory comes from the system's accounting of the child (wait4).
// The counters give the ratio of the times (`ratio`) and the screenshot's
// peak memory over the file size (`peak_over_file`).
//
// Pin the run to one processor as a user's shell would run it, e.g.
//   taskset -c 14 build/bench/screenshot_process_bench
// bench-libs: tollgrove_viewer_lib
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/map_sets.h"
#include "bench/process_bench_util.h"

namespace {

#ifndef TOLLGROVE_VIEWER_BINARY
#define TOLLGROVE_VIEWER_BINARY "tollgrove"
#endif
#ifndef TOLLGROVE_DUMP_BINARY
#define TOLLGROVE_DUMP_BINARY "tollgrove-dump"
#endif

using map_sets::Kind;

struct ProcessRun {
  bool ok = false;
  double seconds = 0;
  double peak_bytes = 0;
};

// Runs argv (argv[0] looked up in PATH) with standard output on /dev/null,
// under an address-space limit of `limit` bytes when it is not 0.
ProcessRun Run(const std::vector<std::string>& argv, rlim_t limit = 0) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    if (limit != 0) {
      struct rlimit r {limit, limit};
      setrlimit(RLIMIT_AS, &r);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;  // kilobytes on Linux
  return run;
}

double FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0;
}

std::vector<std::string> Screenshot(const std::string& file) {
  return {TOLLGROVE_VIEWER_BINARY, "--screenshot", "/tmp/screenshot_process_bench.png", file};
}

// The screenshot and its peer in turn; the time shown is the screenshot's.
void ScreenshotOver(benchmark::State& state, Kind kind, const std::vector<std::string>& peer, rlim_t limit) {
  const std::string& file = map_sets::File(kind);
  const double bytes = FileSize(file);
  double peer_total = 0, ours_total = 0, peak = 0;
  for (auto _ : state) {
    const ProcessRun theirs = Run(peer);
    const ProcessRun ours = Run(Screenshot(file), limit);
    if (!theirs.ok || !ours.ok) {
      state.SkipWithError(ours.ok ? "the peer failed" : "the screenshot failed");
      break;
    }
    peer_total += theirs.seconds;
    ours_total += ours.seconds;
    peak = std::max(peak, ours.peak_bytes);
    state.SetIterationTime(ours.seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["peer_ms"] = n > 0 ? peer_total / n * 1e3 : 0;
  state.counters["ratio"] = peer_total > 0 ? ours_total / peer_total : 0;
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_over_file"] = bytes > 0 ? peak / bytes : 0;
  state.SetLabel(map_sets::Name(kind));
}

using process_bench::Fastest;

void BM_ScreenshotOverIconv(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  ScreenshotOver(state, kind, {"iconv", "-f", "UTF-16LE", "-t", "UTF-8", map_sets::File(kind)}, 0);
}
BENCHMARK(BM_ScreenshotOverIconv)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(5)
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);

void BM_ScreenshotOverDump(benchmark::State& state) {
  ScreenshotOver(state, Kind::kMillion, {TOLLGROVE_DUMP_BINARY, "--json", map_sets::File(Kind::kMillion)}, 0);
}
BENCHMARK(BM_ScreenshotOverDump)
    ->UseManualTime()
    ->Iterations(5)
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);

// The self-crossing region under `ulimit -v 350000` (kilobytes).
void BM_ScreenshotSelfCrossingUnderLimit(benchmark::State& state) {
  const rlim_t limit = rlim_t{350} * 1000 * 1024;
  ScreenshotOver(state, Kind::kCrossing,
                 {"iconv", "-f", "UTF-16LE", "-t", "UTF-8", map_sets::File(Kind::kCrossing)}, limit);
}
BENCHMARK(BM_ScreenshotSelfCrossingUnderLimit)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
