// The read-only game package (VFilePackGame), the read-write package
// (VFilePackage) and libzip, on one set of 10,000 files of mixed sizes (1 KB to
// 1 MB, half of them compressible text, half noise) stored once as a
// compressed package and once as a zip at deflate level 1, in the same run:
// opening, looking up every name, and reading every file.
//
// Sizes: 90% of the files 1-16 KB, 9% 16-256 KB, 1% 256 KB-1 MB (about 265 MB
// of content). Both archives are read back once and compared with the content
// before anything is timed, so a row never times a wrong answer.
//
// Peers: zip_name_locate with ZIP_FL_NOCASE is the look-up that matches the
// packages' case folding; libzip answers it by scanning the whole central
// directory, so the case-sensitive form (its hash table) is shown as well.
// Both look-up rows take the same 10,000 names (separators aside) in the same
// order from the same kind of vector, against tables sized for them (12,289
// buckets here, reported with the row; libzip sizes its hash for the entries
// it reads), opened once before the timing and warm from the iterations. The
// packages are opened with the empty folder, so each look-up also checks for
// a leading '\' to strip.
// Reads take the entry or index from a look-up made before the timing, so
// they time reading and inflating only.
//
// bench-libs: tollgrove_pack zip
#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/pack_bench_util.h"
#include "sdk/file/file_module.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_package.h"

namespace {

using pack_bench::CreatePack;
using pack_bench::CreateZip;
using pack_bench::FileSet;
using pack_bench::kMaxFileSize;

constexpr int kFileCount = 10000;

FileSet MakeCorpus() {
  return pack_bench::MakeFileSet(20261220, kFileCount, [](int i) {
    // Mixed case, so the folded look-ups have folding to do.
    char name[96];
    std::snprintf(name, sizeof(name), "Models\\Area%02d\\Sub%d\\Object_%05d.%s", i % 41,
                  i % 7, i, i % 2 == 0 ? "txt" : "bin");
    return std::string(name);
  });
}

// How the benchmarks reach each package class: its entry type, a look-up, a
// read by entry, the names verification prints, and counters worth showing.
struct GameReader {
  using Pack = VFilePackGame;
  using Entry = const VFilePackGame::FILEENTRY*;
  static constexpr const char* kClass = "VFilePackGame";
  static constexpr const char* kLabel = "game package";
  static bool Find(Pack& pack, const std::string& name, Entry* e) {
    *e = pack.GetFileEntry(name.c_str());
    return *e != nullptr;
  }
  static bool Read(Pack& pack, const Entry& e, uint8_t* buf, uint32_t* size) {
    return pack.ReadFile(e, buf, size);
  }
  // The table's shape explains its probe cost.
  static void Report(benchmark::State& state, Pack& pack) {
    state.counters["buckets"] = pack.GetIdTableBucketCount();
    state.counters["collisions"] = pack.GetCollisionCount();
  }
};

struct PackageReader {
  using Pack = VFilePackage;
  using Entry = FILEENTRY;
  static constexpr const char* kClass = "VFilePackage";
  static constexpr const char* kLabel = "package";
  static bool Find(Pack& pack, const std::string& name, Entry* e) {
    return pack.GetFileEntry(name.c_str(), e);
  }
  static bool Read(Pack& pack, const Entry& e, uint8_t* buf, uint32_t* size) {
    return pack.ReadFile(e, buf, size);
  }
  static void Report(benchmark::State&, Pack&) {}
};

// Every file through each reader, compared with its content. Messages name
// the first failures.
template <typename R>
bool VerifyPack(const FileSet& c, const std::string& path) {
  typename R::Pack pack;
  if (!pack.Open(path.c_str(), "", 0, false)) {
    std::fprintf(stderr, "verify: %s::Open failed\n", R::kClass);
    return false;
  }
  std::vector<uint8_t> buf(kMaxFileSize);
  int bad = 0;
  for (size_t i = 0; i < c.names.size(); ++i) {
    typename R::Entry e{};
    uint32_t size = static_cast<uint32_t>(buf.size());
    bool ok = R::Find(pack, c.names[i], &e) && R::Read(pack, e, buf.data(), &size) &&
              size == c.contents[i].size() &&
              std::memcmp(buf.data(), c.contents[i].data(), size) == 0;
    if (!ok && bad++ < 5) std::fprintf(stderr, "verify: %s: %s\n", R::kLabel, c.names[i].c_str());
  }
  pack.Close();
  return bad == 0;
}

bool VerifyZip(const FileSet& c, const std::string& path) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (z == nullptr) return false;
  std::vector<uint8_t> buf(kMaxFileSize);
  int bad = 0;
  for (size_t i = 0; i < c.names.size(); ++i) {
    zip_int64_t index = zip_name_locate(z, c.zip_names[i].c_str(), 0);
    zip_file_t* f = index < 0 ? nullptr : zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
    zip_int64_t n = f == nullptr ? -1 : zip_fread(f, buf.data(), buf.size());
    if (f != nullptr) zip_fclose(f);
    bool ok = n == static_cast<zip_int64_t>(c.contents[i].size()) &&
              std::memcmp(buf.data(), c.contents[i].data(), c.contents[i].size()) == 0;
    if (!ok && bad++ < 5) std::fprintf(stderr, "verify: zip: %s\n", c.zip_names[i].c_str());
  }
  zip_discard(z);
  return bad == 0;
}

