// create and add on real trees: every problem found before anything is
// written, links named by their own path, atomic replacement, -j, --crc.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "gtest/gtest.h"
#include "tools/vpack/vpack_test_support.h"

namespace fs = std::filesystem;

namespace {

using vpacktest::ReadAll;
using vpacktest::Result;
using vpacktest::WriteAll;

class VpackCreateTest : public vpacktest::VpackTest {
 protected:
  bool Has(const Result& r, const std::string& text) { return r.err.find(text) != std::string::npos; }
};

#ifndef _WIN32
// Links need POSIX file systems (and no privilege there).
TEST_F(VpackCreateTest, EveryOffenderIsListedAndNothingWritten) {
  const fs::path src = dir_ / "src";
  WriteAll(dir_ / "outside.txt", "outside");
  WriteAll(src / "inc/xt_CONNMARK.h", "upper");
  WriteAll(src / "inc/xt_connmark.h", "lower");
  WriteAll(src / "notes: v2.txt", "colon");
  WriteAll(src / "back\\slash.txt", "backslash");
  WriteAll(src / "ok.txt", "fine");
  fs::create_symlink(dir_ / "outside.txt", src / "to_outside");
  fs::create_symlink("ok.txt", src / "to_sibling");
  fs::create_symlink("inc", src / "to_folder");
  fs::create_symlink("missing.txt", src / "dangling");
  fs::create_symlink("..", src / "inc/loop");
  // A package inside its own source folder.
  ASSERT_EQ(Run("create src/p.pkg src --no-follow").status, 1);  // twins still refused
  WriteAll(src / "p.pkg", "an older package");

  for (const char* follow : {"", " --no-follow"}) {
    SCOPED_TRACE(follow);
    Result r = Run(std::string("create src/p.pkg src") + follow);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r, "vpack: inc/xt_CONNMARK.h, inc/xt_connmark.h: names differ only in case"))
        << r.err;
    EXPECT_TRUE(Has(r, "vpack: notes: v2.txt: name holds ':'")) << r.err;
    EXPECT_TRUE(Has(r, "src/back\\slash.txt: name holds '\\'")) << r.err;
    EXPECT_TRUE(Has(r, "src/p.pkg: is the package being written")) << r.err;
    const bool follows = std::string(follow).empty();
    EXPECT_EQ(Has(r, "src/dangling: dangling link to missing.txt"), follows) << r.err;
    EXPECT_EQ(Has(r, "src/inc/loop: link loops back to"), follows) << r.err;
    // Followed, the folder link holds the twins a second time.
    EXPECT_EQ(Has(r, "to_folder/xt_CONNMARK.h, to_folder/xt_connmark.h"), follows) << r.err;
    EXPECT_EQ(Has(r, "skipped link"), !follows) << r.err;
    EXPECT_TRUE(Has(r, "nothing written")) << r.err;
    // Every line is one message of vpack's.
    size_t lines = 0;
    for (size_t at = 0; (at = r.err.find('\n', at)) != std::string::npos; ++at) ++lines;
    size_t prefixed = 0;
    for (size_t at = 0; (at = r.err.find("vpack: ", at)) != std::string::npos; ++at) ++prefixed;
    EXPECT_EQ(lines, prefixed) << r.err;
    // The old file is untouched and no temporary file is left beside it.
    EXPECT_EQ(ReadAll(src / "p.pkg"), "an older package");
    for (const std::string& name : Names(src)) EXPECT_EQ(name.find(".vpack-"), std::string::npos);
  }
}

