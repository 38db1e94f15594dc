// Loading a whole file into memory: VFileImage (one read into a block of the
// temporary or general allocation) against what a user would write instead,
// fopen + fread into a malloc'd buffer, in the same run on the same files.
// The files stay in the page cache, so this measures the per-load overhead of
// the image (path completion, package lookup, tag check, allocation) over the copy.
// bench-libs: tollgrove_file
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sdk/file/file_image.h"
#include "sdk/file/vfile.h"

namespace {

std::map<size_t, std::string>& Files() {
  static std::map<size_t, std::string> files;
  return files;
}

std::string& Dir() {
  static std::string dir;
  return dir;
}

// Removes the benchmark's files and folder at exit.
void RemoveFiles() {
  for (const auto& entry : Files()) std::remove(entry.second.c_str());
  if (!Dir().empty()) rmdir(Dir().c_str());
}

// One file of the given size in a temporary folder, made on first use.
const std::string& FileOfSize(size_t size) {
  static const std::string& dir = [] () -> const std::string& {
    char tmpl[] = "/tmp/file_image_benchXXXXXX";
    if (mkdtemp(tmpl) != nullptr) {
      Dir() = tmpl;
      std::atexit(RemoveFiles);
    }
    return Dir();
  }();
  std::map<size_t, std::string>& files = Files();
  auto it = files.find(size);
  if (it != files.end()) return it->second;
  std::string path = dir + "/f" + std::to_string(size) + ".bin";
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return files.emplace(size, path).first->second;
}

// The image as the script readers use it: open, take the bytes, close.
void BM_FileImageLoad(benchmark::State& state, uint32_t flags) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string& path = FileOfSize(size);
  for (auto _ : state) {
    VFileImage image;
    if (!image.Open("", path.c_str(), flags)) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(image.file_buffer());
    benchmark::DoNotOptimize(image.GetFileLength());
    image.Close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The plain alternative: fopen, measure, malloc, one fread, free, fclose.
void BM_Fread(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string& path = FileOfSize(size);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("open failed");
      break;
    }
    std::fseek(f, 0, SEEK_END);
    const long length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    char* data = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    const size_t got = std::fread(data, 1, static_cast<size_t>(length), f);
    std::fclose(f);
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(got);
    std::free(data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t s : {256, 4 << 10, 64 << 10, 1 << 20, 8 << 20}) b->Arg(s);
}

BENCHMARK_CAPTURE(BM_FileImageLoad, temp, VFO_READ | VFO_BINARY | VFO_TEMPMEMORY)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_FileImageLoad, general, VFO_READ | VFO_BINARY)->Apply(Sizes);
BENCHMARK(BM_Fread)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
