// Test support of the package tests: temporary folders that are the file
// module's base directory with its error log, and the one package builder of
// sdk/testing (bytes laid out without the code under test). namespace packa
// serves the format and VFilePackGame tests, namespace packtest the
// VFilePackage tests; both name the same builder and base fixture.
#ifndef TOLLGROVE_SDK_PACK_PACK_TEST_SUPPORT_H_
#define TOLLGROVE_SDK_PACK_PACK_TEST_SUPPORT_H_

#include <gtest/gtest.h>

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
#include "sdk/testing/package_builder.h"
#include "sdk/testing/temp_dir.h"

namespace packa {

using tgtest::Bytes;
using tgtest::Deflate;
using tgtest::Get32;
using tgtest::kFileCount;
using tgtest::LayOut;
using tgtest::LayoutOptions;
using tgtest::MaskBytes;
using tgtest::Put32;
using tgtest::SourceFile;
using tgtest::ToBytes;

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

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = tgtest::OpenFile(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline Bytes ReadFileBytes(const std::string& path) {
  Bytes out;
  FILE* f = tgtest::OpenFile(path.c_str(), "rb");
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

using tgtest::BuildOptions;
using tgtest::BuildPackage;
using tgtest::RawFile;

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
