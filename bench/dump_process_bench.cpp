// The whole `tollgrove-dump --json FILE > /dev/null` process against the
// peer a user would run to turn the same file into UTF-8 text, one
// `iconv -f UTF-16LE -t UTF-8 FILE > /dev/null` pass, on the file that
// bench/make_region_file.py writes (100,000 regions, about 79 MB). Each
// process is started, waited for and timed on the wall clock from start to
// end; its peak resident memory comes from the system's accounting of the
// child (wait4). BM_DumpOverIconv runs the two in turn, so both see the
// same machine, and reports the ratio of their times and the dump's peak
// memory over the file size.
//
// The dump is the one built beside this benchmark; TOLLGROVE_DUMP=PATH times
// another build (the one before a change, say) in the same way. Pin the run
// to one processor as a user's shell would run it, e.g.
//   taskset -c 14 build-rel/bench/dump_process_bench
//
// BM_WriteJsonOnly is the dump's own share inside the process: the JSON of
// the same set, loaded once, written to /dev/null.
// bench-libs: tollgrove_region tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/process_bench_util.h"
#include "region/json_format.h"
#include "region/output_sink.h"
#include "region/precinct.h"
#include "region/region_fields.h"

namespace {

#ifndef TOLLGROVE_DUMP_BINARY
#define TOLLGROVE_DUMP_BINARY "tollgrove-dump"
#endif
#ifndef TOLLGROVE_SOURCE_DIR
#define TOLLGROVE_SOURCE_DIR "."
#endif

using process_bench::ProcessRun;
using process_bench::RunToNull;

// The generated region file, made once and removed at exit.
const std::string& RegionFile(double* bytes) {
  static std::string path;
  static double size = 0;
  if (path.empty()) {
    std::string made = "/tmp/dump_process_bench_XXXXXX";
    const int fd = mkstemp(made.data());
    if (fd < 0) std::abort();
    close(fd);
    path = made;
    std::atexit([] { std::remove(path.c_str()); });
    const ProcessRun gen =
        RunToNull({"python3", TOLLGROVE_SOURCE_DIR "/bench/make_region_file.py", path});
    struct stat info {};
    if (!gen.ok() || stat(path.c_str(), &info) != 0) std::abort();
    size = static_cast<double>(info.st_size);
  }
  *bytes = size;
  return path;
}

std::string DumpBinary() {
  const char* chosen = std::getenv("TOLLGROVE_DUMP");
  return chosen != nullptr && *chosen != '\0' ? chosen : TOLLGROVE_DUMP_BINARY;
}

std::vector<std::string> IconvCommand(const std::string& file) {
  return {"iconv", "-f", "UTF-16LE", "-t", "UTF-8", file};
}

std::vector<std::string> DumpCommand(const std::string& file) {
  return {DumpBinary(), "--json", file};
}

// The fastest of the repetitions: on a shared machine the least disturbed.
using process_bench::Fastest;

// One process per iteration, timed by hand.
void TimeProcess(benchmark::State& state, bool dump) {
  double bytes = 0;
  const std::string& file = RegionFile(&bytes);
  const std::vector<std::string> command = dump ? DumpCommand(file) : IconvCommand(file);
  double peak = 0;
  for (auto _ : state) {
    const ProcessRun run = RunToNull(command);
    if (!run.ok()) {
      state.SkipWithError("the process failed");
      break;
    }
    state.SetIterationTime(run.seconds);
    if (run.peak_bytes > peak) peak = run.peak_bytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_over_file"] = peak / bytes;
}

void BM_IconvPass(benchmark::State& state) { TimeProcess(state, false); }
BENCHMARK(BM_IconvPass)
    ->UseManualTime()
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);

void BM_DumpJsonProcess(benchmark::State& state) { TimeProcess(state, true); }
BENCHMARK(BM_DumpJsonProcess)
    ->UseManualTime()
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);

// iconv and the dump in turn; the time shown is the dump's.
void BM_DumpOverIconv(benchmark::State& state) {
  double bytes = 0;
  const std::string& file = RegionFile(&bytes);
  const std::vector<std::string> iconv = IconvCommand(file);
  const std::vector<std::string> dump = DumpCommand(file);
  double iconv_total = 0, dump_total = 0, peak = 0;
  for (auto _ : state) {
    const ProcessRun peer = RunToNull(iconv);
    const ProcessRun ours = RunToNull(dump);
    if (!peer.ok() || !ours.ok()) {
      state.SkipWithError("a process failed");
      break;
    }
    iconv_total += peer.seconds;
    dump_total += ours.seconds;
    if (ours.peak_bytes > peak) peak = ours.peak_bytes;
    state.SetIterationTime(ours.seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["iconv_ms"] = n > 0 ? iconv_total / n * 1e3 : 0;
  state.counters["ratio"] = iconv_total > 0 ? dump_total / iconv_total : 0;
  state.counters["peak_over_file"] = peak / bytes;
}
BENCHMARK(BM_DumpOverIconv)
    ->UseManualTime()
    ->MinTime(5)
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);

void BM_WriteJsonOnly(benchmark::State& state) {
  double bytes = 0;
  const std::string& file = RegionFile(&bytes);
  static Precinct* const set = new Precinct;  // kept: freeing it is not timed here
  if (set->regions.size() == 0 && !set->Load(file.c_str())) {
    state.SkipWithError("load failed");
    return;
  }
  FILE* null = std::fopen("/dev/null", "wb");
  if (null == nullptr) {
    state.SkipWithError("no /dev/null");
    return;
  }
  SetInfo info;
  info.complete = true;
  for (auto _ : state) {
    OutputSink sink(null);
    WriteJson(*set, info, sink);
    if (!sink.Finish()) state.SkipWithError("write failed");
  }
  std::fclose(null);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteJsonOnly)->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
