// The package format's building blocks against what a user would call
// instead, in the same run: file ids (MakeFileId) against zlib's crc32 over a
// lower-cased copy, the checked transfer (ReadWithRetry) against one plain
// fread, and UncompressBlock (inflate with zlib's memory from the temporary
// arena) against zlib's uncompress.
//
// bench-libs: tollgrove_pack
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/file/split_file.h"
#include "sdk/pack/pack_format.h"
#include "sdk/pack/pack_names.h"

namespace {

// Times pairs of rows that do the same job on the same input, one with the package format's
// function and one with the plain zlib or stdio call. Names, TempFile and Packed prepare the input
// before the timing loops start. The two read rows share one temporary file, written on first use,
// which main deletes after the last row has run.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) {
    names.push_back("Textures\\Region" + std::to_string(i % 97) + "\\Tile_" + std::to_string(i) +
                    ".DDS");
  }
  return names;
}

void BM_MakeFileId(benchmark::State& state) {
  std::vector<std::string> names = Names();
  for (auto _ : state) {
    uint32_t sum = 0;
    // The sum may wrap, which is harmless for unsigned values; it only keeps every id in use.
    for (const std::string& n : names) sum += MakeFileId(n.c_str());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_MakeFileId);

void BM_ZlibCrc32Lowered(benchmark::State& state) {
  std::vector<std::string> names = Names();
  // The longest name from Names has 31 characters, as in Textures\Region96\Tile_9999.DDS. The copy
  // loop checks no bound, so longer names would need a larger buffer.
  char lowered[260];
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const std::string& n : names) {
      size_t k = 0;
      // The cast to unsigned char matters for bytes above 127, as tolower is undefined for
      // negative values other than EOF. No terminator is added because crc32 takes the length k.
      for (; k < n.size(); ++k) lowered[k] = static_cast<char>(tolower(static_cast<unsigned char>(n[k])));
      sum += static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(lowered), static_cast<uInt>(k)));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_ZlibCrc32Lowered);

constexpr uint32_t kFileBytes = 32u << 20;

// The static path doubles as the "already written" mark, and the process id in it keeps
// simultaneous runs apart.
std::string TempFile() {
  static std::string path;
  if (path.empty()) {
    path = "/tmp/pack_format_bench_" + std::to_string(getpid()) + ".bin";
    FILE* f = fopen(path.c_str(), "wb");
    std::vector<uint8_t> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131);
    // 32 writes of the same 1 MB block make up the 32 MB.
    for (uint32_t i = 0; i < kFileBytes / block.size(); ++i) fwrite(block.data(), 1, block.size(), f);
    fclose(f);
  }
  return path;
}

void BM_ReadWithRetry(benchmark::State& state) {
  std::vector<uint8_t> buffer(kFileBytes);
  FILE* f = fopen(TempFile().c_str(), "rb");
  for (auto _ : state) {
    // Without the rewind the second iteration would start at the end of the file and read nothing.
    rewind(f);
    if (ReadWithRetry(buffer.data(), kFileBytes, f) != kFileBytes) state.SkipWithError("short");
  }
  fclose(f);
  state.SetBytesProcessed(state.iterations() * int64_t{kFileBytes});
}
BENCHMARK(BM_ReadWithRetry)->Unit(benchmark::kMillisecond);

void BM_Fread(benchmark::State& state) {
  std::vector<uint8_t> buffer(kFileBytes);
  FILE* f = fopen(TempFile().c_str(), "rb");
  for (auto _ : state) {
    rewind(f);
    if (fread(buffer.data(), 1, kFileBytes, f) != kFileBytes) state.SkipWithError("short");
  }
  fclose(f);
  state.SetBytesProcessed(state.iterations() * int64_t{kFileBytes});
}
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);

// Fills plain with n bytes of repetitive text and returns them compressed at level 1. The index
// stays within the literal's 22 characters: i = 1 takes 7 ('m') and i = 13 takes 92 % 22 = 4
// ('o'). The i / 13 term shifts the pattern by one every 13 bytes, so it does not simply repeat
// every 22.
std::vector<uint8_t> Packed(size_t n, std::vector<uint8_t>* plain) {
  plain->resize(n);
  for (size_t i = 0; i < n; ++i) (*plain)[i] = static_cast<uint8_t>("region marker 0.125 \r\n"[(i * 7 + i / 13) % 22]);
  // compressBound gives the worst case, so the buffer cannot be too small; compress2 then replaces
  // size with the real length, to which the vector is cut.
  uLongf size = compressBound(n);
  std::vector<uint8_t> z(size);
  compress2(z.data(), &size, plain->data(), n, 1);
  z.resize(size);
  return z;
}

void BM_UncompressBlock(benchmark::State& state) {
  std::vector<uint8_t> plain;
  std::vector<uint8_t> z = Packed(static_cast<size_t>(state.range(0)), &plain);
  std::vector<uint8_t> out(plain.size());
  for (auto _ : state) {
    // Set afresh on every iteration, because the call takes it by pointer and may change it.
    uint32_t size = static_cast<uint32_t>(out.size());
    if (UncompressBlock(z.data(), static_cast<uint32_t>(z.size()), out.data(), &size) != 0) {
      state.SkipWithError("inflate");
    }
  }
  // Counts the uncompressed bytes, so the rate is output produced, not input consumed.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UncompressBlock)->Arg(4096)->Arg(1 << 20);

void BM_ZlibUncompress(benchmark::State& state) {
  std::vector<uint8_t> plain;
  std::vector<uint8_t> z = Packed(static_cast<size_t>(state.range(0)), &plain);
  std::vector<uint8_t> out(plain.size());
  for (auto _ : state) {
    // Holds the room in out on entry and the length produced on return, so it too is reset each
    // time.
    uLongf size = out.size();
    if (uncompress(out.data(), &size, z.data(), z.size()) != Z_OK) state.SkipWithError("inflate");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZlibUncompress)->Arg(4096)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(TempFile().c_str());
  return 0;
}
