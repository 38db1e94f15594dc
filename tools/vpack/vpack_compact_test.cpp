// Space a package gives back: a failed edit cuts its blocks away again, and
// compact rewrites a package without the dead space that replacements,
// removals and stopped edits leave.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/testing/program.h"
#include "tools/vpack/vpack_test_support.h"

namespace fs = std::filesystem;

namespace {

using vpacktest::ReadAll;
using vpacktest::WriteAll;
using Contents = std::map<std::string, std::string>;

// Runs vpack on generated trees and checks that compact gives back dead space and that refused or
// killed runs lose no file. MakeTree and Noise fill the inputs from fixed seeds, so each run of a
// test works on the same bytes. The tests note the package's size, contents or raw bytes before an
// edit and compare them afterwards. The disk-limit and kill tests are left out on Windows.
class VpackCompactTest : public vpacktest::VpackTest {
 protected:
  // A tree of count files of 1-20 KB, text and noise, in nine folders.
  void MakeTree(const fs::path& root, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
      // Gives 1024 to 21023 bytes.
      const size_t n = 1024 + rng() % 20000;
      std::string data(n, ' ');
      for (size_t j = 0; j < n; ++j) {
        // Odd files are noise, which hardly compresses, and even ones repeat a text that
        // compresses well. The text has 11 characters, so % 11 stays short of its closing null;
        // adding i shifts the start, and file 2 begins with 'l'.
        data[j] = i % 2 ? static_cast<char>(rng()) : "tollgrove \n"[(j + i) % 11];
      }
      // The folder follows from the number, which is how the tests know names such as d3\f3.dat;
      // file 13 lands in d4.
      WriteAll(root / ("d" + std::to_string(i % 9)) / ("f" + std::to_string(i) + ".dat"), data);
    }
  }

  static std::string Noise(size_t n, uint32_t seed) {
    std::string data(n, ' ');
    std::mt19937 rng(seed);
    for (char& ch : data) ch = static_cast<char>(rng());
    return data;
  }

  // list's output without the dead-space line.
  std::string ListedFiles(const std::string& package) {
    const vpacktest::Result r = Run("list " + package);
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t dead = r.out.find("dead space: ");
    // Cuts from the dead-space line to the end, so this relies on list printing that line after
    // the files and totals.
    return dead == std::string::npos ? r.out : r.out.substr(0, dead);
  }
};

#ifndef _WIN32
// With files limited to a little more than the package (as a nearly full
// disk), the edits fail; the package keeps its old size and its old state.
TEST_F(VpackCompactTest, EditsRefusedByAFullDiskLeaveTheOldSize) {
  MakeTree(dir_ / "src", 100, 4);
  MakeTree(dir_ / "src2", 100, 6);
  WriteAll(dir_ / "noise.bin", Noise(1 << 20, 5));
  ASSERT_EQ(Run("create p.pkg src --crc").status, 0);
  ASSERT_EQ(Run("replace p.pkg d0\\\\f0.dat noise.bin").status, 0);  // a package with dead space
  fs::copy_file(dir_ / "p.pkg", dir_ / "saved.pkg");
  const uint64_t size = fs::file_size(dir_ / "p.pkg");
  const Contents before = PackageContents(dir_ / "p.pkg");
  tgtest::ProgramOptions limited;
  // Rounds the size down to whole 512-byte units and adds 64 of them: 1000000 bytes give (1953 +
  // 64) * 512 = 1032704. That leaves at most 32 KB to grow, far less than the 1 MB of noise.bin.
  limited.file_size_limit = (size / 512 + 64) * 512;
  // The package is not copied back between the rounds, so each edit also starts from what the
  // failed one before it left.
  for (const char* args : {"add p.pkg noise2.bin noise.bin", "add p.pkg extra src2 --compress",
                           "replace p.pkg d1\\\\f1.dat noise.bin -j 4"}) {
    SCOPED_TRACE(args);
    const vpacktest::Result r = Run(args, limited);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(fs::file_size(dir_ / "p.pkg"), size);
    // Compared inside EXPECT_TRUE so that a failure does not print whole packages, as EXPECT_EQ
    // would.
    EXPECT_TRUE(ReadAll(dir_ / "p.pkg") == ReadAll(dir_ / "saved.pkg"));
    EXPECT_TRUE(PackageContents(dir_ / "p.pkg") == before);
    EXPECT_EQ(Run("verify p.pkg").status, 0);
  }
}
#endif

