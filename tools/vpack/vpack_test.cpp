// Runs the built vpack binary on real trees and packages.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "gtest/gtest.h"
#include "sdk/pack/file_package.h"
#include "tools/vpack/vpack_test_support.h"

namespace fs = std::filesystem;

namespace {

using vpacktest::ReadAll;
using vpacktest::Result;
using vpacktest::VpackTest;
using vpacktest::WriteAll;

// Exit status 2 is kept for usage errors, apart from 1 for work that failed.
TEST_F(VpackTest, HelpAndUsageErrors) {
  Result help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("vpack create PACKAGE DIR"), std::string::npos);
  EXPECT_NE(help.out.find("--seed N"), std::string::npos);

  // The empty string splits into no words, so vpack runs without arguments. No package exists in
  // the fresh folder, so status 2 also shows that these command lines are turned down before a
  // missing file is reported.
  for (const char* bad : {"", "frobnicate x.pkg", "list", "create only-one", "list a --bogus",
                          "add p.pkg name file --game", "list p.pkg --seed notanumber"}) {
    Result r = Run(bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("vpack:"), std::string::npos) << bad;
  }
}

TEST_F(VpackTest, CreateListExtractRoundTrip) {
  const auto files = MakeTree(dir_ / "src");
  for (const char* options : {"", "--compress", "--encrypt", "--compress --encrypt"}) {
    SCOPED_TRACE(options);
    const std::string opt = options;
    const bool encrypt = opt.find("--encrypt") != std::string::npos;
    // Encryption has to be named again by each reading command; compression does not, so
    // --compress is not passed on.
    const std::string read_opt = encrypt ? " --encrypt" : "";
    fs::remove(dir_ / "p.pkg");
    Result c = Run("create p.pkg src " + opt);
    ASSERT_EQ(c.status, 0) << c.err;

    // --tsv keeps the tab-separated listing for scripts.
    Result l = Run("list p.pkg --tsv" + read_opt);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("maps\\world\\precinct.clt\t"), std::string::npos) << l.out;
    // Four Chinese characters of three UTF-8 bytes each make the length 12.
    EXPECT_NE(l.out.find("文本\\中文.txt\t12\t"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("empty.bin\t0\t0\n"), std::string::npos) << l.out;
    int lines = 0;
    // One line per file and nothing else, so a heading or a summary on standard output would break
    // the count.
    for (char ch : l.out) lines += ch == '\n';
    EXPECT_EQ(lines, static_cast<int>(files.size()));
    if (opt.find("--compress") != std::string::npos) {
      // The repetitive text must be stored shorter than its length.
      const size_t at = l.out.find("maps\\world\\precinct.clt\t");
      unsigned length = 0, stored = 0;
      // 24 is the length of the name (23) and its tab, so the scan starts at the two numbers: the
      // length, 2000 lines of 14 bytes or 28000, and the stored size.
      ASSERT_EQ(std::sscanf(l.out.c_str() + at + 24, "%u\t%u", &length, &stored), 2);
      EXPECT_LT(stored, length);
    }

    for (const char* reader : {"", " --game"}) {
      SCOPED_TRACE(reader);
      // Files left by the previous pass could hide one that this pass failed to write.
      fs::remove_all(dir_ / "out");
      Result x = Run("extract p.pkg -d out" + read_opt + reader);
      ASSERT_EQ(x.status, 0) << x.err;
      ExpectSameTree(files, dir_ / "out");
      // The name differs from the stored one in case and separators, so this also checks that
      // lookup ignores both. Run strips the quotes itself, as no shell is involved.
      Result cat = Run("cat p.pkg \"MAPS/world/Precinct.clt\"" + read_opt + reader);
      ASSERT_EQ(cat.status, 0) << cat.err;
      EXPECT_EQ(cat.out, files.at("maps/world/precinct.clt"));
      Result v = Run("verify p.pkg" + read_opt + reader);
      EXPECT_EQ(v.status, 0) << v.err;
    }
  }
}

TEST_F(VpackTest, WrongEncryptFlagFailsWithTheSdkMessage) {
  MakeTree(dir_ / "src");
  ASSERT_EQ(Run("create p.pkg src --encrypt").status, 0);
  // Leaving out --encrypt is a failure to open, status 1, not a usage error; the SDK's own text
  // has to reach standard error.
  Result r = Run("list p.pkg");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("VFilePackage::Open()"), std::string::npos) << r.err;
}

