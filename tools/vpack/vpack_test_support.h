// Test support of the vpack tests: a temporary folder, running the built
// vpack binary in it, and small trees to pack.
#ifndef TOLLGROVE_TOOLS_VPACK_VPACK_TEST_SUPPORT_H_
#define TOLLGROVE_TOOLS_VPACK_VPACK_TEST_SUPPORT_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <vector>
#include <string>

#include "gtest/gtest.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/package_view.h"

namespace vpacktest {

// Standard input of every run: never a terminal, so nothing asks. (The
// Windows runner's small shell has no input redirection; there the tests do
// not run on a console.)
#ifdef _WIN32
#define VPACK_NO_INPUT ""
#else
#define VPACK_NO_INPUT " </dev/null"
#endif

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
  std::string err;
};

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << data;
}

class VpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vpack-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  Result Run(const std::string& args) {
    const std::string out = (dir_ / "stdout").string();
    const std::string err = (dir_ / "stderr").string();
    const std::string command = "cd '" + dir_.string() + "' && '" VPACK_BINARY "' " + args +
                                VPACK_NO_INPUT " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }

  // A tree with nested folders, an empty file, a Chinese name, compressible
  // and incompressible content.
  std::map<std::string, std::string> MakeTree(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "region line " + std::to_string(i % 7) + "\n";
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
      x = x * 1103515245u + 12345u;
      noise.push_back(static_cast<char>(x >> 24));
    }
    files["readme.txt"] = "hello\n";
    files["empty.bin"] = "";
    files["maps/world/precinct.clt"] = text;
    files["maps/world/deep/noise.dat"] = noise;
    files["文本/中文.txt"] = "中文内容";
    for (const auto& [name, data] : files) WriteAll(root / fs::u8path(name), data);
    return files;
  }

  void ExpectSameTree(const std::map<std::string, std::string>& files, const fs::path& root) {
    int count = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) ++count;
    }
    EXPECT_EQ(count, static_cast<int>(files.size()));
    for (const auto& [name, data] : files) {
      const fs::path p = root / fs::u8path(name);
      ASSERT_TRUE(fs::exists(p)) << name;
      EXPECT_EQ(ReadAll(p), data) << name;
    }
  }

  // Adds a file to a package through the SDK, with no check of the name.
  static void AddWithSdk(const fs::path& package, const char* name, std::string data) {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(package.string().c_str(), "", 0, false));
    ASSERT_TRUE(pack.AppendFile(name, reinterpret_cast<uint8_t*>(data.data()),
                                static_cast<uint32_t>(data.size()), false));
    ASSERT_TRUE(pack.Close());
  }

  // Every file of a package (names as stored) and its content, read in this
  // process; the name "<unreadable>" when the package does not open.
  static std::map<std::string, std::string> PackageContents(const fs::path& package,
                                                            bool encrypt = false) {
    std::map<std::string, std::string> out;
    VPackageView view;
    if (!view.Open(package.string().c_str(), encrypt, false)) return {{"<unreadable>", ""}};
    for (int i = 0; i < view.GetFileCount(); ++i) {
      VPackageEntry e;
      if (!view.GetEntry(i, &e)) continue;
      std::string data(e.length + 1, '\0');
      uint32_t size = static_cast<uint32_t>(data.size());
      if (!view.ReadFile(e, reinterpret_cast<uint8_t*>(data.data()), &size)) {
        out[e.name] = "<bad>";
        continue;
      }
      data.resize(size);
      out[e.name] = data;
    }
    return out;
  }

  // Names in the folder (not below it).
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

}  // namespace vpacktest

#endif  // TOLLGROVE_TOOLS_VPACK_VPACK_TEST_SUPPORT_H_