TEST_F(VpackCompactTest, CompactGivesBackTheDeadSpaceAndKeepsEveryFile) {
  MakeTree(dir_ / "src", 60, 2);
  WriteAll(dir_ / "noise.bin", Noise(200000, 7));
  for (const char* options : {"--crc", "--compress --encrypt"}) {
    SCOPED_TRACE(options);
    // Whether a package is masked has to be said on every later command, so the flag is carried
    // along from the create options.
    const std::string enc = std::string(options).find("--encrypt") != std::string::npos ? " --encrypt" : "";
    ASSERT_EQ(Run(std::string("create p.pkg src ") + options).status, 0);
    const std::string fresh = Run("list p.pkg" + enc).out;
    // A new package must report no dead space; what is found further down then comes from the
    // edits.
    EXPECT_EQ(fresh.find("dead space: "), std::string::npos) << fresh;
    ASSERT_EQ(Run("remove p.pkg d3\\\\f3.dat" + enc).status, 0);
    ASSERT_EQ(Run("replace p.pkg d4\\\\f4.dat noise.bin" + enc + " " + options).status, 0);
    ASSERT_EQ(Run("add p.pkg new\\\\noise.bin noise.bin" + enc).status, 0);
    const uint64_t size = fs::file_size(dir_ / "p.pkg");
    const Contents contents = PackageContents(dir_ / "p.pkg", !enc.empty());
    const std::string listed = ListedFiles("p.pkg" + enc);
    const vpacktest::Result list = Run("list p.pkg" + enc);
    // Without this check the test could pass on a package that had nothing to give back.
    EXPECT_NE(list.out.find("dead space: "), std::string::npos) << list.out;
    const vpacktest::Result verify = Run("verify p.pkg" + enc);
    EXPECT_EQ(verify.status, 0);
    // Dead space is no error: verify still exits with 0 and only mentions it on standard error.
    // After compact that output must be empty.
    EXPECT_NE(verify.err.find("vpack: dead space: "), std::string::npos) << verify.err;

    const vpacktest::Result compact = Run("compact p.pkg" + enc);
    ASSERT_EQ(compact.status, 0) << compact.err;
    EXPECT_LT(fs::file_size(dir_ / "p.pkg"), size);
    EXPECT_TRUE(PackageContents(dir_ / "p.pkg", !enc.empty()) == contents);
    EXPECT_EQ(Run("list p.pkg" + enc).out, listed);  // the same listing, no dead space
    const vpacktest::Result verified = Run("verify p.pkg" + enc);
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.err, "");
    // The first round leaves its files here, and extract without -o would refuse to overwrite them
    // in the second.
    fs::remove_all(dir_ / "out");
    ASSERT_EQ(Run("extract p.pkg -d out" + enc).status, 0);
    int extracted = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) extracted += e.is_regular_file();
    EXPECT_EQ(extracted, static_cast<int>(contents.size()));
    EXPECT_TRUE(ReadAll(dir_ / "out" / "new" / "noise.bin") == ReadAll(dir_ / "noise.bin"));
    // Nothing is left to give back a second time.
    const uint64_t compacted = fs::file_size(dir_ / "p.pkg");
    ASSERT_EQ(Run("compact p.pkg" + enc).status, 0);
    EXPECT_EQ(fs::file_size(dir_ / "p.pkg"), compacted);
    for (const std::string& name : Names(dir_)) EXPECT_EQ(name.find(".vpack-"), std::string::npos);
  }
}

#ifndef _WIN32
// Killed at any moment, compact leaves the old package byte for byte; the
// temporary file it may leave is cleared by the next run.
TEST_F(VpackCompactTest, KilledCompactLeavesTheOldPackage) {
  MakeTree(dir_ / "src", 300, 3);
  // Six files of 2 MB make compact run long enough for a kill to land in the middle of it.
  // Removing big0 below leaves one such block as dead space.
  for (int i = 0; i < 6; ++i) WriteAll(dir_ / "src" / ("big" + std::to_string(i)), Noise(2 << 20, i));
  ASSERT_EQ(Run("create p.pkg src").status, 0);
  ASSERT_EQ(Run("remove p.pkg big0").status, 0);
  const std::string old_bytes = ReadAll(dir_ / "p.pkg");
  fs::copy_file(dir_ / "p.pkg", dir_ / "base.pkg");
  tgtest::ProgramOptions options;
  options.working_dir = temp_.path();
  // One undisturbed run is timed to set the range of the random delays, and its result is what a
  // finished compact must look like.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run("compact p.pkg").status, 0);
  const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const Contents after = PackageContents(dir_ / "p.pkg");
  ASSERT_TRUE(after == PackageContents(dir_ / "base.pkg"));
  std::mt19937 rng(77);
  int killed = 0;
  for (int moment = 0; moment < 30; ++moment) {
    SCOPED_TRACE("moment " + std::to_string(moment));
    fs::copy_file(dir_ / "base.pkg", dir_ / "p.pkg", fs::copy_options::overwrite_existing);
    // If the timed run took 40 ms, the kill comes after 0 to 40000 microseconds, spread evenly
    // over the whole run.
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(0, duration.count())(rng));
    tgtest::StartedProgram child(VPACK_BINARY, {"compact", "p.pkg"}, options);
    ASSERT_TRUE(child.started());
    std::this_thread::sleep_for(delay);
    // A child that has already finished is not counted, so killed holds only the rounds in which
    // the signal was sent.
    if (!child.Ended()) {
      child.Kill(SIGKILL);
      ++killed;
    }
    // The child must be gone before the package is read, or the file could still change during the
    // check.
    child.Wait();
    const std::string now = ReadAll(dir_ / "p.pkg");
    // Two outcomes are allowed: the old bytes exactly, or a package with the contents of the
    // finished run. Anything in between fails here or in verify.
    if (now != old_bytes) EXPECT_TRUE(PackageContents(dir_ / "p.pkg") == after);  // finished
    EXPECT_EQ(Run("verify p.pkg").status, 0);
    for (const std::string& name : Names(dir_)) {
      if (name.find(".vpack-") != std::string::npos) fs::remove(dir_ / name);
    }
  }
  // On a machine where most children end before their delay is over, the loop would prove little;
  // more than 10 of the 30 must have been killed.
  EXPECT_GT(killed, 10);
}
#endif

}  // namespace
