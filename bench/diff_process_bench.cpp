// The whole `tollgrove-diff OLD NEW > /dev/null` process against the peer a
// user would run to see the same change, `tollgrove-dump --json` of each of
// the two files, on files that bench/make_region_file.py writes (8 points, 2
// marks and 3 music names a region; 100,000 regions are about 79 MB) and
// their copies with 1 % of the regions changed by
// bench/change_region_file.py (a value, a point moved or inserted, a mark
// moved, a region removed or added). Each iteration runs the two dumps and
// the diff in turn, so all three see the same machine, and reports:
//   ratio            the diff's time over the two dumps' time together
//   peak_over_files  the diff's peak resident memory over the two files' size
//   us_per_region    the diff's time per region, the same at every size when
//                    the time is linear (the 10,000 and 100,000 runs)
// and the time fitted against the region count (Complexity, O(N)).
//
// The programs are the ones built beside this benchmark; TOLLGROVE_DIFF=PATH
// and TOLLGROVE_DUMP=PATH time other builds. Pin the run to one processor as
// a user's shell would run it, e.g.
//   taskset -c 14 build-rel/bench/diff_process_bench
// bench-libs:
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/process_bench_util.h"

namespace {

#ifndef TOLLGROVE_DIFF_BINARY
#define TOLLGROVE_DIFF_BINARY "tollgrove-diff"
#endif
#ifndef TOLLGROVE_DUMP_BINARY
#define TOLLGROVE_DUMP_BINARY "tollgrove-dump"
#endif
#ifndef TOLLGROVE_SOURCE_DIR
#define TOLLGROVE_SOURCE_DIR "."
#endif

using process_bench::ProcessRun;
using process_bench::RunToNull;

std::string Binary(const char* variable, const char* built) {
  const char* chosen = std::getenv(variable);
  return chosen != nullptr && *chosen != '\0' ? chosen : built;
}

double FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : -1;
}

// The old and new file of `regions` regions, made once and removed at exit.
struct FilePair {
  std::string old_path;
  std::string new_path;
  double bytes = 0;  // both together
};

const FilePair& Files(int regions) {
  static std::map<int, FilePair> made;
  auto found = made.find(regions);
  if (found != made.end()) return found->second;
  FilePair pair;
  for (std::string* path : {&pair.old_path, &pair.new_path}) {
    std::string name = "/tmp/diff_process_bench_XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    *path = name;
  }
  static std::vector<std::string> to_remove;
  if (to_remove.empty()) {
    std::atexit([] {
      for (const std::string& p : to_remove) std::remove(p.c_str());
    });
  }
  to_remove.push_back(pair.old_path);
  to_remove.push_back(pair.new_path);
  const ProcessRun old_made = RunToNull({"python3", TOLLGROVE_SOURCE_DIR "/bench/make_region_file.py",
                                         pair.old_path, std::to_string(regions)});
  const ProcessRun new_made = RunToNull({"python3", TOLLGROVE_SOURCE_DIR "/bench/change_region_file.py",
                                         pair.old_path, pair.new_path, "100"});
  if (old_made.status != 0 || new_made.status != 0) std::abort();
  pair.bytes = FileSize(pair.old_path) + FileSize(pair.new_path);
  return made.emplace(regions, pair).first->second;
}

// The two dumps and the diff in turn; the time shown is the diff's.
void BM_DiffOverDumps(benchmark::State& state) {
  const int regions = static_cast<int>(state.range(0));
  const FilePair& files = Files(regions);
  const std::string dump = Binary("TOLLGROVE_DUMP", TOLLGROVE_DUMP_BINARY);
  const std::vector<std::string> diff = {Binary("TOLLGROVE_DIFF", TOLLGROVE_DIFF_BINARY),
                                         files.old_path, files.new_path};
  double dumps_total = 0, diff_total = 0, peak = 0;
  for (auto _ : state) {
    const ProcessRun dump_old = RunToNull({dump, "--json", files.old_path});
    const ProcessRun dump_new = RunToNull({dump, "--json", files.new_path});
    const ProcessRun ours = RunToNull(diff);
    if (dump_old.status != 0 || dump_new.status != 0 || ours.status != 1) {
      state.SkipWithError("a process failed (the diff must find the files different)");
      break;
    }
    dumps_total += dump_old.seconds + dump_new.seconds;
    diff_total += ours.seconds;
    peak = std::max(peak, ours.peak_bytes);
    state.SetIterationTime(ours.seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.SetComplexityN(regions);
  state.counters["dumps_ms"] = n > 0 ? dumps_total / n * 1e3 : 0;
  state.counters["ratio"] = dumps_total > 0 ? diff_total / dumps_total : 0;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["files_MB"] = files.bytes / 1e6;
  state.counters["peak_over_files"] = peak / files.bytes;
  state.counters["us_per_region"] = n > 0 ? diff_total / n / regions * 1e6 : 0;
}
BENCHMARK(BM_DiffOverDumps)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->MinTime(3)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
