// Test support of the package tests: temporary folders that are the file
// module's base directory with its error log, and packages laid out byte by
// byte without the code under test (so the tests pin the format, not echo it).
// namespace packa serves the format and VFilePackGame tests, namespace packtest
// the VFilePackage tests; both share the byte helpers and the base fixture.
#ifndef TOLLGROVE_SDK_PACK_PACK_TEST_SUPPORT_H_
#define TOLLGROVE_SDK_PACK_PACK_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/file/file_module.h"
#include "sdk/file/file_test_util.h"
#include "sdk/file/split_file.h"
#include "sdk/log/vlog.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_format.h"

namespace packa {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void Put32(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline uint32_t Get32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Deterministic bytes that do not compress.
inline Bytes Noise(size_t n, uint32_t seed) {
  Bytes out(n);
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x >> 3);
  }
  return out;
}

inline Bytes Text(size_t n, int seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>("tollgrove "[(i + seed) % 10]);
  return out;
}

inline Bytes Deflate(const Bytes& in) {
  uLongf size = compressBound(in.size());
  Bytes out(size);
  compress2(out.data(), &size, in.data(), in.size(), 1);
  out.resize(size);
  return out;
}

// The data mask, written out independently of MaskData.
inline void MaskBytes(Bytes* b, uint32_t size, uint32_t mask_base) {
  uint32_t m = size + mask_base;
  for (size_t i = 0; i + 3 < b->size(); i += 4) {
    uint8_t* p = b->data() + i;
    uint32_t w = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    w ^= m;
    w = (w << 16) | (w >> 16);
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
  }
}

// One file of a hand-made package.
struct SourceFile {
  std::string name;
  Bytes content;
  bool compress = false;
};

constexpr int64_t kFileCount = INT64_MIN;

struct LayoutOptions {
  bool safe_header = true;
  bool encrypt = false;
  bool raw_records = false;       // store every record as 276 raw bytes
  int64_t count = kFileCount;     // the count word; kFileCount: the number of files
  uint32_t version = kPackVersion;
  std::string title = kPackTitle;
  Bytes trailing;                 // after E
};

// Lays out a package: [safe header][blocks][records][header][count][version].
inline Bytes LayOut(const std::vector<SourceFile>& files, const LayoutOptions& opt = {}) {
  Bytes out;
  if (opt.safe_header) out.resize(12);
  struct Placed {
    uint32_t offset, length, stored;
  };
  std::vector<Placed> placed;
  for (const SourceFile& f : files) {
    Bytes block = f.content;
    if (f.compress) {
      Bytes z = Deflate(f.content);
      if (z.size() < f.content.size()) block = z;
    }
    if (opt.encrypt) MaskBytes(&block, static_cast<uint32_t>(block.size()), PackMaskBase);
    placed.push_back({static_cast<uint32_t>(out.size()), static_cast<uint32_t>(f.content.size()),
                      static_cast<uint32_t>(block.size())});
    out.insert(out.end(), block.begin(), block.end());
  }
  uint32_t table = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < files.size(); ++i) {
    Bytes entry(276, 0);
    memcpy(entry.data(), files[i].name.data(), std::min<size_t>(files[i].name.size(), 260));
    Bytes tail;
    Put32(&tail, placed[i].offset);
    Put32(&tail, placed[i].length);
    Put32(&tail, placed[i].stored);
    Put32(&tail, 0);
    memcpy(entry.data() + 260, tail.data(), 16);
    Bytes packed = entry;
    if (!opt.raw_records) {
      Bytes z = Deflate(entry);
      if (z.size() < 276) packed = z;
    }
    uint32_t l = static_cast<uint32_t>(packed.size());
    Put32(&out, l ^ PackKey1);
    Put32(&out, l ^ PackKey1 ^ PackKey2);
    out.insert(out.end(), packed.begin(), packed.end());
  }
  Put32(&out, PackGuard1);
  Put32(&out, kPackVersion);
  Put32(&out, table ^ PackKey1);
  Put32(&out, opt.encrypt ? kPackFlagEncrypt : 0);
  Bytes title(252, 0);
  memcpy(title.data(), opt.title.data(), std::min<size_t>(opt.title.size(), 252));
  out.insert(out.end(), title.begin(), title.end());
  Put32(&out, PackGuard2);
  Put32(&out, opt.count == kFileCount ? static_cast<uint32_t>(files.size()) : static_cast<uint32_t>(opt.count));
  Put32(&out, opt.version);
  if (opt.safe_header) {
    Bytes safe;
    Put32(&safe, kSafeHeaderTag1);
    Put32(&safe, static_cast<uint32_t>(out.size()));
    Put32(&safe, kSafeHeaderTag2);
    memcpy(out.data(), safe.data(), 12);
  }
  out.insert(out.end(), opt.trailing.begin(), opt.trailing.end());
  return out;
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline Bytes ReadFileBytes(const std::string& path) {
  Bytes out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out.insert(out.end(), buffer, buffer + n);
  fclose(f);
  return out;
}

