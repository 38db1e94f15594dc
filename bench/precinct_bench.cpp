// Precinct::Load of a generated file with 100,000 regions, against
// tokenising the same file with VWScriptFile alone (the reader's share).
// bench-libs: tollgrove_precinct tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "app/precinct.h"
#include "sdk/script/wscript_file.h"

namespace {

const int kRegions = 100000;

const std::string& BenchFile(size_t* bytes) {
  static std::string path;
  static size_t size = 0;
  if (path.empty()) {
    std::u16string text = u"\uFEFFversion 7\r\n3\r\n";
    char line[512];
    for (int i = 0; i < kRegions; ++i) {
      std::snprintf(line, sizeof(line),
                    "(Region %d)\r\n%d 4 1 5 0 2 30 1 1 0 1\r\n%d.5 20.25 -40.0\r\n"
                    "0 0 0\r\n200.5 0 0\r\n200 0 200.75\r\n0 0 200\r\n"
                    "(Old Well) 50 10 60\r\ngate_theme.mp3\r\nday_a.mp3, day_b.mp3\r\n"
                    "gate_night.mp3\r\n",
                    i, i, i);
      for (const char* p = line; *p; ++p) text += static_cast<char16_t>(*p);
    }
    char tmpl[] = "/tmp/precinct_bench_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    path = tmpl;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 2, text.size(), f);
    std::fclose(f);
    size = text.size() * 2;
    std::atexit([] { std::remove(path.c_str()); });
  }
  *bytes = size;
  return path;
}

void BM_TokeniseOnly(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BenchFile(&bytes);
  for (auto _ : state) {
    VWScriptFile script;
    if (!script.Open(path.c_str())) state.SkipWithError("open failed");
    size_t tokens = 0;
    while (script.ReadToken(true)) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_TokeniseOnly)->Unit(benchmark::kMillisecond);

void BM_PrecinctLoad(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BenchFile(&bytes);
  for (auto _ : state) {
    Precinct* set = new (std::nothrow) Precinct;
    if (set == nullptr || !set->Load(path.c_str()) || set->regions.size() != kRegions) {
      state.SkipWithError("load failed");
    }
    delete set;  // part of the cost: the viewer destroys a set on every open
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["regions"] = kRegions;
}
BENCHMARK(BM_PrecinctLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
