/*
 * Makes and removes temporary folders and does small file jobs for tests, taking paths as UTF-8
 * strings that FsPath converts. File system errors come back as false, null or something empty,
 * not as exceptions. A TempDir owns its folder while path_ is not empty. A ScopedCurrentDir moves
 * the whole process, other threads included, until it is destroyed.
 */
#include "sdk/testing/temp_dir.h"

#include "sdk/testing/testing_internal.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace tgtest {

namespace {

// The seed is fixed for the process and the counter moves on at each call, so threads start from
// different x. Six letters out of 36 give about 2.2 billion names; a clash remains possible and is
// left to the caller.
std::string RandomSuffix() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t x = seed + 0x9E3779B97F4A7C15ull * (++counter);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 6; ++i) {
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    out += kLetters[(x >> 24) % 36];
  }
  return out;
}

}  // namespace

std::filesystem::path FsPath(const std::string& utf8) {
  // The char8_t pointer makes the path read the bytes as UTF-8; plain char would mean the code
  // page on Windows.
  return std::filesystem::path(reinterpret_cast<const char8_t*>(utf8.c_str()));
}

TempDir::TempDir(const std::string& prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / (prefix + RandomSuffix());
    // For a folder that already exists create_directory returns false, so another's folder is
    // never taken over and the next name is tried. If all 100 fail, path_ stays empty.
    if (std::filesystem::create_directory(candidate, ec) && !ec) {
      // Only the user may enter, as mkdtemp makes it.
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      const std::u8string text = candidate.generic_u8string();
      path_.assign(text.begin(), text.end());
      return;
    }
  }
}

TempDir::~TempDir() { Remove(); }

bool TempDir::Remove() {
  if (path_.empty()) return true;
  // On failure path_ is kept, so a later call or the destructor tries again.
  if (!testing_internal::RemoveTree(path_)) return false;
  path_.clear();
  return true;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return std::string();
  std::ostringstream out;
  // An empty file sets the fail bit on out, but str() still gives "".
  out << in.rdbuf();
  return out.str();
}

bool WriteFileText(const std::string& path, const std::string& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wide_mode(mode, mode + std::strlen(mode));  // ASCII
  return _wfopen(FsPath(path).c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

bool WriteFileAt(const std::string& path, uint64_t offset, const std::string& bytes) {
  const std::filesystem::path fs_path = FsPath(path);
  std::error_code ec;
  // Opening with in|out does not create a file, so a missing one is made empty first. Writing "ab"
  // at offset 10 then gives 12 bytes, the first ten zero.
  if (!std::filesystem::exists(fs_path, ec) && !std::ofstream(fs_path, std::ios::binary)) {
    return false;
  }
  // in|out keeps what is there; a write past the end leaves a hole (sparse
  // where the file system can).
  std::fstream out(fs_path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return false;
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream buffers, so a failed write may not show in its state before the flush.
  out.flush();
  return static_cast<bool>(out);
}

bool MakeDir(const std::string& path) {
  std::error_code ec;
  // Also false when the folder is already there; the parent must exist.
  return std::filesystem::create_directory(FsPath(path), ec) && !ec;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(FsPath(path), ec);
}

bool RemoveFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::remove(FsPath(path), ec) && !ec;
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& path) {
  std::error_code ec;
  saved_ = std::filesystem::current_path(ec);
  if (ec) return;
  std::filesystem::current_path(FsPath(path), ec);
  // Set only once the directory has really changed, so the destructor goes back only then.
  ok_ = !ec;
}

ScopedCurrentDir::~ScopedCurrentDir() {
  if (!ok_) return;
  std::error_code ec;
  std::filesystem::current_path(saved_, ec);
}

}  // namespace tgtest