// The package drops trailing spaces from a name as it stores it, so a folder
// holding "a" and "a " would give two entries called "a". Such twins are
// refused like case twins, before anything is written. (Windows folders
// cannot hold such a pair.)
TEST_F(VpackCreateTest, TwinsByThePackagesNormaliserAreRefused) {
  const fs::path src = dir_ / "src";
  WriteAll(src / "a", "one");
  WriteAll(src / "a ", "two");
  WriteAll(src / "sub/B", "three");
  WriteAll(src / "sub/b  ", "four");
  WriteAll(src / "sub/c", "five");
  const Result r = Run("create p.pck src");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r, "vpack: a, a : names differ only in case or trailing spaces (the package "
                     "would hold one)\n"))
      << r.err;
  EXPECT_TRUE(Has(r, "vpack: sub/B, sub/b  : names differ only in case or trailing spaces"))
      << r.err;
  EXPECT_TRUE(Has(r, "vpack: nothing written: 2 problems\n")) << r.err;
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"src"});  // no package, no temporary file

  // Added into an existing package, the same tree changes nothing.
  WriteAll(dir_ / "one/x", "x");
  ASSERT_EQ(Run("create p.pck one").status, 0);
  const std::string before = ReadAll(dir_ / "p.pck");
  const Result add = Run("add p.pck t src");
  EXPECT_EQ(add.status, 1);
  EXPECT_TRUE(Has(add, "vpack: t/a, t/a : names differ only in case or trailing spaces")) << add.err;
  EXPECT_EQ(ReadAll(dir_ / "p.pck"), before);
}

TEST_F(VpackCreateTest, LinksAreNamedByTheirOwnPath) {
  const fs::path src = dir_ / "src";
  WriteAll(dir_ / "outside/system.h", "outside content");
  WriteAll(src / "ok.txt", "fine");
  WriteAll(src / "inc/a.h", "a");
  fs::create_symlink(dir_ / "outside/system.h", src / "to_outside.h");
  fs::create_symlink("ok.txt", src / "to_sibling.txt");
  fs::create_symlink("inc", src / "to_folder");

  ASSERT_EQ(Run("create p.pkg src").status, 0);
  const std::map<std::string, std::string> expected = {
      {"inc\\a.h", "a"},
      {"ok.txt", "fine"},
      {"to_folder\\a.h", "a"},
      {"to_outside.h", "outside content"},
      {"to_sibling.txt", "fine"},
  };
  EXPECT_EQ(PackageContents(dir_ / "p.pkg"), expected);

  Result skip = Run("create q.pkg src --no-follow");
  ASSERT_EQ(skip.status, 0) << skip.err;
  EXPECT_EQ(PackageContents(dir_ / "q.pkg"),
            (std::map<std::string, std::string>{{"inc\\a.h", "a"}, {"ok.txt", "fine"}}));
  EXPECT_NE(skip.err.find("skipped link"), std::string::npos);
  EXPECT_EQ(Run("create q.pkg src --no-follow -q").err, "");
}
#endif

TEST_F(VpackCreateTest, CreateReplacesThePackageOnlyWhenSaved) {
  WriteAll(dir_ / "src/a.txt", "first");
  ASSERT_EQ(Run("create p.pkg src").status, 0);
  const std::string first = ReadAll(dir_ / "p.pkg");
  // A failing create (the package is among its own inputs) leaves the old
  // package exactly as it was.
  fs::copy_file(dir_ / "p.pkg", dir_ / "src/p.pkg");
  EXPECT_EQ(Run("create src/p.pkg src --compress").status, 1);
  EXPECT_TRUE(ReadAll(dir_ / "src/p.pkg") == first);
  fs::remove(dir_ / "src/p.pkg");
  WriteAll(dir_ / "src/b.txt", "second");
  ASSERT_EQ(Run("create p.pkg src").status, 0);
  EXPECT_EQ(PackageContents(dir_ / "p.pkg"),
            (std::map<std::string, std::string>{{"a.txt", "first"}, {"b.txt", "second"}}));
  // Nothing else beside it: no temporary file, no log.
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"p.pkg", "src"}));
  // Missing inputs and folders in the way are named with the system's reason.
  Result missing = Run("create p.pkg nowhere");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "vpack: nowhere: No such file or directory\n");
  Result no_folder = Run("create nofolder/p.pkg src");
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_NE(no_folder.err.find("vpack: cannot create nofolder/p.pkg: No such file or directory"),
            std::string::npos) << no_folder.err;
}

