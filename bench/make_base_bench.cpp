// The whole `tollgrove-make --base ORIGINAL.clt EDITED.json OUT.clt` process
// against the peer, one `cp ORIGINAL.clt COPY.clt` of the same file, on the
// file bench/make_region_file.py writes (100,000 regions, about 79 MB) with
// one region's priority changed in its dump. Each process is started, waited
// for and timed on the wall clock from start to end (as
// bench/dump_process_bench.cpp does); BM_MakeBaseOverCp runs the two in
// turn, so both see the same machine, and reports the ratio of their times.
//
// The tools are the ones built beside this benchmark; TOLLGROVE_MAKE=PATH
// times another build. Run it as
//   build/bench/make_base_bench --benchmark_min_time=5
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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/process_bench_util.h"

namespace {

#ifndef TOLLGROVE_MAKE_BINARY
#define TOLLGROVE_MAKE_BINARY "tollgrove-make"
#endif
#ifndef TOLLGROVE_DUMP_BINARY
#define TOLLGROVE_DUMP_BINARY "tollgrove-dump"
#endif
#ifndef TOLLGROVE_SOURCE_DIR
#define TOLLGROVE_SOURCE_DIR "."
#endif

using process_bench::ProcessRun;

// Runs argv with standard output to `out` (/dev/null when empty).
ProcessRun Run(const std::vector<std::string>& argv, const std::string& out = "") {
  return process_bench::RunTo(argv, out);
}

std::string MakeBinary() {
  const char* chosen = std::getenv("TOLLGROVE_MAKE");
  return chosen != nullptr && *chosen != '\0' ? chosen : TOLLGROVE_MAKE_BINARY;
}

// The files of the run, made once in a folder removed at exit: the original,
// its dump with region 50,000's priority changed, and the two outputs.
struct Files {
  std::string dir, original, edited, out, copy;
  double bytes = 0;
};

const Files& TheFiles() {
  static Files files;
  if (!files.dir.empty()) return files;
  char dir[] = "/tmp/make_base_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  files.dir = dir;
  files.original = files.dir + "/precinct.clt";
  files.edited = files.dir + "/edited.json";
  files.out = files.dir + "/out.clt";
  files.copy = files.dir + "/copy.clt";
  std::atexit([] {
    for (const std::string* p : {&files.original, &files.edited, &files.out, &files.copy}) std::remove(p->c_str());
    rmdir(files.dir.c_str());
  });
  const std::string json = files.dir + "/dump.json";
  if (!Run({"python3", TOLLGROVE_SOURCE_DIR "/bench/make_region_file.py", files.original}).ok() ||
      !Run({TOLLGROVE_DUMP_BINARY, "--json", files.original}, json).ok()) {
    std::abort();
  }
  std::ifstream in(json, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(json.c_str());
  const std::string from = "\"number\":50000,\"priority\":";
  const size_t at = text.find(from);
  if (at == std::string::npos) std::abort();
  text.insert(at + from.size(), "1");  // 3 becomes 13
  std::ofstream(files.edited, std::ios::binary) << text;
  struct stat info {};
  if (stat(files.original.c_str(), &info) != 0) std::abort();
  files.bytes = static_cast<double>(info.st_size);
  return files;
}

std::vector<std::string> MakeCommand(const Files& f) {
  return {MakeBinary(), "--base", f.original, f.edited, f.out};
}
std::vector<std::string> CpCommand(const Files& f) { return {"cp", f.original, f.copy}; }

using process_bench::Fastest;

void TimeProcess(benchmark::State& state, bool make) {
  const Files& f = TheFiles();
  const std::vector<std::string> command = make ? MakeCommand(f) : CpCommand(f);
  double peak = 0;
  for (auto _ : state) {
    const ProcessRun run = Run(command);
    if (!run.ok()) {
      state.SkipWithError("the process failed");
      break;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes));
  state.counters["peak_over_file"] = peak / f.bytes;
}

void BM_CpPass(benchmark::State& state) { TimeProcess(state, false); }
BENCHMARK(BM_CpPass)->UseManualTime()->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond);

void BM_MakeBaseProcess(benchmark::State& state) { TimeProcess(state, true); }
BENCHMARK(BM_MakeBaseProcess)->UseManualTime()->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond);

// cp and make --base in turn; the time shown is make's.
void BM_MakeBaseOverCp(benchmark::State& state) {
  const Files& f = TheFiles();
  const std::vector<std::string> cp = CpCommand(f);
  const std::vector<std::string> make = MakeCommand(f);
  double cp_total = 0, make_total = 0;
  for (auto _ : state) {
    const ProcessRun peer = Run(cp);
    const ProcessRun ours = Run(make);
    if (!peer.ok() || !ours.ok()) {
      state.SkipWithError("a process failed");
      break;
    }
    cp_total += peer.seconds;
    make_total += ours.seconds;
    state.SetIterationTime(ours.seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cp_ms"] = n > 0 ? cp_total / n * 1e3 : 0;
  state.counters["ratio"] = cp_total > 0 ? make_total / cp_total : 0;
}
BENCHMARK(BM_MakeBaseOverCp)
    ->UseManualTime()
    ->MinTime(5)
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
