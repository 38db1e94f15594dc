// Crash safety of every writing command: vpack killed with SIGKILL at random
// moments, and a run out of file space. After each, the package is the old
// one or the new one, never anything else, checked by verify and by content.
#ifndef _WIN32
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/testing/program.h"
#include "tools/vpack/vpack_test_support.h"

namespace fs = std::filesystem;

namespace {

using vpacktest::WriteAll;
using Contents = std::map<std::string, std::string>;

class VpackKillTest : public vpacktest::VpackTest {
 protected:
  // Starts vpack with args in dir_ (output not looked at); after delay it is
  // killed. Returns true when it ended on its own first.
  bool RunKilled(const std::vector<std::string>& args, std::chrono::microseconds delay) {
    tgtest::ProgramOptions options;
    options.working_dir = temp_.path();
    tgtest::StartedProgram child(VPACK_BINARY, args, options);
    EXPECT_TRUE(child.started());
    // Polled in short steps, so a run that ends early is seen at once.
    const auto until = std::chrono::steady_clock::now() + delay;
    bool ended = false;
    for (;;) {
      ended = child.Ended();
      const auto now = std::chrono::steady_clock::now();
      if (ended || now >= until) break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          until - now, std::chrono::microseconds(200)));
    }
    if (!ended) child.Kill(SIGKILL);
    return ended;
  }

  // Starts vpack with args in dir_ and sends it signal_number once it is
  // writing: a temporary file beside the package, or the package touched.
  // Only then is its handler certainly in place (a signal at a fixed moment
  // could come before it on a loaded machine). Returns false when the run
  // ended first; else *status is its exit status.
  bool InterruptWhileWriting(const std::vector<std::string>& args, int signal_number,
                             int* status) {
    const fs::path package = dir_ / "p.pkg";
    const auto untouched = fs::last_write_time(package);
    tgtest::ProgramOptions options;
    options.working_dir = temp_.path();
    tgtest::StartedProgram child(VPACK_BINARY, args, options);
    EXPECT_TRUE(child.started()) << child.error();
    for (;;) {
      if (child.Ended()) return false;
      std::error_code ec;
      bool writing = fs::last_write_time(package, ec) != untouched;
      for (const std::string& name : Names(dir_)) writing |= name.find(".vpack-") != std::string::npos;
      if (writing) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    child.Kill(signal_number);
    *status = child.Wait().exit_code;
    return true;
  }

  // Runs vpack to its end and returns how long it took.
  std::chrono::microseconds TimeOf(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunKilled(args, std::chrono::seconds(60)));
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
  }

  // A tree of count files, 1-20 KB, text and noise.
  void MakeTree(const fs::path& root, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
      const size_t n = 1024 + rng() % 20000;
      std::string data(n, ' ');
      for (size_t j = 0; j < n; ++j) {
        data[j] = i % 2 ? static_cast<char>(rng()) : "tollgrove \n"[(j + i) % 11];
      }
      WriteAll(root / ("d" + std::to_string(i % 9)) / ("f" + std::to_string(i) + ".dat"), data);
    }
  }
};

TEST_F(VpackKillTest, KilledAtRandomMomentsLeavesTheOldOrTheNewPackage) {
  MakeTree(dir_ / "src", 300, 1);
  MakeTree(dir_ / "src2", 300, 2);
  MakeTree(dir_ / "more", 60, 3);
  std::string big;
  for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 10007);
  WriteAll(dir_ / "big.txt", big);
  ASSERT_EQ(Run("create base.pkg src --compress").status, 0);
  const Contents base = PackageContents(dir_ / "base.pkg");
  ASSERT_EQ(base.size(), 300u);

  struct Case {
    std::vector<std::string> args;
    Contents after;
  };
  std::vector<Case> cases = {
      {{"create", "p.pkg", "src2", "--compress", "-j", "4"}, {}},
      {{"add", "p.pkg", "extra", "more", "--compress"}, {}},
      {{"replace", "p.pkg", "d0\\f0.dat", "big.txt", "--compress"}, {}},
      {{"remove", "p.pkg", "d1\\f1.dat"}, {}},
  };
  std::mt19937 rng(20261220);
  int finished = 0, killed = 0;
  for (Case& c : cases) {
    // The new state, from a run that is not killed.
    fs::copy_file(dir_ / "base.pkg", dir_ / "p.pkg", fs::copy_options::overwrite_existing);
    const auto duration = TimeOf(c.args);
    c.after = PackageContents(dir_ / "p.pkg");
    ASSERT_TRUE(c.after != base) << c.args[0];
    ASSERT_EQ(c.after.count("<unreadable>"), 0u) << c.args[0];
    for (int moment = 0; moment < 50; ++moment) {
      SCOPED_TRACE(c.args[0] + " moment " + std::to_string(moment));
      fs::copy_file(dir_ / "base.pkg", dir_ / "p.pkg", fs::copy_options::overwrite_existing);
      const auto delay = std::chrono::microseconds(
          std::uniform_int_distribution<int64_t>(0, duration.count() * 11 / 10)(rng));
      (RunKilled(c.args, delay) ? finished : killed)++;
      const Contents now = PackageContents(dir_ / "p.pkg");
      EXPECT_TRUE(now == base || now == c.after) << now.size() << " files";
      EXPECT_EQ(Run("verify p.pkg").status, 0);
      // A killed create may leave its temporary file beside the package,
      // never in place of it; it is cleared for the next moment.
      for (const std::string& name : Names(dir_)) {
        if (name.find(".vpack-") != std::string::npos) fs::remove(dir_ / name);
      }
    }
  }
  // Most moments must really interrupt the run for the test to mean anything.
  EXPECT_GT(killed, 100) << finished << " runs ended before the kill";
}

