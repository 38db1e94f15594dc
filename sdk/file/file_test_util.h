// Shared fixture pieces of the file layer's tests: a temporary folder, raw
// file helpers and a log folder for the error log; FileModuleDirTest is also
// the base of the package tests' fixtures.
#ifndef TOLLGROVE_SDK_FILE_FILE_TEST_UTIL_H_
#define TOLLGROVE_SDK_FILE_FILE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/file/file_module.h"
#include "sdk/file/split_file.h"
#include "sdk/file/vfilepackbase.h"
#include "sdk/log/vlog.h"
#include "sdk/testing/temp_dir.h"

namespace filetest {

// A temporary folder removed at the end of the test; the file module and the
// log directory are put back to their start state around each test.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<tgtest::TempDir>("vfile");
    ASSERT_FALSE(temp_->path().empty());
    dir_ = temp_->path();
    saved_log_dir_ = GetLogDir();
    SetLogDir((dir_ + "/Logs").c_str());
    FileModuleShutdown();
  }
  void TearDown() override {
    FileModuleShutdown();
    SetLogDir(saved_log_dir_.c_str());
    ASSERT_TRUE(temp_->Remove());
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void WriteRaw(const std::string& name, const std::string& bytes) const {
    FILE* f = tgtest::OpenFile(Path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }

  std::string ReadRaw(const std::string& name) const {
    std::string s;
    FILE* f = tgtest::OpenFile(Path(name).c_str(), "rb");
    if (f == nullptr) return s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }

  // The error log's text so far ("" when there is none).
  std::string ErrorLogText() const { return ReadRaw("Logs/VF.log"); }

  std::unique_ptr<tgtest::TempDir> temp_;
  std::string dir_;
  std::string saved_log_dir_;
};

// Reads a whole file as bytes ("" when it cannot be opened).
inline std::string ReadWholeFile(const std::string& path) {
  std::string s;
  FILE* f = tgtest::OpenFile(path.c_str(), "rb");
  if (f == nullptr) return s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// How a FileModuleDirTest sets up its folder.
struct FileModuleDirOptions {
  const char* prefix;     // start of the temporary folder's name
  const char* log_subdir;  // error log folder under the temporary one; "" for itself
  bool fast_transfers;     // a failing transfer gives up at once instead of after 120 s
  bool checked_removal;    // the removal must succeed; else it is best effort
};

// A temporary folder that is the file module's base directory and holds the
// error log; the file module and the log directory are put back afterwards.
// Derived fixtures pass their options to the constructor.
class FileModuleDirTest : public ::testing::Test {
 protected:
  explicit FileModuleDirTest(const FileModuleDirOptions& options) : options_(options) {}

  void SetUp() override {
    temp_ = std::make_unique<tgtest::TempDir>(options_.prefix);
    ASSERT_FALSE(temp_->path().empty());
    dir_ = temp_->path();
    log_dir_ = options_.log_subdir[0] == '\0' ? dir_ : dir_ + "/" + options_.log_subdir;
    SetLogDir(log_dir_.c_str());
    FileModuleInit(dir_.c_str());
    if (options_.fast_transfers) {
      TransferHooks fast{nullptr, nullptr, &FastTick, nullptr};
      SetTransferHooks(&fast);
    }
  }
  void TearDown() override {
    if (options_.fast_transfers) SetTransferHooks(nullptr);
    FileModuleShutdown();
    SetLogDir("Logs");
    const bool removed = temp_->Remove();
    if (options_.checked_removal) {
      ASSERT_TRUE(removed);
    }
  }

  // A clock that jumps past the transfer time-out on every query.
  static uint32_t FastTick(void*) {
    static uint32_t clock = 0;
    return clock += 1000;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The error log's text so far ("" when there is none).
  std::string LogText() const { return ReadWholeFile(log_dir_ + "/VF.log"); }
  // Whether a log line "[time] <message>" was written.
  bool Logged(const std::string& message) const {
    return LogText().find("] " + message + "\n") != std::string::npos;
  }
  // The number of log lines after the first one.
  size_t LogLineCount() const {
    std::string text = LogText();
    size_t lines = 0;
    for (size_t at = text.find("\n["); at != std::string::npos; at = text.find("\n[", at + 1)) ++lines;
    return lines;
  }

  std::string dir_;
  std::string log_dir_;

 private:
  std::unique_ptr<tgtest::TempDir> temp_;
  FileModuleDirOptions options_;
};

// A package serving files from a map; counts its shared-file traffic.
class FakePackage : public VFilePackBase {
 public:
  const char* GetFolder() override { return folder.c_str(); }
  bool ContainsFile(const char* name) override {
    asked.push_back(name);
    return files.count(name) != 0;
  }
  void* OpenSharedFile(const char* name, uint8_t** data, uint32_t* size, bool temp_memory) override {
    asked.push_back(name);
    last_temp = temp_memory;
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    std::string* block = new std::string(it->second);
    *data = reinterpret_cast<uint8_t*>(block->data());
    *size = static_cast<uint32_t>(block->size());
    ++open_count;
    return block;
  }
  void CloseSharedFile(void* handle) override {
    delete static_cast<std::string*>(handle);
    ++close_count;
  }

  std::string folder;
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  bool last_temp = false;
  int open_count = 0;
  int close_count = 0;
};

// Installs a FakePackage as the answer of every lookup for the scope.
class ScopedFakeFinder {
 public:
  explicit ScopedFakeFinder(FakePackage* package) {
    Package() = package;
    Calls().clear();
    SetPackageFinder(&Find);
  }
  ~ScopedFakeFinder() {
    SetPackageFinder(nullptr);
    Package() = nullptr;
  }
  // Every (path, localization) the finder was asked.
  static std::vector<std::pair<std::string, bool>>& Calls() {
    static std::vector<std::pair<std::string, bool>> calls;
    return calls;
  }

 private:
  static FakePackage*& Package() {
    static FakePackage* package = nullptr;
    return package;
  }
  static VFilePackBase* Find(const char* path, bool localization) {
    Calls().emplace_back(path, localization);
    return Package();
  }
};

}  // namespace filetest

#endif  // TOLLGROVE_SDK_FILE_FILE_TEST_UTIL_H_
