// The read-only game package (VFilePackGame), the read-write package
// (VFilePackage) and libzip, on one set of 10,000 files of mixed sizes (1 KB to
// 1 MB, half of them compressible text, half noise) stored once as a
// compressed package and once as a zip at deflate level 1, in the same run:
// opening, looking up every name, and reading every file.
//
// Sizes: 90% of the files 1-16 KB, 9% 16-256 KB, 1% 256 KB-1 MB (about 190 MB
// of content). Both archives are read back once and compared with the content
// before anything is timed, so a row never times a wrong answer.
//
// Peers: zip_name_locate with ZIP_FL_NOCASE is the look-up that matches the
// packages' case folding; libzip answers it by scanning the whole central
// directory, so the case-sensitive form (its hash table) is shown as well.
// Reads take the entry or index from a look-up made before the timing, so
// they time reading and inflating only.
//
// bench-libs: tollgrove_pack zip
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/file/file_module.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_package.h"

namespace {

constexpr int kFileCount = 10000;
constexpr size_t kMaxFileSize = 1 << 20;

struct Corpus {
  std::vector<std::string> names;      // package form: '\' separators
  std::vector<std::string> zip_names;  // zip form: '/' separators
  std::vector<std::vector<uint8_t>> contents;
  int64_t total_bytes = 0;
};

uint32_t Next(uint32_t* x) {
  *x ^= *x << 13;
  *x ^= *x >> 17;
  *x ^= *x << 5;
  return *x;
}

std::vector<uint8_t> MakeContent(size_t n, bool compressible, uint32_t* rng) {
  std::vector<uint8_t> out(n);
  if (compressible) {
    static const char* const words[] = {"region ", "marker ", "respawn ", "music ",
                                        "domain ", "instance ", "priority ", "\r\n",
                                        "0.125 ",  "42 "};
    size_t i = 0;
    while (i < n) {
      const char* w = words[Next(rng) % 10];
      for (; *w != '\0' && i < n; ++w) out[i++] = static_cast<uint8_t>(*w);
    }
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(Next(rng));
  }
  return out;
}

Corpus MakeCorpus() {
  Corpus c;
  uint32_t rng = 20261220;
  for (int i = 0; i < kFileCount; ++i) {
    uint32_t r = Next(&rng) % 100;
    size_t lo = 1024, hi = 16384;
    if (r >= 99) {
      lo = 262144;
      hi = kMaxFileSize;
    } else if (r >= 90) {
      lo = 16384;
      hi = 262144;
    }
    size_t n = lo + Next(&rng) % (hi - lo + 1);
    // Mixed case, so the folded look-ups have folding to do.
    char name[96];
    std::snprintf(name, sizeof(name), "Models\\Area%02d\\Sub%d\\Object_%05d.%s", i % 41,
                  i % 7, i, i % 2 == 0 ? "txt" : "bin");
    c.names.push_back(name);
    std::string zip_name = name;
    for (char& ch : zip_name) {
      if (ch == '\\') ch = '/';
    }
    c.zip_names.push_back(zip_name);
    c.contents.push_back(MakeContent(n, i % 2 == 0, &rng));
    c.total_bytes += static_cast<int64_t>(n);
  }
  return c;
}

bool CreatePack(const std::string& path, Corpus& c) {
  VFilePackage pack;
  if (!pack.Open(path.c_str(), "", 1, false)) return false;
  for (size_t i = 0; i < c.names.size(); ++i) {
    std::vector<uint8_t>& content = c.contents[i];
    if (!pack.AppendFile(c.names[i].c_str(), content.data(),
                         static_cast<uint32_t>(content.size()), true)) {
      pack.Close();
      return false;
    }
  }
  return pack.Close();
}

bool CreateZip(const std::string& path, const Corpus& c) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) return false;
  for (size_t i = 0; i < c.names.size(); ++i) {
    zip_source_t* src = zip_source_buffer(z, c.contents[i].data(), c.contents[i].size(), 0);
    if (src == nullptr) {
      zip_discard(z);
      return false;
    }
    zip_int64_t index = zip_file_add(z, c.zip_names[i].c_str(), src, ZIP_FL_OVERWRITE);
    if (index < 0 ||
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0) {
      if (index < 0) zip_source_free(src);
      zip_discard(z);
      return false;
    }
  }
  return zip_close(z) == 0;
}

// Every file through each reader, compared with its content. Messages name
// the first failures.
bool VerifyGame(const Corpus& c, const std::string& path) {
  VFilePackGame pack;
  if (!pack.Open(path.c_str(), "", 0, false)) {
    std::fprintf(stderr, "verify: VFilePackGame::Open failed\n");
    return false;
  }
  std::vector<uint8_t> buf(kMaxFileSize);
  int bad = 0;
  for (size_t i = 0; i < c.names.size(); ++i) {
    const VFilePackGame::FILEENTRY* e = pack.GetFileEntry(c.names[i].c_str());
    uint32_t size = static_cast<uint32_t>(buf.size());
    bool ok = e != nullptr && pack.ReadFile(e, buf.data(), &size) &&
              size == c.contents[i].size() &&
              std::memcmp(buf.data(), c.contents[i].data(), size) == 0;
    if (!ok && bad++ < 5) std::fprintf(stderr, "verify: game package: %s\n", c.names[i].c_str());
  }
  pack.Close();
  return bad == 0;
}

