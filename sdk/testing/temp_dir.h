// TempDir: a new folder under the system's temporary folder, made and removed
// with std::filesystem (no shell, no POSIX calls), so the same test runs on
// every system. The path uses '/' separators, which the SDK takes everywhere.
//
// Ownership: the folder and everything in it belong to the object and go with
// it. Not copyable.
#ifndef TOLLGROVE_SDK_TESTING_TEMP_DIR_H_
#define TOLLGROVE_SDK_TESTING_TEMP_DIR_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tgtest {

// A UTF-8 path (as every test writes them) for std::filesystem.
std::filesystem::path FsPath(const std::string& utf8);

class TempDir {
 public:
  // Makes <temp>/<prefix><6 random characters>; path() is empty on failure.
  explicit TempDir(const std::string& prefix = "tollgrove_");
  // Removes the folder and what it holds (best effort).
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing separator.
  const std::string& path() const { return path_; }
  // name inside the folder.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Removes the folder now; true when it is gone (or was never made).
  bool Remove();

 private:
  std::string path_;
};

// The whole content of a file as bytes ("" when it cannot be read).
std::string ReadFileText(const std::string& path);
// Writes bytes as the whole content of a file; false when it cannot.
bool WriteFileText(const std::string& path, const std::string& bytes);

// std::fopen with a UTF-8 path on every system (the Windows runtime reads
// narrow paths in the ANSI code page). The caller closes the stream.
FILE* OpenFile(const std::string& path, const char* mode);
// Writes bytes at offset of a file (made when missing), leaving the rest of
// it as it is; false when it cannot.
bool WriteFileAt(const std::string& path, uint64_t offset, const std::string& bytes);

// One new folder level; false when it cannot be made (existing included).
bool MakeDir(const std::string& path);
// Whether anything (file, folder) is at path.
bool Exists(const std::string& path);
// Removes one file; false when there is none or it stays.
bool RemoveFile(const std::string& path);

// Makes path the current directory for its lifetime, then restores the one
// before. ok() tells whether the change happened. Not copyable.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& path);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path saved_;
  bool ok_ = false;
};

}  // namespace tgtest

#endif  // TOLLGROVE_SDK_TESTING_TEMP_DIR_H_