// The steps build on one package in order, each cat reading back from disk what the command before
// it saved.
TEST_F(VpackTest, AddReplaceRemove) {
  MakeTree(dir_ / "src");
  ASSERT_EQ(Run("create p.pkg src").status, 0);
  WriteAll(dir_ / "new.txt", "new content");
  WriteAll(dir_ / "other.txt", "replaced!");
  ASSERT_EQ(Run("add p.pkg extra\\new.txt new.txt --compress").status, 0);
  EXPECT_EQ(Run("cat p.pkg extra\\new.txt").out, "new content");
  // add must not overwrite an existing entry; that is left to replace, which in turn needs the
  // entry to exist.
  EXPECT_EQ(Run("add p.pkg extra\\new.txt new.txt").status, 1);  // already there
  ASSERT_EQ(Run("replace p.pkg readme.txt other.txt").status, 0);
  EXPECT_EQ(Run("cat p.pkg readme.txt").out, "replaced!");
  ASSERT_EQ(Run("remove p.pkg readme.txt").status, 0);
  Result gone = Run("cat p.pkg readme.txt");
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("no such file"), std::string::npos);
  EXPECT_EQ(Run("list p.pkg").out.find("readme.txt"), std::string::npos);
  // The package has now been through an add, a replace and a remove, and its structure must still
  // pass.
  EXPECT_EQ(Run("verify p.pkg").status, 0);
}

TEST_F(VpackTest, CorruptPackageFailsWithMessage) {
  WriteAll(dir_ / "bad.pkg", std::string(1000, 'x'));
  for (const char* command : {"list bad.pkg", "list bad.pkg --game", "extract bad.pkg out",
                              "verify bad.pkg"}) {
    Result r = Run(command);
    EXPECT_EQ(r.status, 1) << command;
    // Compared whole, not searched: every command must give the same single line, with no SDK
    // message or progress text beside it.
    EXPECT_EQ(r.err, "vpack: cannot open bad.pkg: not a package\n") << command;
  }
  EXPECT_EQ(Run("list missing.pkg").status, 1);
}

TEST_F(VpackTest, HostileNamesAreRefusedOnExtract) {
  MakeTree(dir_ / "src");
  ASSERT_EQ(Run("create p.pkg src").status, 0);
  // vpack itself refuses such names, so the package is edited with the SDK.
  AddWithSdk(dir_ / "p.pkg", "..\\..\\x.txt", "escape");
  AddWithSdk(dir_ / "p.pkg", "c:\\evil.txt", "escape");
  // Enters a folder first and then climbs two levels, so it ends one level above the output
  // folder; a check of the leading part alone would miss it.
  AddWithSdk(dir_ / "p.pkg", "a\\..\\..\\up.txt", "escape");
  fs::create_directories(dir_ / "deep" / "er");
  // The output folder lies two levels down so that both climbing names would land inside deep, the
  // first as deep/x.txt and this last one as deep/er/up.txt, where the checks below can see them.
  Result r = Run("extract p.pkg -d deep/er/out");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
  // Nothing outside out, and the honest files are all there.
  EXPECT_FALSE(fs::exists(dir_ / "deep" / "x.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "deep" / "up.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "deep" / "er" / "up.txt"));
  int count = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "deep")) {
    if (e.is_regular_file()) ++count;
  }
  // The five files of MakeTree and no more: a refused name written anywhere under deep, even
  // inside out under a changed name, would raise the count.
  EXPECT_EQ(count, 5);
  EXPECT_TRUE(fs::exists(dir_ / "deep" / "er" / "out" / "readme.txt"));
}

// A count word of 0 or -1 opens as an empty package; verify looks at the
// table itself and reports the records the count leaves out.
TEST_F(VpackTest, VerifyChecksTheCountAgainstTheTable) {
  MakeTree(dir_ / "src");
  ASSERT_EQ(Run("create p.pkg src").status, 0);
  // Shows that the untouched package passes, so the failures below come from the changed word
  // alone.
  EXPECT_EQ(Run("verify p.pkg").status, 0);
  const std::string good = ReadAll(dir_ / "p.pkg");
  for (const int32_t count : {0, -1, 3}) {
    SCOPED_TRACE(count);
    std::string bad = good;
    // The count is the 32-bit word that starts eight bytes before the end of the file. Each round
    // patches a fresh copy of the good bytes, so the changes do not add up.
    std::memcpy(&bad[bad.size() - 8], &count, 4);
    WriteAll(dir_ / "bad.pkg", bad);
    Result r = Run("verify bad.pkg");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vpack: bad.pkg: bad entry table: its count says " +
                         std::to_string(count) + ", its table holds 5 records\n"),
              std::string::npos)
        << r.err;
    // A failed verify must leave standard output empty, so a script reading it sees no partial
    // result.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
