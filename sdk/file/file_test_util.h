// Shared fixture pieces of the file layer's tests: a temporary folder, raw
// file helpers and a log folder for the error log.
#ifndef TOLLGROVE_SDK_FILE_FILE_TEST_UTIL_H_
#define TOLLGROVE_SDK_FILE_FILE_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sdk/file/file_module.h"
#include "sdk/file/vfilepackbase.h"
#include "sdk/log/vlog.h"

namespace filetest {

// A temporary folder removed at the end of the test; the file module and the
// log directory are put back to their start state around each test.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "vfileXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    saved_log_dir_ = GetLogDir();
    SetLogDir((dir_ + "/Logs").c_str());
    FileModuleShutdown();
  }
  void TearDown() override {
    FileModuleShutdown();
    SetLogDir(saved_log_dir_.c_str());
    const std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void WriteRaw(const std::string& name, const std::string& bytes) const {
    FILE* f = std::fopen(Path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }

  std::string ReadRaw(const std::string& name) const {
    std::string s;
    FILE* f = std::fopen(Path(name).c_str(), "rb");
    if (f == nullptr) return s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }

  // The error log's text so far ("" when there is none).
  std::string ErrorLogText() const { return ReadRaw("Logs/VF.log"); }

  std::string dir_;
  std::string saved_log_dir_;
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
