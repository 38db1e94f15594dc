// VFilePackage against libzip (deflate level 1) on the same files, in the same
// run: creating an archive of 10,000 files of mixed sizes (1 KB to 1 MB, half
// of them compressible text, half noise), opening it, looking up every name,
// reading every file, and opening an archive of 100,000 small entries.
//
// Sizes: 90% of the files 1-16 KB, 9% 16-256 KB, 1% 256 KB-1 MB (about 270 MB
// in all rather than the 5 GB of a uniform spread), so a creation takes seconds.
// bench-libs: tollgrove_pack zip
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pack_bench_util.h"
#include "sdk/file/file_module.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_name_index.h"

namespace {

using pack_bench::CreatePack;
using pack_bench::CreateZip;
using pack_bench::FileSet;
using pack_bench::ZipName;

const FileSet& Files() {
  static FileSet set = pack_bench::MakeFileSet(12345, 10000, [](int i) {
    char name[64];
    std::snprintf(name, sizeof(name), "data\\d%02d\\file%05d.%s", i % 37, i,
                  i % 2 == 0 ? "txt" : "bin");
    return std::string(name);
  });
  return set;
}

// The temporary folder, made once ("/tmp" itself if none could be made).
const std::string& Dir() {
  static std::string dir = [] {
    std::string d = pack_bench::MakeTempDir("pack_bench");
    if (d.empty()) d = "/tmp";
    FileModuleInitFromCurrentDir();
    return d;
  }();
  return dir;
}

std::string PackPath(const char* name) { return Dir() + "/" + name; }

void EnsureArchives() {
  static bool made = [] {
    return CreatePack(PackPath("files.pck"), Files()) && CreateZip(PackPath("files.zip"), Files());
  }();
  if (!made) std::fprintf(stderr, "archives could not be made\n");
}

void BM_CreatePackage(benchmark::State& state) {
  const FileSet& c = Files();
  for (auto _ : state) {
    if (!CreatePack(PackPath("create.pck"), c)) state.SkipWithError("create failed");
  }
  int64_t total = 0;
  for (const auto& content : c.contents) total += static_cast<int64_t>(content.size());
  state.counters["MB_in"] = static_cast<double>(total) / 1e6;
}
BENCHMARK(BM_CreatePackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CreateZip(benchmark::State& state) {
  const FileSet& c = Files();
  for (auto _ : state) {
    if (!CreateZip(PackPath("create.zip"), c)) state.SkipWithError("create failed");
  }
}
BENCHMARK(BM_CreateZip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Opens and closes the package `file` (made by `ensure`) on every iteration.
void OpenPackage(benchmark::State& state, void (*ensure)(), const char* file) {
  ensure();
  const std::string path = PackPath(file);
  for (auto _ : state) {
    VFilePackage pack;
    if (!pack.Open(path.c_str(), "", 0, false)) state.SkipWithError("open");
    benchmark::DoNotOptimize(pack.GetFileCount());
    pack.Close();
  }
}

// Opens and discards the zip `file` (made by `ensure`) on every iteration.
void OpenZip(benchmark::State& state, void (*ensure)(), const char* file) {
  ensure();
  const std::string path = PackPath(file);
  for (auto _ : state) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (z == nullptr) state.SkipWithError("open");
    benchmark::DoNotOptimize(zip_get_num_entries(z, 0));
    zip_discard(z);
  }
}

void BM_OpenPackage(benchmark::State& state) { OpenPackage(state, EnsureArchives, "files.pck"); }
BENCHMARK(BM_OpenPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenZip(benchmark::State& state) { OpenZip(state, EnsureArchives, "files.zip"); }
BENCHMARK(BM_OpenZip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LookupPackage(benchmark::State& state) {
  EnsureArchives();
  VFilePackage pack;
  pack.Open(PackPath("files.pck").c_str(), "", 0, false);
  const FileSet& c = Files();
  for (auto _ : state) {
    int found = 0;
    FILEENTRY e;
    for (const std::string& name : c.names) found += pack.GetFileEntry(name.c_str(), &e);
    if (found != static_cast<int>(c.names.size())) state.SkipWithError("lookup");
  }
  pack.Close();
}
BENCHMARK(BM_LookupPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Looks up every name in the zip with `flags`.
void LookupZip(benchmark::State& state, zip_flags_t flags) {
  EnsureArchives();
  int error = 0;
  zip_t* z = zip_open(PackPath("files.zip").c_str(), ZIP_RDONLY, &error);
  const std::vector<std::string>& names = Files().zip_names;
  for (auto _ : state) {
    int found = 0;
    for (const std::string& name : names) found += zip_name_locate(z, name.c_str(), flags) >= 0;
    if (found != static_cast<int>(names.size())) state.SkipWithError("lookup");
  }
  zip_discard(z);
}

// Case-insensitive like the package's look-up.
void BM_LookupZip(benchmark::State& state) { LookupZip(state, ZIP_FL_NOCASE); }
BENCHMARK(BM_LookupZip)->Unit(benchmark::kMillisecond)->UseRealTime();

// libzip's case-sensitive look-up uses its hash table; the case-insensitive
// one above scans every entry. Both are shown.
void BM_LookupZipExactCase(benchmark::State& state) { LookupZip(state, 0); }
BENCHMARK(BM_LookupZipExactCase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAllPackage(benchmark::State& state) {
  EnsureArchives();
  VFilePackage pack;
  pack.Open(PackPath("files.pck").c_str(), "", 0, false);
  const FileSet& c = Files();
  std::vector<uint8_t> buf(1 << 20);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& name : c.names) {
      uint32_t size = static_cast<uint32_t>(buf.size());
      if (!pack.ReadFile(name.c_str(), buf.data(), &size)) state.SkipWithError("read");
      bytes += size;
    }
  }
  state.SetBytesProcessed(bytes);
  pack.Close();
}
BENCHMARK(BM_ReadAllPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAllZip(benchmark::State& state) {
  EnsureArchives();
  int error = 0;
  zip_t* z = zip_open(PackPath("files.zip").c_str(), ZIP_RDONLY, &error);
  const std::vector<std::string>& names = Files().zip_names;
  std::vector<uint8_t> buf(1 << 20);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& name : names) {
      zip_file_t* f = zip_fopen(z, name.c_str(), 0);
      if (f == nullptr) {
        state.SkipWithError("read");
        break;
      }
      zip_int64_t n = zip_fread(f, buf.data(), buf.size());
      zip_fclose(f);
      bytes += n;
    }
  }
  state.SetBytesProcessed(bytes);
  zip_discard(z);
}
BENCHMARK(BM_ReadAllZip)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100,000 entries of 16 bytes each: the cost of opening is the entry table.
void EnsureManyEntries() {
  static bool made = [] {
    VFilePackage pack;
    if (!pack.Open(PackPath("many.pck").c_str(), "", 1, false)) return false;
    int error = 0;
    zip_t* z = zip_open(PackPath("many.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (z == nullptr) return false;
    static char content[100000][16];
    for (int i = 0; i < 100000; ++i) {
      char name[64];
      std::snprintf(name, sizeof(name), "many\\d%03d\\entry%06d.dat", i % 500, i);
      std::snprintf(content[i], 16, "entry %9d", i);
      pack.AppendFile(name, reinterpret_cast<uint8_t*>(content[i]), 16, true);
      zip_source_t* src = zip_source_buffer(z, content[i], 16, 0);
      zip_int64_t index = zip_file_add(z, ZipName(name).c_str(), src, 0);
      zip_set_file_compression(z, index, ZIP_CM_DEFLATE, 1);
    }
    return pack.Close() && zip_close(z) == 0;
  }();
  if (!made) std::fprintf(stderr, "many-entry archives could not be made\n");
}

void BM_Open100kPackage(benchmark::State& state) {
  OpenPackage(state, EnsureManyEntries, "many.pck");
}
BENCHMARK(BM_Open100kPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open100kZip(benchmark::State& state) { OpenZip(state, EnsureManyEntries, "many.zip"); }
BENCHMARK(BM_Open100kZip)->Unit(benchmark::kMillisecond)->UseRealTime();

// What opening spends on names: the directory tree and the name index built
// from the 100,000 entries (RebuildDirectory), and the index's part of it
// alone (the same paths set into an empty index), so the index's share of
// BM_Open100kPackage shows in one run.
void BM_RebuildDirectory100k(benchmark::State& state) {
  EnsureManyEntries();
  VFilePackage pack;
  if (!pack.Open(PackPath("many.pck").c_str(), "", 0, false)) state.SkipWithError("open");
  for (auto _ : state) {
    if (!pack.RebuildDirectory()) state.SkipWithError("rebuild");
  }
  pack.Close();
}
BENCHMARK(BM_RebuildDirectory100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NameIndexFill100k(benchmark::State& state) {
  std::vector<std::string> keys;
  for (int i = 0; i < 100000; ++i) {
    char name[64];
    std::snprintf(name, sizeof(name), "many\\d%03d\\entry%06d.dat", i % 500, i);
    keys.push_back(name);
  }
  for (auto _ : state) {
    PackNameIndex index;
    if (!index.Reserve(keys.size())) state.SkipWithError("reserve");
    for (size_t i = 0; i < keys.size(); ++i) index.Set(keys[i].c_str(), static_cast<int>(i));
    benchmark::DoNotOptimize(index.size());
  }
}
BENCHMARK(BM_NameIndexFill100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Dir() != "/tmp") pack_bench::RemoveTempDir(Dir());
  return 0;
}
