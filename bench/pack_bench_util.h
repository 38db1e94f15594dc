// The set of files the package benchmarks store and read back: names in the
// package form ('\' separators) and the zip form ('/'), and contents of mixed
// sizes, half compressible text and half noise, all from one seeded generator
// so every run times the same bytes. Also the temporary folder they write in.
//
// Sizes: 90% of the files 1-16 KB, 9% 16-256 KB, 1% 256 KB-1 MB.
#ifndef TOLLGROVE_BENCH_PACK_BENCH_UTIL_H_
#define TOLLGROVE_BENCH_PACK_BENCH_UTIL_H_

#include <stdlib.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "sdk/pack/file_package.h"

namespace pack_bench {

// The largest file the set holds.
constexpr size_t kMaxFileSize = 1 << 20;

// A generated set of files. Copyable; owns its names and contents.
struct FileSet {
  std::vector<std::string> names;      // package form: '\' separators
  std::vector<std::string> zip_names;  // zip form: '/' separators
  std::vector<std::vector<uint8_t>> contents;
  int64_t total_bytes = 0;
};

// One xorshift32 step.
inline uint32_t Next(uint32_t* x) {
  *x ^= *x << 13;
  *x ^= *x >> 17;
  *x ^= *x << 5;
  return *x;
}

// `n` bytes: region-file words if `compressible`, otherwise noise.
inline std::vector<uint8_t> MakeContent(size_t n, bool compressible, uint32_t* rng) {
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

// The zip form of a package name.
inline std::string ZipName(const std::string& name) {
  std::string out = name;
  for (char& ch : out) {
    if (ch == '\\') ch = '/';
  }
  return out;
}

// `count` files from `seed`; `name(i)` gives file i's package name. Even
// files are compressible. The names take nothing from the generator, so a
// seed gives the same sizes and bytes whatever the naming.
template <typename NameFn>
FileSet MakeFileSet(uint32_t seed, int count, NameFn name) {
  FileSet c;
  uint32_t rng = seed;
  for (int i = 0; i < count; ++i) {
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
    c.names.push_back(name(i));
    c.zip_names.push_back(ZipName(c.names.back()));
    c.contents.push_back(MakeContent(n, i % 2 == 0, &rng));
    c.total_bytes += static_cast<int64_t>(n);
  }
  return c;
}

// Writes the set as a new compressed package at `path`.
inline bool CreatePack(const std::string& path, const FileSet& c) {
  VFilePackage pack;
  if (!pack.Open(path.c_str(), "", 1, false)) return false;
  for (size_t i = 0; i < c.names.size(); ++i) {
    // AppendFile only reads the buffer; its parameter is not const.
    std::vector<uint8_t>& content = const_cast<std::vector<uint8_t>&>(c.contents[i]);
    if (!pack.AppendFile(c.names[i].c_str(), content.data(),
                         static_cast<uint32_t>(content.size()), true)) {
      pack.Close();
      return false;
    }
  }
  return pack.Close();
}

// Writes the set as a new zip at `path`, every entry deflated at level 1.
inline bool CreateZip(const std::string& path, const FileSet& c) {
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

// A fresh folder /tmp/<prefix>_XXXXXX, or "" if none could be made.
inline std::string MakeTempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
  const char* made = mkdtemp(pattern.data());
  return made != nullptr ? std::string(made) : std::string();
}

// Removes a folder made by MakeTempDir and all it holds; "" is ignored.
inline void RemoveTempDir(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace pack_bench

#endif  // TOLLGROVE_BENCH_PACK_BENCH_UTIL_H_