// The temporary folder, once made (removed at exit).
std::string g_made_dir;

// The shared set: made, written and verified once, on first use.
struct Fixture {
  bool ok = false;
  std::string dir;
  std::string pack_path;
  std::string zip_path;
  FileSet corpus;
};

Fixture& Set() {
  static Fixture f = [] {
    Fixture x;
    FileModuleInitFromCurrentDir();
    x.dir = pack_bench::MakeTempDir("pack_game_bench");
    if (x.dir.empty()) {
      std::fprintf(stderr, "no temporary folder\n");
      return x;
    }
    g_made_dir = x.dir;
    x.pack_path = x.dir + "/files.pck";
    x.zip_path = x.dir + "/files.zip";
    auto t0 = std::chrono::steady_clock::now();
    x.corpus = MakeCorpus();
    auto t1 = std::chrono::steady_clock::now();
    bool written = CreatePack(x.pack_path, x.corpus);
    auto t2 = std::chrono::steady_clock::now();
    written = CreateZip(x.zip_path, x.corpus) && written;
    auto t3 = std::chrono::steady_clock::now();
    if (!written) {
      std::fprintf(stderr, "archives could not be written\n");
      return x;
    }
    bool game = VerifyPack<GameReader>(x.corpus, x.pack_path);
    bool pack = VerifyPack<PackageReader>(x.corpus, x.pack_path);
    bool zip = VerifyZip(x.corpus, x.zip_path);
    x.ok = game && pack && zip;
    using ms = std::chrono::duration<double, std::milli>;
    std::error_code ec;
    std::fprintf(stderr,
                 "set: %d files, %.1f MB; made in %.0f ms; package %.1f MB written in %.0f ms; "
                 "zip %.1f MB written in %.0f ms; read-back %s\n",
                 kFileCount, x.corpus.total_bytes / 1e6, ms(t1 - t0).count(),
                 std::filesystem::file_size(x.pack_path, ec) / 1e6, ms(t2 - t1).count(),
                 std::filesystem::file_size(x.zip_path, ec) / 1e6, ms(t3 - t2).count(),
                 x.ok ? "ok" : "FAILED");
    return x;
  }();
  return f;
}

bool Ready(benchmark::State& state) {
  if (Set().ok) return true;
  state.SkipWithError("the set could not be made or read back");
  return false;
}

// ---- Open ------------------------------------------------------------------

// Opens and closes the package on every iteration.
template <typename R>
void OpenPack(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    typename R::Pack pack;
    if (!pack.Open(Set().pack_path.c_str(), "", 0, false)) {
      state.SkipWithError("open");
      break;
    }
    benchmark::DoNotOptimize(pack.GetFileCount());
    pack.Close();
  }
}

void BM_Open_Game(benchmark::State& state) { OpenPack<GameReader>(state); }
BENCHMARK(BM_Open_Game)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open_Package(benchmark::State& state) { OpenPack<PackageReader>(state); }
BENCHMARK(BM_Open_Package)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open_Zip(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    int error = 0;
    zip_t* z = zip_open(Set().zip_path.c_str(), ZIP_RDONLY, &error);
    if (z == nullptr) {
      state.SkipWithError("open");
      break;
    }
    benchmark::DoNotOptimize(zip_get_num_entries(z, 0));
    zip_discard(z);
  }
}
BENCHMARK(BM_Open_Zip)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Look up every name ----------------------------------------------------

