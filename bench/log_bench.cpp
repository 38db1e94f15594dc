// LogPrintf of a short line against what a program would write by hand: a
// time-stamped fprintf with a flush per line (the same durability), and a
// bare fprintf without either (a floor, not a fair peer).
// bench-libs: tollgrove_log tollgrove_memory tollgrove_platform
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sdk/log/vlog.h"

namespace {

std::string TempFolder() {
  char templ[] = "/tmp/log_bench_XXXXXX";
  if (mkdtemp(templ) == nullptr) abort();
  return templ;
}

void BM_LogPrintf(benchmark::State& state) {
  const std::string dir = TempFolder();
  SetLogDir(dir.c_str());
  VLog log;
  log.Create("bench.log", "Benchmark", false);
  int i = 0;
  for (auto _ : state) {
    LogPrintf(&log, "frame %d took %f ms", i++, 1.5);
  }
  log.Close();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogPrintf);

void BM_FprintfStampedFlushed(benchmark::State& state) {
  const std::string dir = TempFolder();
  FILE* f = std::fopen((dir + "/bench.log").c_str(), "w");
  int i = 0;
  for (auto _ : state) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts;
    localtime_r(&ts.tv_sec, &parts);
    std::fprintf(f, "[%02d:%02d:%02d.%03d] frame %d took %f ms\n", parts.tm_hour,
                 parts.tm_min, parts.tm_sec, static_cast<int>(ts.tv_nsec / 1000000), i++, 1.5);
    std::fflush(f);
  }
  std::fclose(f);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FprintfStampedFlushed);

void BM_FprintfBare(benchmark::State& state) {
  const std::string dir = TempFolder();
  FILE* f = std::fopen((dir + "/bench.log").c_str(), "w");
  int i = 0;
  for (auto _ : state) {
    std::fprintf(f, "frame %d took %f ms\n", i++, 1.5);
  }
  std::fclose(f);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FprintfBare);

}  // namespace

BENCHMARK_MAIN();