// A killed create leaves its hidden temporary file beside the package; the
// next create of that package removes those of its own naming written
// before it began, and nothing else.
TEST_F(VpackCreateTest, CreateRemovesTemporaryFilesAKilledRunLeft) {
  WriteAll(dir_ / "src/a.txt", "a");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto new_time = fs::file_time_type::clock::now() + std::chrono::hours(1);
  const struct {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {".p.vpack-0123abcd.pkg", true, true},
      {".p.vpack-0123abcd.pkx", true, true},
      {".p.vpack-ffffffff.pkg", false, false},  // a run of the same package going on
      {".p.vpack-0123abc.pkg", true, false},
      {".p.vpack-0123abcg.pkg", true, false},  // not a tag of ours
      {".p.vpack-0123abcd.txt", true, false},
      {".q.vpack-0123abcd.pkg", true, false},  // another package's
      {"p.vpack-0123abcd.pkg", true, false},
  };
  for (const auto& c : cases) {
    WriteAll(dir_ / c.name, "stale");
    fs::last_write_time(dir_ / c.name, c.old ? old_time : new_time);
  }
  Result r = Run("create p.pkg src");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  EXPECT_EQ(r.err, "vpack: removed .p.vpack-0123abcd.pkg, left by an earlier run\n"
                   "vpack: removed .p.vpack-0123abcd.pkx, left by an earlier run\n") << r.err;
  EXPECT_EQ(PackageContents(dir_ / "p.pkg"), (std::map<std::string, std::string>{{"a.txt", "a"}}));
  // In a folder, and quietly with -q.
  WriteAll(dir_ / "sub/.p.vpack-00000000.pck", "stale");
  fs::last_write_time(dir_ / "sub/.p.vpack-00000000.pck", old_time);
  Result quiet = Run("create sub/p.pck src -q");
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(Names(dir_ / "sub"), (std::vector<std::string>{"p.pck"}));
}

TEST_F(VpackCreateTest, AddRefusesNamesExtractWouldRefuse) {
  WriteAll(dir_ / "src/a.txt", "a");
  WriteAll(dir_ / "x.txt", "x");
  ASSERT_EQ(Run("create p.pkg src").status, 0);
  const std::string before = ReadAll(dir_ / "p.pkg");
  const struct {
    std::string name;
    const char* reason;
  } cases[] = {
      {"..\\\\evil.txt", "name climbs out with '..'"},
      {"a/../../up.txt", "name climbs out with '..'"},
      {"c:\\\\evil.txt", "name holds ':'"},
      {"\\\\abs.txt", "absolute name"},
      {"/abs.txt", "absolute name"},
      {"A.TXT", "already in the package"},
      {std::string(300, 'n'), "name too long"},
  };
  for (const auto& c : cases) {
    Result r = Run(std::string("add p.pkg \"") + c.name + "\" x.txt");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(ReadAll(dir_ / "p.pkg") == before) << c.name;
  }
  // A folder is added below a name, its files checked the same way.
  WriteAll(dir_ / "more/b.txt", "b");
  WriteAll(dir_ / "more/deep/c.txt", "c");
  ASSERT_EQ(Run("add p.pkg extra more --compress").status, 0);
  EXPECT_EQ(PackageContents(dir_ / "p.pkg"),
            (std::map<std::string, std::string>{
                {"a.txt", "a"}, {"extra\\b.txt", "b"}, {"extra\\deep\\c.txt", "c"}}));
  EXPECT_EQ(Run("add p.pkg extra more").status, 1);  // already there
  EXPECT_EQ(Run("add p.pkg self p.pkg").status, 1);  // the package itself
}

#ifdef __linux__
// A file that changes while it is read fails the edit half way: what was
// appended before it is dropped, so the package keeps its old state.
TEST_F(VpackCreateTest, AnEditFailingHalfWayKeepsTheOldState) {
  WriteAll(dir_ / "src/a.txt", "a");
  ASSERT_EQ(Run("create p.pkg src").status, 0);
  const auto before = PackageContents(dir_ / "p.pkg");
  WriteAll(dir_ / "more/a.txt", "first");
  WriteAll(dir_ / "more/b.txt", "second");
  // Its size is 0 when the inputs are walked; reading gives more.
  fs::create_symlink("/proc/version", dir_ / "more/z_grows");
  Result r = Run("add p.pkg extra more");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("z_grows: file changed while it was read"), std::string::npos) << r.err;
  EXPECT_TRUE(PackageContents(dir_ / "p.pkg") == before);
  EXPECT_EQ(Run("verify p.pkg").status, 0);
  // The same for create: no package in place, no temporary file beside it.
  EXPECT_EQ(Run("create q.pkg more").status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "q.pkg"));
  for (const std::string& name : Names(dir_)) EXPECT_EQ(name.find(".vpack-"), std::string::npos);
}
#endif

