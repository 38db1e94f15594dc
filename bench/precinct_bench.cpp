// Precinct::Load of a generated file with 100,000 regions, against
// tokenising the same file with VWScriptFile alone (the reader's share).
// Two shapes: the small records below (about 36 MB), and the records of
// bench/make_region_file.py (8 points, 2 marks, 5 music tokens; about 79 MB),
// the file the whole-process dump measurements use, also loaded from memory. The tokenising baseline
// opens the file the same way Load does (the same reader, one file image,
// the image's block taken over) and reads every token once.
// bench-libs: tollgrove_region tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstdint>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "region/precinct.h"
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

// The shape of bench/make_region_file.py: same lines, same number forms
// (the point values come from a fixed generator of our own, not Python's).
const std::string& BigBenchFile(size_t* bytes) {
  static std::string path;
  static size_t size = 0;
  if (path.empty()) {
    const std::u16string wide = region_bench::BenchmarkRegionText(kRegions);
    path = region_bench::WriteTempUtf16File("precinct_bench_big", wide);
    size = wide.size() * 2;
  }
  *bytes = size;
  return path;
}

void TokeniseOnly(benchmark::State& state, const std::string& path, size_t bytes) {
  for (auto _ : state) {
    VWScriptFile script;
    if (!script.Open(path.c_str())) state.SkipWithError("open failed");
    size_t tokens = 0;
    while (script.ReadToken(true)) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Load alone, or (with_free) the load and the destruction of the set, which
// the viewer pays on every open that replaces one.
void PrecinctLoad(benchmark::State& state, const std::string& path, size_t bytes, bool with_free) {
  for (auto _ : state) {
    Precinct* set = new (std::nothrow) Precinct;
    if (set == nullptr || !set->Load(path.c_str()) || set->regions.size() != kRegions) {
      state.SkipWithError("load failed");
    }
    if (!with_free) state.PauseTiming();
    delete set;
    if (!with_free) state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["regions"] = kRegions;
}

// PrecinctLoad over the file's bytes already in memory, as standard input
// and package entries are loaded: the reader copies them instead of taking
// over the block a disk read made.
void PrecinctLoadFromMemory(benchmark::State& state, const std::string& path, size_t bytes) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    text.resize(bytes);
    text.resize(std::fread(text.data(), 1, bytes, file));
    std::fclose(file);
  }
  for (auto _ : state) {
    Precinct* set = new (std::nothrow) Precinct;
    if (set == nullptr || !set->LoadFromMemory(text.data(), text.size()) ||
        set->regions.size() != kRegions) {
      state.SkipWithError("load failed");
    }
    state.PauseTiming();
    delete set;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_TokeniseOnly(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BenchFile(&bytes);
  TokeniseOnly(state, path, bytes);
}
BENCHMARK(BM_TokeniseOnly)->Unit(benchmark::kMillisecond);

void BM_PrecinctLoad(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BenchFile(&bytes);
  PrecinctLoad(state, path, bytes, false);
}
BENCHMARK(BM_PrecinctLoad)->Unit(benchmark::kMillisecond);

void BM_PrecinctLoadAndFree(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BenchFile(&bytes);
  PrecinctLoad(state, path, bytes, true);
}
BENCHMARK(BM_PrecinctLoadAndFree)->Unit(benchmark::kMillisecond);

void BM_TokeniseOnlyBig(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BigBenchFile(&bytes);
  TokeniseOnly(state, path, bytes);
}
BENCHMARK(BM_TokeniseOnlyBig)->Unit(benchmark::kMillisecond);

void BM_PrecinctLoadBig(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BigBenchFile(&bytes);
  PrecinctLoad(state, path, bytes, false);
}
BENCHMARK(BM_PrecinctLoadBig)->Unit(benchmark::kMillisecond);

void BM_PrecinctLoadBigFromMemory(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BigBenchFile(&bytes);
  PrecinctLoadFromMemory(state, path, bytes);
}
BENCHMARK(BM_PrecinctLoadBigFromMemory)->Unit(benchmark::kMillisecond);

void BM_PrecinctLoadBigAndFree(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BigBenchFile(&bytes);
  PrecinctLoad(state, path, bytes, true);
}
BENCHMARK(BM_PrecinctLoadBigAndFree)->Unit(benchmark::kMillisecond);

// One region whose music list, mark list or point list holds `count`
// entries: the load must take time in proportion (items per second the same
// at every size), never the square of the count.
enum class Grown { kMusic, kMarks, kPoints };

const std::string& OneBigRegion(Grown what, int count, size_t* bytes) {
  static std::string paths[3][3];
  static size_t sizes[3][3];
  const int slot = count >= 10000000 ? 2 : (count >= 1000000 ? 1 : 0);
  std::string& path = paths[static_cast<int>(what)][slot];
  if (path.empty()) {
    const int music = what == Grown::kMusic ? count : 0;
    const int marks = what == Grown::kMarks ? count : 0;
    const int points = what == Grown::kPoints ? count : 0;
    std::string text = "version 7\r\n3\r\n(Big One)\r\n1 " + std::to_string(points) + " " +
                       std::to_string(marks) + " 5 0 " + std::to_string(music) +
                       " 30 1 1 0 1\r\n1.5 2.5 3.5\r\n";
    for (int i = 0; i < points; ++i) text += std::to_string(i % 1000) + ".5 2.25 -3\r\n";
    for (int i = 0; i < marks; ++i) text += "(Mark " + std::to_string(i) + ") 1 2 3\r\n";
    text += "first.mp3\r\n";
    for (int i = 0; i < music; ++i) text += "song_" + std::to_string(i) + ".mp3\r\n";
    text += "last.mp3\r\n";
    std::u16string wide = u"\uFEFF";
    wide.reserve(text.size() + 1);
    for (char c : text) wide += static_cast<char16_t>(c);
    path = region_bench::WriteTempUtf16File("precinct_big", wide);
    sizes[static_cast<int>(what)][slot] = wide.size() * 2;
  }
  *bytes = sizes[static_cast<int>(what)][slot];
  return path;
}

void LoadOneBigRegion(benchmark::State& state, Grown what) {
  const int count = static_cast<int>(state.range(0));
  size_t bytes;
  const std::string& path = OneBigRegion(what, count, &bytes);
  for (auto _ : state) {
    Precinct* set = new (std::nothrow) Precinct;
    if (set == nullptr || !set->Load(path.c_str()) || set->regions.size() != 1) {
      state.SkipWithError("load failed");
    }
    delete set;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_LoadMusicNames(benchmark::State& state) { LoadOneBigRegion(state, Grown::kMusic); }
BENCHMARK(BM_LoadMusicNames)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LoadMarks(benchmark::State& state) { LoadOneBigRegion(state, Grown::kMarks); }
BENCHMARK(BM_LoadMarks)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LoadPoints(benchmark::State& state) { LoadOneBigRegion(state, Grown::kPoints); }
BENCHMARK(BM_LoadPoints)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
