// A private temporary folder for one fuzz target, made on first use and
// removed with everything in it when the process exits.
#ifndef TOLLGROVE_FUZZ_FUZZ_TEMP_DIR_H_
#define TOLLGROVE_FUZZ_FUZZ_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

inline std::string& FuzzTempDirPath() {
  static std::string dir;
  return dir;
}

inline void RemoveFuzzTempDir() {
  std::error_code ec;
  if (!FuzzTempDirPath().empty()) std::filesystem::remove_all(FuzzTempDirPath(), ec);
}

// The folder (named after prefix), or "/tmp" when none can be made.
inline const std::string& FuzzTempDir(const char* prefix) {
  std::string& dir = FuzzTempDirPath();
  if (dir.empty()) {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      dir = pattern;
      atexit(RemoveFuzzTempDir);
    } else {
      dir = "/tmp";
    }
  }
  return dir;
}

#endif  // TOLLGROVE_FUZZ_FUZZ_TEMP_DIR_H_