TEST_F(VpackCreateTest, AnyNumberOfJobsWritesTheSameBytes) {
  // Enough files of mixed kinds that workers finish out of order.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 13) + "\n";
  uint32_t x = 7;
  for (int i = 0; i < 120; ++i) {
    std::string noise;
    for (int j = 0; j < 2000 + i * 97; ++j) {
      x = x * 1103515245u + 12345u;
      noise.push_back(static_cast<char>(x >> 24));
    }
    WriteAll(dir_ / "src" / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i)),
             i % 2 ? noise : text.substr(0, 1000 + i * 311));
  }
  WriteAll(dir_ / "src/empty", "");
  for (const char* opts : {"--compress", "--compress --crc --encrypt", ""}) {
    SCOPED_TRACE(opts);
    ASSERT_EQ(Run(std::string("create one.pkg src -j 1 ") + opts).status, 0);
    ASSERT_EQ(Run(std::string("create eight.pkg src -j8 ") + opts).status, 0);
    ASSERT_EQ(Run(std::string("create default.pkg src ") + opts).status, 0);
    const std::string one = ReadAll(dir_ / "one.pkg");
    EXPECT_TRUE(one == ReadAll(dir_ / "eight.pkg"));
    EXPECT_TRUE(one == ReadAll(dir_ / "default.pkg"));
    EXPECT_GT(one.size(), 1000u);
  }
}

TEST_F(VpackCreateTest, CrcIsStoredOnRequestAndVerifyChecksIt) {
  std::string noise;
  uint32_t x = 99;
  for (int i = 0; i < 4000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  WriteAll(dir_ / "src/noise.bin", noise);
  WriteAll(dir_ / "src/b.txt", "bbbbbbbbbb");
  ASSERT_EQ(Run("create plain.pkg src").status, 0);
  ASSERT_EQ(Run("create crc.pkg src --crc").status, 0);
  EXPECT_EQ(Run("verify plain.pkg").out, "2 files OK, 0 checked against their CRC-32\n");
  EXPECT_EQ(Run("t crc.pkg").out, "2 files OK, all checked against their CRC-32\n");
  // The data blocks are the same; only the entry records (packed) differ.
  const std::string plain = ReadAll(dir_ / "plain.pkg");
  std::string crc = ReadAll(dir_ / "crc.pkg");
  ASSERT_GT(crc.size(), 12 + noise.size() + 10);
  EXPECT_TRUE(plain.substr(12, noise.size() + 10) == crc.substr(12, noise.size() + 10));
  // One flipped bit in stored data: the plain package cannot tell, --crc can.
  std::string bad_plain = plain;
  bad_plain[12 + 10 + 1000] ^= 0x10;
  crc[12 + 10 + 1000] ^= 0x10;
  WriteAll(dir_ / "plain.pkg", bad_plain);
  WriteAll(dir_ / "crc.pkg", crc);
  EXPECT_EQ(Run("verify plain.pkg").status, 0);
  Result r = Run("verify crc.pkg");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("vpack: noise.bin: bad file: content does not match its CRC-32"),
            std::string::npos) << r.err;
  // A replace without --crc clears the old word rather than leave a wrong one.
  ASSERT_EQ(Run("create crc.pkg src --crc").status, 0);
  WriteAll(dir_ / "new.txt", "new");
  ASSERT_EQ(Run("replace crc.pkg b.txt new.txt").status, 0);
  EXPECT_EQ(Run("verify crc.pkg").status, 0);
  ASSERT_EQ(Run("replace crc.pkg b.txt new.txt --crc").status, 0);
  EXPECT_EQ(Run("verify crc.pkg").out, "2 files OK, all checked against their CRC-32\n");
}

TEST_F(VpackCreateTest, NoLogFolderIsLeftInTheTemporaryFolder) {
  auto count_logs = [] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
      n += e.path().filename().string().rfind("vpack-log-", 0) == 0;
    }
    return n;
  };
  const int before = count_logs();
  WriteAll(dir_ / "bad.pkg", std::string(500, 'x'));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Run("list bad.pkg").status, 1);
  EXPECT_EQ(count_logs(), before);
  EXPECT_FALSE(fs::exists(dir_ / "Logs"));
}

}  // namespace