// Ctrl-C or SIGTERM while create or add writes: the run stops at the next file,
// removes its temporary file, saves nothing, and ends with 128 + the signal.
TEST_F(VpackKillTest, InterruptedWritesCleanUp) {
  MakeTree(dir_ / "src", 300, 8);
  std::string big(1 << 22, ' ');
  std::mt19937 rng(9);
  for (char& ch : big) ch = static_cast<char>(rng());
  for (int i = 0; i < 16; ++i) WriteAll(dir_ / "src" / ("big" + std::to_string(i)), big);
  ASSERT_EQ(Run("create base.pkg src").status, 0);
  const Contents base = PackageContents(dir_ / "base.pkg");
  int interrupted = 0;
  for (int signal_number : {SIGINT, SIGTERM}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"create", "p.pkg", "src", "--compress", "-j", "1"},
          std::vector<std::string>{"add", "p.pkg", "extra", "src", "--compress", "-j", "1"}}) {
      SCOPED_TRACE(args[0] + " signal " + std::to_string(signal_number));
      fs::copy_file(dir_ / "base.pkg", dir_ / "p.pkg", fs::copy_options::overwrite_existing);
      int status = 0;
      if (!InterruptWhileWriting(args, signal_number, &status)) continue;
      ++interrupted;
      EXPECT_EQ(status, 128 + signal_number);
      EXPECT_TRUE(PackageContents(dir_ / "p.pkg") == base);
      for (const std::string& name : Names(dir_)) EXPECT_EQ(name.find(".vpack-"), std::string::npos);
    }
  }
  EXPECT_GT(interrupted, 0);
}

// extract killed at random moments: no file ever stands cut under its own
// name, and the next run (here with -n, which keeps what exists) clears the
// temporary files and writes every file whole.
TEST_F(VpackKillTest, KilledExtractLeavesNoCutFile) {
  std::mt19937 rng(11);
  for (int i = 0; i < 6; ++i) {
    std::string data(1 << 23, ' ');
    for (char& ch : data) ch = static_cast<char>(rng());
    WriteAll(dir_ / "src" / ("d" + std::to_string(i % 2)) / ("f" + std::to_string(i)), data);
  }
  ASSERT_EQ(Run("create p.pkg src").status, 0);
  std::map<std::string, std::string> want;
  for (const auto& [name, data] : PackageContents(dir_ / "p.pkg")) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    want[path] = data;
  }
  ASSERT_EQ(want.size(), 6u);
  const std::vector<std::string> args = {"extract", "p.pkg", "-d", "out", "-j", "2"};
  const fs::path out = dir_ / "out";
  auto files = [&] {
    std::map<std::string, std::string> got;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      if (e.is_regular_file()) {
        got[fs::relative(e.path(), out).generic_string()] = vpacktest::ReadAll(e.path());
      }
    }
    return got;
  };
  const auto duration = TimeOf(args);
  ASSERT_EQ(files(), want);
  int killed = 0;
  for (int moment = 0; moment < 40; ++moment) {
    SCOPED_TRACE("moment " + std::to_string(moment));
    fs::remove_all(out);
    // Killed at a random moment once it has begun to write.
    tgtest::ProgramOptions options;
    options.working_dir = temp_.path();
    {
      tgtest::StartedProgram child(VPACK_BINARY, args, options);
      ASSERT_TRUE(child.started()) << child.error();
      std::error_code ec;
      while (!child.Ended() && !fs::exists(out / "d0", ec) && !fs::exists(out / "d1", ec)) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::uniform_int_distribution<int64_t>(0, duration.count() / 2)(rng)));
      if (child.Kill(SIGKILL)) ++killed;
    }
    if (!fs::exists(out)) continue;
    for (const auto& [name, data] : files()) {
      if (name.find(".vpack-") != std::string::npos) continue;  // a temporary file
      ASSERT_EQ(want.count(name), 1u) << name;
      EXPECT_TRUE(data == want.at(name)) << name << " is cut: " << data.size() << " bytes";
    }
    vpacktest::Result again = Run("extract p.pkg -d out -n");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(files() == want);
  }
  EXPECT_GT(killed, 10);
}

