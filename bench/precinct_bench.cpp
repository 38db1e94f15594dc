// Precinct::Load of a generated file with 100,000 regions, against
// tokenising the same file with VWScriptFile alone (the reader's share).
// bench-libs: tollgrove_precinct tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <string>

#include <benchmark/benchmark.h>

#include "app/precinct.h"
#include "bench/region_file_util.h"
#include "sdk/script/wscript_file.h"

namespace {

const int kRegions = 100000;

const std::string& BenchFile(size_t* bytes) {
  static std::string path;
  static size_t size = 0;
  if (path.empty()) {
    std::u16string text = region_bench::MakeRegionText(
        u"\uFEFFversion 7\r\n3\r\n", region_bench::RegionStyle::kPlain, kRegions, 0);
    path = region_bench::WriteTempUtf16File("precinct_bench", text);
    size = text.size() * 2;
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