bool VerifyPackage(const Corpus& c, const std::string& path) {
  VFilePackage pack;
  if (!pack.Open(path.c_str(), "", 0, false)) {
    std::fprintf(stderr, "verify: VFilePackage::Open failed\n");
    return false;
  }
  std::vector<uint8_t> buf(kMaxFileSize);
  int bad = 0;
  for (size_t i = 0; i < c.names.size(); ++i) {
    FILEENTRY e;
    uint32_t size = static_cast<uint32_t>(buf.size());
    bool ok = pack.GetFileEntry(c.names[i].c_str(), &e) && pack.ReadFile(e, buf.data(), &size) &&
              size == c.contents[i].size() &&
              std::memcmp(buf.data(), c.contents[i].data(), size) == 0;
    if (!ok && bad++ < 5) std::fprintf(stderr, "verify: package: %s\n", c.names[i].c_str());
  }
  pack.Close();
  return bad == 0;
}

bool VerifyZip(const Corpus& c, const std::string& path) {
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
  Corpus corpus;
};

Fixture& Set() {
  static Fixture f = [] {
    Fixture x;
    FileModuleInitFromCurrentDir();
    char pattern[] = "/tmp/pack_game_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
      std::fprintf(stderr, "no temporary folder\n");
      return x;
    }
    x.dir = made;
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
    bool game = VerifyGame(x.corpus, x.pack_path);
    bool pack = VerifyPackage(x.corpus, x.pack_path);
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

void BM_Open_Game(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    VFilePackGame pack;
    if (!pack.Open(Set().pack_path.c_str(), "", 0, false)) {
      state.SkipWithError("open");
      break;
    }
    benchmark::DoNotOptimize(pack.GetFileCount());
    pack.Close();
  }
}
BENCHMARK(BM_Open_Game)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open_Package(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    VFilePackage pack;
    if (!pack.Open(Set().pack_path.c_str(), "", 0, false)) {
      state.SkipWithError("open");
      break;
    }
    benchmark::DoNotOptimize(pack.GetFileCount());
    pack.Close();
  }
}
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

void BM_LookupAll_Game(benchmark::State& state) {
  if (!Ready(state)) return;
  const Corpus& c = Set().corpus;
  VFilePackGame pack;
  pack.Open(Set().pack_path.c_str(), "", 0, false);
  for (auto _ : state) {
    int found = 0;
    for (const std::string& name : c.names) found += pack.GetFileEntry(name.c_str()) != nullptr;
    if (found != kFileCount) state.SkipWithError("lookup");
  }
  state.SetItemsProcessed(state.iterations() * kFileCount);
  // The table's shape explains its probe cost.
  state.counters["buckets"] = pack.GetIdTableBucketCount();
  state.counters["collisions"] = pack.GetCollisionCount();
  pack.Close();
}
BENCHMARK(BM_LookupAll_Game)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LookupAll_Package(benchmark::State& state) {
  if (!Ready(state)) return;
  const Corpus& c = Set().corpus;
  VFilePackage pack;
  pack.Open(Set().pack_path.c_str(), "", 0, false);
  for (auto _ : state) {
    int found = 0;
    FILEENTRY e;
    for (const std::string& name : c.names) found += pack.GetFileEntry(name.c_str(), &e);
    if (found != kFileCount) state.SkipWithError("lookup");
  }
  state.SetItemsProcessed(state.iterations() * kFileCount);
  pack.Close();
}
BENCHMARK(BM_LookupAll_Package)->Unit(benchmark::kMillisecond)->UseRealTime();

void LookupZip(benchmark::State& state, zip_flags_t flags) {
  if (!Ready(state)) return;
  const Corpus& c = Set().corpus;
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

void BM_ReadAll_Game(benchmark::State& state) {
  if (!Ready(state)) return;
  const Corpus& c = Set().corpus;
  VFilePackGame pack;
  pack.Open(Set().pack_path.c_str(), "", 0, false);
  std::vector<const VFilePackGame::FILEENTRY*> entries;
  for (const std::string& name : c.names) entries.push_back(pack.GetFileEntry(name.c_str()));
  std::vector<uint8_t> buf(kMaxFileSize);
  for (auto _ : state) {
    for (const VFilePackGame::FILEENTRY* e : entries) {
      uint32_t size = static_cast<uint32_t>(buf.size());
      if (!pack.ReadFile(e, buf.data(), &size)) {
        state.SkipWithError("read");
        break;
      }
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * c.total_bytes);
  pack.Close();
}
BENCHMARK(BM_ReadAll_Game)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAll_Package(benchmark::State& state) {
  if (!Ready(state)) return;
  const Corpus& c = Set().corpus;
  VFilePackage pack;
  pack.Open(Set().pack_path.c_str(), "", 0, false);
  std::vector<FILEENTRY> entries(c.names.size());
  for (size_t i = 0; i < c.names.size(); ++i) pack.GetFileEntry(c.names[i].c_str(), &entries[i]);
  std::vector<uint8_t> buf(kMaxFileSize);
  for (auto _ : state) {
    for (const FILEENTRY& e : entries) {
      uint32_t size = static_cast<uint32_t>(buf.size());
      if (!pack.ReadFile(e, buf.data(), &size)) {
        state.SkipWithError("read");
        break;
      }
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * c.total_bytes);
  pack.Close();
}
BENCHMARK(BM_ReadAll_Package)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAll_Zip(benchmark::State& state) {
  if (!Ready(state)) return;
  const Corpus& c = Set().corpus;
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
  if (!g_made_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_made_dir, ec);
  }
  return 0;
}
