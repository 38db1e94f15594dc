// VWScriptFile tokenising a large UTF-16 region-like file, against the floor
// a hand-written reader cannot beat: read the file and scan it once for
// separators.
// bench-libs: tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/region_file_util.h"
#include "sdk/script/wscript_file.h"

namespace {

// `megabytes` MB of region records, CR LF line ends, with names, comments and
// quoted tokens like a real file. A file up to 20 MB fits the temporary arena
// that the file image reads into; a bigger one takes fresh pages each time.
const std::string& BenchFile(int megabytes, size_t* bytes) {
  static std::string paths[128];
  static size_t sizes[128];
  std::string& path = paths[megabytes];
  size_t& size = sizes[megabytes];
  if (path.empty()) {
    std::u16string text = region_bench::MakeRegionText(
        u"\uFEFF// generated\r\nversion 7\r\n3\r\n", region_bench::RegionStyle::kScript, 0,
        static_cast<size_t>(megabytes) * 1000 * 1000);
    path = region_bench::WriteTempUtf16File("wscript_bench", text);
    size = text.size() * 2;
  }
  *bytes = size;
  return path;
}

// The floor: one read into memory and one pass counting token starts.
void BM_ReadAndScanFloor(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BenchFile(static_cast<int>(state.range(0)), &bytes);
  std::vector<char16_t> buffer(bytes / 2);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t got = std::fread(buffer.data(), 1, bytes, f);
    std::fclose(f);
    if (got != bytes) state.SkipWithError("short read");
    size_t tokens = 0;
    bool in_token = false;
    for (char16_t c : buffer) {
      const bool sep = c <= 0x20 || c == u',' || c == u';';
      tokens += (!sep && !in_token);
      in_token = !sep;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReadAndScanFloor)->Unit(benchmark::kMillisecond)->Arg(16)->Arg(48);

void BM_VWScriptFileTokens(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BenchFile(static_cast<int>(state.range(0)), &bytes);
  size_t tokens = 0;
  for (auto _ : state) {
    VWScriptFile script;
    if (!script.Open(path.c_str())) state.SkipWithError("open failed");
    tokens = 0;
    while (script.ReadToken(true)) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_VWScriptFileTokens)->Unit(benchmark::kMillisecond)->Arg(16)->Arg(48);

// Open and Close alone: the file image's read plus the reader's own copy.
void BM_VWScriptFileOpenOnly(benchmark::State& state) {
  size_t bytes;
  const std::string& path = BenchFile(static_cast<int>(state.range(0)), &bytes);
  for (auto _ : state) {
    VWScriptFile script;
    if (!script.Open(path.c_str())) state.SkipWithError("open failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_VWScriptFileOpenOnly)->Unit(benchmark::kMillisecond)->Arg(16)->Arg(48);

}  // namespace

BENCHMARK_MAIN();
