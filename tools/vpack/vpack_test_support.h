// Test support of the vpack tests: a temporary folder, running the built
// vpack binary in it, and small trees to pack.
#ifndef TOLLGROVE_TOOLS_VPACK_VPACK_TEST_SUPPORT_H_
#define TOLLGROVE_TOOLS_VPACK_VPACK_TEST_SUPPORT_H_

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
#include "sdk/testing/program.h"
#include "sdk/testing/temp_dir.h"

namespace vpacktest {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
  std::string err;
};

// The words of a command line as a POSIX shell splits them, without running
// one and without expansion: blanks separate words, '...' keeps everything,
// "..." keeps everything but \\ \" \$ \` (which stand for the second
// character), and a \ outside quotes keeps the next character.
inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      for (++i; i < line.size() && line[i] != '\''; ++i) word += line[i];
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string("\\\"$`").find(line[i + 1]) != std::string::npos) {
          ++i;
        }
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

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
    ASSERT_FALSE(temp_.path().empty());
    dir_ = tgtest::FsPath(temp_.path());
  }

  // Runs vpack in dir_ with the words of args, standard input empty (never a
  // terminal, so nothing asks).
  Result Run(const std::string& args, const tgtest::ProgramOptions& limits = {}) {
    tgtest::ProgramOptions options = limits;
    options.working_dir = temp_.path();
    const tgtest::ProgramResult r = tgtest::RunProgram(VPACK_BINARY, Words(args), options);
    return Result{r.started ? r.exit_code : -1, r.out, r.err};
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

  tgtest::TempDir temp_{"vpack-test-"};
  fs::path dir_;
};

}  // namespace vpacktest

#endif  // TOLLGROVE_TOOLS_VPACK_VPACK_TEST_SUPPORT_H_