// A file-size limit just above the package: writes past it fail (EFBIG)
// instead of killing the process, since the signal is ignored.
class VpackFullDiskTest : public VpackKillTest {
 protected:
  void SetUp() override {
    VpackKillTest::SetUp();
    MakeTree(dir_ / "src", 100, 4);
    ASSERT_EQ(Run("create p.pkg src").status, 0);
    before_ = PackageContents(dir_ / "p.pkg");
    limit_ = std::to_string(fs::file_size(dir_ / "p.pkg") / 512 + 64);
    std::string noise(1 << 20, ' ');
    std::mt19937 rng(5);
    for (char& ch : noise) ch = static_cast<char>(rng());
    WriteAll(dir_ / "noise.bin", noise);
    MakeTree(dir_ / "src2", 100, 6);
    MakeTree(dir_ / "big", 300, 7);
  }

  // Runs vpack with files limited to limit_ blocks of 512 bytes (as
  // `ulimit -f`); its standard error is kept in err_.
  int Limited(const std::string& args) {
    tgtest::ProgramOptions options;
    options.file_size_limit = std::stoull(limit_) * 512;
    const vpacktest::Result r = Run(args, options);
    err_ = r.err;
    return r.status;
  }

  static constexpr const char* kEdits[] = {"add p.pkg noise.bin noise.bin", "add p.pkg extra src2",
                                           "replace p.pkg d0\\\\f0.dat noise.bin"};
  std::string err_;
  Contents before_;
  std::string limit_;
};

TEST_F(VpackFullDiskTest, EditsReportTheFailure) {
  for (const char* args : kEdits) {
    SCOPED_TRACE(args);
    fs::copy_file(dir_ / "p.pkg", dir_ / "saved.pkg", fs::copy_options::overwrite_existing);
    EXPECT_EQ(Limited(args), 1);
    const std::string err = err_;
    EXPECT_EQ(err.rfind("vpack: cannot save p.pkg: ", 0), 0u) << err;
    fs::copy_file(dir_ / "saved.pkg", dir_ / "p.pkg", fs::copy_options::overwrite_existing);
  }
}

// The package's save flushes and checks every write before the safe header
// is rewritten, so a full disk leaves the old package as it was.
TEST_F(VpackFullDiskTest, EditsKeepTheOldPackage) {
  for (const char* args : kEdits) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Limited(args), 1);
    EXPECT_NE(err_.find("File too large"), std::string::npos);
    EXPECT_TRUE(PackageContents(dir_ / "p.pkg") == before_);
    EXPECT_EQ(Run("verify p.pkg").status, 0);
  }
}

TEST_F(VpackFullDiskTest, CreateLeavesNoPackageAndNoTemporaryFile) {
  EXPECT_EQ(Limited("create q.pkg big --crc"), 1);
  const std::string err = err_;
  EXPECT_EQ(err.rfind("vpack: cannot save q.pkg: ", 0), 0u) << err;
  EXPECT_FALSE(fs::exists(dir_ / "q.pkg"));
  // An old package of that name stays as it was.
  fs::copy_file(dir_ / "p.pkg", dir_ / "q.pkg");
  EXPECT_EQ(Limited("create q.pkg big"), 1);
  EXPECT_TRUE(PackageContents(dir_ / "q.pkg") == before_);
  for (const std::string& name : Names(dir_)) EXPECT_EQ(name.find(".vpack-"), std::string::npos);
}

}  // namespace
#endif  // !_WIN32
