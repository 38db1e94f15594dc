// Shared fixture and package builders of the VFilePackage tests.
#ifndef TOLLGROVE_SDK_PACK_FILE_PACKAGE_TEST_UTIL_H_
#define TOLLGROVE_SDK_PACK_FILE_PACKAGE_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/file/file_module.h"
#include "sdk/log/vlog.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_format.h"

namespace packtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline uint32_t Word(const Bytes& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

inline void PutWord(Bytes* b, uint32_t v) {
  uint8_t w[4];
  std::memcpy(w, &v, 4);
  b->insert(b->end(), w, w + 4);
}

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

// A temporary folder that is the base directory, with the error log in it.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/packb_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    SetLogDir((dir_ + "/logs").c_str());
    FileModuleInit(dir_.c_str());
  }
  void TearDown() override {
    FileModuleShutdown();
    SetLogDir("Logs");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  Bytes ReadDisk(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteDisk(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  std::string LogText() const {
    std::ifstream in(dir_ + "/logs/VF.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Logged(const std::string& message) const {
    return LogText().find("] " + message + "\n") != std::string::npos;
  }
  int LogLines() const {
    std::string t = LogText();
    int n = 0;
    for (size_t at = t.find("\n["); at != std::string::npos; at = t.find("\n[", at + 1)) ++n;
    return n;
  }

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

  std::string dir_;
};

}  // namespace packtest

#endif  // TOLLGROVE_SDK_PACK_FILE_PACKAGE_TEST_UTIL_H_