// A temporary folder that also holds the file module's error log; a read that
// runs into the end of a part by mistake gives up at once instead of retrying
// for 120 s.
class PackTempDirTest : public filetest::FileModuleDirTest {
 protected:
  PackTempDirTest() : FileModuleDirTest({"packa_pack_", "", true, true}) {}
  size_t LogLines() const { return LogLineCount(); }
};

}  // namespace packa

namespace packtest {

using packa::Bytes;
using packa::ToBytes;

// The little-endian word at `at`, and one appended.
inline uint32_t Word(const Bytes& b, size_t at) { return packa::Get32(b, at); }
inline void PutWord(Bytes* b, uint32_t v) { packa::Put32(b, v); }

// Text that compresses well, and bytes that do not.
inline Bytes Compressible(size_t n, int seed = 0) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>("abcdefgh"[(i / 7 + seed) % 8]);
  return out;
}
inline Bytes Noise(size_t n, uint32_t seed = 1) {
  Bytes out(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x);
  }
  return out;
}

// One file of a hand-built package.
struct RawFile {
  std::string name;  // copied into the 260-byte field (no terminator when 260 long)
  Bytes block;       // the data block as stored (already masked if needed)
  uint32_t length;
  uint32_t stored;
  int64_t offset = -1;  // -1: where the block is placed
};

// Options of a hand-built package.
struct BuildOptions {
  bool safe_header = true;
  uint32_t flags = 0;
  int64_t count = -1;         // -1: the number of files
  uint32_t version = kPackVersion;
  int64_t safe_end = -1;      // -1: the real end
  bool raw_records = false;   // records as 276 raw bytes instead of packed
  Bytes trailing;             // bytes after E
};

// Lays out [safe header][blocks][records][header][count][version] by hand.
inline Bytes BuildPackage(const std::vector<RawFile>& files, const BuildOptions& opt = {}) {
  Bytes out;
  if (opt.safe_header) out.resize(12);
  std::vector<uint32_t> offsets;
  for (const RawFile& f : files) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out.insert(out.end(), f.block.begin(), f.block.end());
  }
  uint32_t table = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < files.size(); ++i) {
    FILEENTRY e;
    std::memset(&e, 0, sizeof(e));
    std::memcpy(e.name, files[i].name.data(), std::min<size_t>(files[i].name.size(), 260));
    e.offset = files[i].offset >= 0 ? static_cast<uint32_t>(files[i].offset) : offsets[i];
    e.length = files[i].length;
    e.stored_size = files[i].stored;
    uint8_t packed[276];
    uint32_t l;
    if (opt.raw_records) {
      std::memcpy(packed, &e, 276);
      l = 276;
    } else {
      l = PackFileEntry(&e, packed);
    }
    PutWord(&out, l ^ PackKey1);
    PutWord(&out, l ^ PackKey1 ^ PackKey2);
    out.insert(out.end(), packed, packed + l);
  }
  PACKAGEHEADER h;
  InitPackHeader(&h, (opt.flags & kPackFlagEncrypt) != 0);
  h.flags = opt.flags;
  h.entry_offset = table ^ PackKey1;
  const uint8_t* hp = reinterpret_cast<const uint8_t*>(&h);
  out.insert(out.end(), hp, hp + sizeof(h));
  PutWord(&out, static_cast<uint32_t>(opt.count >= 0 ? opt.count : files.size()));
  PutWord(&out, opt.version);
  if (opt.safe_header) {
    uint32_t end = static_cast<uint32_t>(opt.safe_end >= 0 ? opt.safe_end : out.size());
    uint32_t words[3] = {kSafeHeaderTag1, end, kSafeHeaderTag2};
    std::memcpy(out.data(), words, 12);
  }
  out.insert(out.end(), opt.trailing.begin(), opt.trailing.end());
  return out;
}

// A temporary folder that is the base directory, with the error log in logs/.
class PackageTest : public filetest::FileModuleDirTest {
 protected:
  PackageTest() : FileModuleDirTest({"packb_test_", "logs", false, false}) {}

  Bytes ReadDisk(const std::string& name) const { return packa::ReadFileBytes(Path(name)); }
  void WriteDisk(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  int LogLines() const { return static_cast<int>(LogLineCount()); }

  // Reads a file of the package into a vector; false when the read fails.
  static bool ReadAll(VFilePackage& pack, const char* name, Bytes* out) {
    FILEENTRY e;
    if (!pack.GetFileEntry(name, &e)) return false;
    out->assign(e.length + 1, 0);
    uint32_t size = static_cast<uint32_t>(out->size());
    if (!pack.ReadFile(e, out->data(), &size)) return false;
    out->resize(size);
    return true;
  }
};

}  // namespace packtest

#endif  // TOLLGROVE_SDK_PACK_PACK_TEST_SUPPORT_H_