// Looks up every name in an open package.
template <typename R>
void LookupAllPack(benchmark::State& state) {
  if (!Ready(state)) return;
  const FileSet& c = Set().corpus;
  typename R::Pack pack;
  pack.Open(Set().pack_path.c_str(), "", 0, false);
  for (auto _ : state) {
    int found = 0;
    typename R::Entry e;
    for (const std::string& name : c.names) found += R::Find(pack, name, &e);
    if (found != kFileCount) state.SkipWithError("lookup");
  }
  state.SetItemsProcessed(state.iterations() * kFileCount);
  R::Report(state, pack);
  pack.Close();
}

void BM_LookupAll_Game(benchmark::State& state) { LookupAllPack<GameReader>(state); }
BENCHMARK(BM_LookupAll_Game)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LookupAll_Package(benchmark::State& state) { LookupAllPack<PackageReader>(state); }
BENCHMARK(BM_LookupAll_Package)->Unit(benchmark::kMillisecond)->UseRealTime();

void LookupZip(benchmark::State& state, zip_flags_t flags) {
  if (!Ready(state)) return;
  const FileSet& c = Set().corpus;
  int error = 0;
  zip_t* z = zip_open(Set().zip_path.c_str(), ZIP_RDONLY, &error);
  for (auto _ : state) {
    int found = 0;
    for (const std::string& name : c.zip_names) found += zip_name_locate(z, name.c_str(), flags) >= 0;
    if (found != kFileCount) state.SkipWithError("lookup");
  }
  state.SetItemsProcessed(state.iterations() * kFileCount);
  zip_discard(z);
}

// Case-insensitive, like the packages' look-ups.
void BM_LookupAll_ZipNoCase(benchmark::State& state) { LookupZip(state, ZIP_FL_NOCASE); }
BENCHMARK(BM_LookupAll_ZipNoCase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LookupAll_ZipExactCase(benchmark::State& state) { LookupZip(state, 0); }
BENCHMARK(BM_LookupAll_ZipExactCase)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Read every file -------------------------------------------------------

// Reads every file by the entry a look-up before the timing found.
template <typename R>
void ReadAllPack(benchmark::State& state) {
  if (!Ready(state)) return;
  const FileSet& c = Set().corpus;
  typename R::Pack pack;
  pack.Open(Set().pack_path.c_str(), "", 0, false);
  std::vector<typename R::Entry> entries(c.names.size());
  for (size_t i = 0; i < c.names.size(); ++i) R::Find(pack, c.names[i], &entries[i]);
  std::vector<uint8_t> buf(kMaxFileSize);
  for (auto _ : state) {
    for (const typename R::Entry& e : entries) {
      uint32_t size = static_cast<uint32_t>(buf.size());
      if (!R::Read(pack, e, buf.data(), &size)) {
        state.SkipWithError("read");
        break;
      }
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * c.total_bytes);
  pack.Close();
}

void BM_ReadAll_Game(benchmark::State& state) { ReadAllPack<GameReader>(state); }
BENCHMARK(BM_ReadAll_Game)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAll_Package(benchmark::State& state) { ReadAllPack<PackageReader>(state); }
BENCHMARK(BM_ReadAll_Package)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAll_Zip(benchmark::State& state) {
  if (!Ready(state)) return;
  const FileSet& c = Set().corpus;
  int error = 0;
  zip_t* z = zip_open(Set().zip_path.c_str(), ZIP_RDONLY, &error);
  std::vector<zip_uint64_t> indexes;
  for (const std::string& name : c.zip_names) {
    indexes.push_back(static_cast<zip_uint64_t>(zip_name_locate(z, name.c_str(), 0)));
  }
  std::vector<uint8_t> buf(kMaxFileSize);
  for (auto _ : state) {
    for (zip_uint64_t index : indexes) {
      zip_file_t* f = zip_fopen_index(z, index, 0);
      if (f == nullptr) {
        state.SkipWithError("read");
        break;
      }
      benchmark::DoNotOptimize(zip_fread(f, buf.data(), buf.size()));
      zip_fclose(f);
    }
  }
  state.SetBytesProcessed(state.iterations() * c.total_bytes);
  zip_discard(z);
}
BENCHMARK(BM_ReadAll_Zip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  pack_bench::RemoveTempDir(g_made_dir);
  return 0;
}
