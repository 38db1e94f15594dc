// The file module: base directory, error log and path helpers.
#include "sdk/file/file_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "sdk/base/vstring.h"
#include "sdk/file/file_test_util.h"
#include "sdk/log/vlog.h"
#include "sdk/platform/platform.h"
#include "sdk/testing/temp_dir.h"

namespace {

using filetest::FakePackage;
using filetest::ScopedFakeFinder;
using filetest::TempDirTest;

// Checks the file module's state and path helpers against literal path texts, and the existence
// check against both disk and packages. Most tests walk a table: FileModuleInit sets the base
// directory where the helper uses it, then ExpectBothForms runs the buffer form and the VString
// form on the same inputs. TempDirTest shuts the module down around each test and points the log
// directory into a temporary folder, so a fixture test starts with an empty base directory and no
// error log. Where a package must answer, a FakePackage is installed through ScopedFakeFinder.
class FileModuleTest : public TempDirTest {};

// Runs the buffer and the VString form of a helper and checks both give expected.
template <typename BufferForm, typename StringForm>
void ExpectBothForms(BufferForm buffer_form, StringForm string_form, bool ok,
                     const std::string& expected, const std::string& label) {
  // Both results start as "garbage", so a refusal expected to give "" passes only if the helper
  // itself empties the result.
  char buffer[VFILE_MAX_PATH] = "garbage";
  VString str("garbage");
  EXPECT_EQ(buffer_form(buffer), ok) << label;
  EXPECT_EQ(string_form(str), ok) << label;
  EXPECT_EQ(std::string(buffer), expected) << label;
  EXPECT_EQ(std::string(static_cast<const char*>(str)), expected) << label;
}

// One row for three tables. base is the stored base directory or, in the directory form, the
// directory argument; name is the name to complete or, in the relative test, the full path to
// shorten.
struct FullPathCase {
  const char* base;
  const char* name;
  const char* expected;
};

TEST_F(FileModuleTest, MakeFullPathBaseForm) {
  // "\x" and "\xy" have 2 and 3 characters and give the empty text with true. "\x\y.txt" is
  // longer, so it is joined with its own separator kept, giving two in a row. A '/' inside a name
  // is accepted but not rewritten: "./data/a.txt" loses "./" and keeps "data/a.txt".
  const FullPathCase cases[] = {
      {"c:\\game", "data\\a.txt", "c:\\game\\data\\a.txt"},
      {"c:\\game", ".\\data\\a.txt", "c:\\game\\data\\a.txt"},
      {"c:\\game", "d:\\x.txt", "d:\\x.txt"},
      {"c:\\game", "\\\\server\\share\\x.txt", "\\\\server\\share\\x.txt"},
      {"c:\\game", "\\x", ""},
      {"c:\\game", "\\xy", ""},
      {"c:\\game", "", ""},
      {"c:\\game", "\\x\\y.txt", "c:\\game\\\\x\\y.txt"},
      {"c:\\game", "./data/a.txt", "c:\\game\\data/a.txt"},
      {"c:\\game", "d:/x.txt", "d:/x.txt"},
      // POSIX absolute names pass unchanged, however short.
      {"c:\\game", "/home/u/x.txt", "/home/u/x.txt"},
      {"c:\\game", "/a", "/a"},
      {"/home/u/game", "maps\\a.txt", "/home/u/game\\maps\\a.txt"},
      {"/home/u/game", "/etc/x", "/etc/x"},
      // An empty base directory leaves a relative name relative.
      {"", "a.txt", "a.txt"},
      {"", ".\\a.txt", "a.txt"},
  };
  for (const FullPathCase& c : cases) {
    // Each row replaces the base directory of the row before; the rows with "" therefore also need
    // Init to store an empty base, which MakeFullPath uses without filling it.
    FileModuleInit(c.base);
    const std::string label = std::string(c.base) + " + " + c.name;
    ExpectBothForms([&](char* r) { return MakeFullPath(c.name, r); },
                    [&](VString& r) { return MakeFullPath(c.name, r); }, true, c.expected, label);
  }
}

TEST_F(FileModuleTest, MakeFullPathDirectoryForm) {
  // A directory already ending in a separator gets no second one: "/" and "a.txt" give "/a.txt".
  // The name "\" has one character, so the rule for 2 or 3 does not apply and it is joined like
  // any other name. The stored base directory plays no part here, so no Init is needed.
  const FullPathCase cases[] = {
      {"c:\\", "a.txt", "c:\\a.txt"},
      {"/", "a.txt", "/a.txt"},
      {"/home/u/", "a.txt", "/home/u/a.txt"},
      {"c:\\game", "a.txt", "c:\\game\\a.txt"},
      {"", "data\\a.txt", "data\\a.txt"},
      {"c:\\game", "\\", "c:\\game\\\\"},
  };
  for (const FullPathCase& c : cases) {
    const std::string label = std::string(c.base) + " + " + c.name;
    ExpectBothForms([&](char* r) { return MakeFullPath(c.base, c.name, r); },
                    [&](VString& r) { return MakeFullPath(c.base, c.name, r); }, true, c.expected,
                    label);
  }
}

TEST_F(FileModuleTest, MakeFullPathFolderForm) {
  // Base and folder are joined first, even when empty: "" + "\" + "" is "\", and "a.txt" then
  // becomes "\a.txt". An empty folder under "c:\game" gives "c:\game\", which takes the name
  // without another separator.
  struct Case {
    const char* base;
    const char* folder;
    const char* name;
    const char* expected;
  } cases[] = {
      {"", "", "a.txt", "\\a.txt"},
      {"", "", "data\\a.txt", "\\data\\a.txt"},
      {"", "", "c:\\x\\a.txt", "c:\\x\\a.txt"},
      {"", "", "/tmp/a.txt", "/tmp/a.txt"},
      {"c:\\game", "maps", "a.txt", "c:\\game\\maps\\a.txt"},
      {"c:\\game", "", "a.txt", "c:\\game\\a.txt"},
      {"/home/u/game", "", "a.txt", "/home/u/game\\a.txt"},
  };
  for (const Case& c : cases) {
    FileModuleInit(c.base);
    const std::string label = std::string(c.base) + " | " + c.folder + " | " + c.name;
    ExpectBothForms([&](char* r) { return MakeFolderFullPath(c.folder, c.name, r); },
                    [&](VString& r) { return MakeFolderFullPath(c.folder, c.name, r); }, true,
                    c.expected, label);
  }
}

TEST_F(FileModuleTest, MakeRelativePathBaseForm) {
  // The directory is compared as a plain text prefix, so removing "c:\game" from
  // "c:\gamedata\a.txt" leaves "data\a.txt". An empty base matches every path and only the leading
  // separator goes. Without a match that separator stays, as in "/home/v/a.txt".
  const FullPathCase cases[] = {
      {"c:\\game", "C:\\GAME\\data\\a.txt", "data\\a.txt"},
      {"c:\\game", "c:\\gamedata\\a.txt", "data\\a.txt"},  // no separator check
      {"c:\\game", "d:\\x.txt", "d:\\x.txt"},
      {"c:\\game", "c:\\ga", "c:\\ga"},  // the full path ends first
      {"c:\\game", "c:/game/data/a.txt", "data/a.txt"},
      {"", "\\data\\a.txt", "data\\a.txt"},
      {"", "/data/a.txt", "data/a.txt"},
      {"", "a.txt", "a.txt"},
      {"/home/u/game", "/home/u/game/maps/a.txt", "maps/a.txt"},
      {"/home/u/game", "/home/u/game\\maps\\a.txt", "maps\\a.txt"},
      {"/home/u/game", "\\home\\u\\game\\maps\\a.txt", "maps\\a.txt"},
      {"/home/u/game", "/home/v/a.txt", "/home/v/a.txt"},
  };
  for (const FullPathCase& c : cases) {
    FileModuleInit(c.base);
    const std::string label = std::string(c.base) + " - " + c.name;
    ExpectBothForms([&](char* r) { return MakeRelativePath(c.name, r); },
                    [&](VString& r) { return MakeRelativePath(c.name, r); }, true, c.expected,
                    label);
  }
}

TEST_F(FileModuleTest, MakeRelativePathDirectoryAndFolderForms) {
  // The directory need not be absolute: "Textures" matches "textures" with case folded, leaving
  // "\a.dds", and then the separator is dropped.
  ExpectBothForms([](char* r) { return MakeRelativePath("textures\\a.dds", "Textures", r); },
                  [](VString& r) { return MakeRelativePath("textures\\a.dds", "Textures", r); },
                  true, "a.dds", "directory form");
  FileModuleInit("c:\\game");
  ExpectBothForms(
      [](char* r) { return MakeFolderRelativePath("c:\\game\\maps\\a.txt", "maps", r); },
      [](VString& r) { return MakeFolderRelativePath("c:\\game\\maps\\a.txt", "maps", r); }, true,
      "a.txt", "folder form");
  // Shutdown empties the base directory, so the folder form now removes "" + "\" + "" from the
  // start of "\a.txt".
  FileModuleShutdown();
  ExpectBothForms([](char* r) { return MakeFolderRelativePath("\\a.txt", "", r); },
                  [](VString& r) { return MakeFolderRelativePath("\\a.txt", "", r); }, true,
                  "a.txt", "folder form, empty base");
}

TEST_F(FileModuleTest, HelpersMayWriteOverTheirInput) {
  // One array is both input and result. Shortening moves the tail to the front; lengthening puts
  // the directory where the name still stands, so a helper must not overwrite input it has yet to
  // read.
  char path[VFILE_MAX_PATH] = "c:\\game\\data\\a.txt";
  EXPECT_TRUE(MakeRelativePath(path, "c:\\game", path));
  EXPECT_STREQ(path, "data\\a.txt");
  EXPECT_TRUE(MakeFullPath("c:\\game", path, path));
  EXPECT_STREQ(path, "c:\\game\\data\\a.txt");
}

TEST_F(FileModuleTest, OverlongResultsAreRefusedNotCut) {
  const std::string long_name(300, 'n');
  const std::string name200(200, 'm');
  // 3 + 97 = 100 characters. With a separator and the 200 of name200 the join needs 301, over the
  // limit of 259, although each part alone would fit.
  const std::string base100 = "c:\\" + std::string(97, 'b');
  FileModuleInit(base100.c_str());
  ExpectBothForms([&](char* r) { return MakeFullPath(long_name.c_str(), r); },
                  [&](VString& r) { return MakeFullPath(long_name.c_str(), r); }, false, "",
                  "name longer than a buffer");
  ExpectBothForms([&](char* r) { return MakeFullPath(name200.c_str(), r); },
                  [&](VString& r) { return MakeFullPath(name200.c_str(), r); }, false, "",
                  "joined result too long");
  ExpectBothForms([&](char* r) { return MakeFolderFullPath(name200.c_str(), "a.txt", r); },
                  [&](VString& r) { return MakeFolderFullPath(name200.c_str(), "a.txt", r); },
                  false, "", "folder too long");
  ExpectBothForms([&](char* r) { return MakeRelativePath(long_name.c_str(), r); },
                  [&](VString& r) { return MakeRelativePath(long_name.c_str(), r); }, false, "",
                  "relative of a long path");
  // Exactly 259 characters still fit.
  const std::string fits = "c:\\" + std::string(256, 'f');
  char buffer[VFILE_MAX_PATH];
  EXPECT_TRUE(MakeFullPath(fits.c_str(), buffer));
  EXPECT_EQ(std::string(buffer), fits);
  // The part after the separator has 300 characters. buffer still holds the 259 characters of the
  // call before, so the empty text shows that the refusal clears it.
  const std::string long_tail = "a\\" + long_name;
  EXPECT_FALSE(GetFileNamePart(long_tail.c_str(), buffer));
  EXPECT_STREQ(buffer, "");
}

TEST_F(FileModuleTest, GetFileNamePart) {
  // A path ending in a separator and an empty path both give the empty text; only the return value
  // tells them apart.
  struct Case {
    const char* path;
    bool ok;
    const char* expected;
  } cases[] = {
      {"a\\b/c.txt", true, "c.txt"},
      {"a\\b\\", false, ""},
      {"a/b/", false, ""},
      {"", true, ""},
      {"c.txt", true, "c.txt"},
      {"\\c.txt", true, "c.txt"},
  };
  for (const Case& c : cases) {
    ExpectBothForms([&](char* r) { return GetFileNamePart(c.path, r); },
                    [&](VString& r) { return GetFileNamePart(c.path, r); }, c.ok, c.expected,
                    c.path);
  }
  char buffer[VFILE_MAX_PATH];
  EXPECT_FALSE(GetFileNamePart(nullptr, buffer));
  EXPECT_FALSE(GetFileNamePart("a", static_cast<char*>(nullptr)));
}

TEST_F(FileModuleTest, GetDirectoryPart) {
  // There is no column for the return value because every row succeeds: a path without a directory
  // is not a failure. The root separator is not kept, so "\c.txt" gives "".
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"a\\b\\c.txt", "a\\b"}, {"a\\b\\", "a\\b"}, {"c.txt", ""},
      {"a/b/c.txt", "a/b"},    {"", ""},           {"\\c.txt", ""},
  };
  for (const Case& c : cases) {
    ExpectBothForms([&](char* r) { return GetDirectoryPart(c.path, r, VFILE_MAX_PATH); },
                    [&](VString& r) { return GetDirectoryPart(c.path, r); }, true, c.expected,
                    c.path);
  }
  // Four characters hold three and the terminator: "abc" just fits, "abcd" does not. A size of 0
  // has no room even for the terminator and is refused.
  char small[4] = "zzz";
  EXPECT_TRUE(GetDirectoryPart("abc\\d", small, 4));
  EXPECT_STREQ(small, "abc");
  // A directory that does not fit is refused, never cut to another directory.
  EXPECT_FALSE(GetDirectoryPart("abcd\\e", small, 4));
  EXPECT_STREQ(small, "");
  EXPECT_FALSE(GetDirectoryPart(nullptr, small, 4));
  EXPECT_FALSE(GetDirectoryPart("a\\b", small, 0));
}

TEST_F(FileModuleTest, EndsWithNoCase) {
  // Explicit lengths replace the measured ones: name length 5 reads "a.bmpXX" as "a.bmp", and
  // ending length 2 reads ".bmp" as ".b". '[' and '{' differ by the same bit as an upper and lower
  // case letter, so folding that bit without a letter test would fail the last row.
  struct Case {
    const char* name;
    const char* ending;
    int ending_length;
    int name_length;
    bool expected;
  } cases[] = {
      {"File.BMP", ".bmp", -1, -1, true},
      {"bmp", ".bmp", -1, -1, true},  // a name that is a tail of the ending
      {"file.bmx", ".bmp", -1, -1, false},
      {"file.bmp", "", -1, -1, true},
      {"", ".bmp", -1, -1, true},
      {"a.bmpXX", ".bmp", -1, 5, true},
      {"x.b", ".bmp", 2, -1, true},
      {"x.bm", ".bmp", 2, -1, false},
      {"a[b", "[B", -1, -1, true},
      {"a{b", "[b", -1, -1, false},  // only letters fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndsWithNoCase(c.name, c.ending, c.ending_length, c.name_length), c.expected)
        << c.name << " / " << c.ending;
  }
}

TEST_F(FileModuleTest, ReplaceExtension) {
  // The last '.' is sought in the whole path, so "a.b\c" loses "b\c" and becomes "a.pkx". Capacity
  // counts the terminator: "a.pkx" has 5 characters, so 5 is refused and 6 is enough.
  struct Case {
    const char* path;
    int capacity;
    bool ok;
    const char* expected;
  } cases[] = {
      {"a.txt", 260, true, "a.pkx"}, {"a", 260, true, "a.pkx"},     {"a.b\\c", 260, true, "a.pkx"},
      {"a.txt", 5, false, "a.txt"},  {"a.txt", 6, true, "a.pkx"},   {"dir\\a.b.c", 260, true, "dir\\a.b.pkx"},
  };
  for (const Case& c : cases) {
    char buffer[VFILE_MAX_PATH];
    std::strcpy(buffer, c.path);
    EXPECT_EQ(ReplaceExtension(buffer, c.capacity, ".pkx"), c.ok) << c.path;
    EXPECT_STREQ(buffer, c.expected) << c.path;
    // The VString form takes no capacity, so only the rows with the full size apply to it.
    if (c.capacity == 260) {
      VString s(c.path);
      EXPECT_TRUE(ReplaceExtension(s, ".pkx"));
      EXPECT_STREQ(static_cast<const char*>(s), c.expected);
    }
  }
  // 257 + 4 = 261 characters exceed 259; the length checked afterwards shows that the string was
  // left alone.
  VString long_one(std::string(257, 'a').c_str());
  EXPECT_FALSE(ReplaceExtension(long_one, ".pkx"));
  EXPECT_EQ(long_one.GetLength(), 257);
}

struct InitCase {
  const char* given;
  const char* stored;
};

TEST_F(FileModuleTest, InitStripsOneTrailingSeparator) {
  // Only one separator goes, so "c:\game\\" keeps one. A lone "/" stays whole; stripped, it would
  // be an empty base, which GetBaseDir fills from the current directory.
  const InitCase cases[] = {
      {"c:\\game\\", "c:\\game"}, {"c:\\", "c:"},   {"c:\\game", "c:\\game"},
      {"c:\\game\\\\", "c:\\game\\"}, {"/home/u/game/", "/home/u/game"}, {"/", "/"},
  };
  for (const InitCase& c : cases) {
    EXPECT_TRUE(FileModuleInit(c.given));
    EXPECT_STREQ(GetBaseDir(), c.stored) << c.given;
  }
  // The base is stored as "c:", and the join puts the separator back.
  FileModuleInit("c:\\");
  char buffer[VFILE_MAX_PATH];
  EXPECT_TRUE(MakeFullPath("data\\a.txt", buffer));
  EXPECT_STREQ(buffer, "c:\\data\\a.txt");
  // Init shortens an overlong directory to 259 characters, unlike the path helpers, which refuse.
  const std::string overlong(400, 'd');
  FileModuleInit(overlong.c_str());
  EXPECT_EQ(std::strlen(GetBaseDir()), 259u);
}

TEST_F(FileModuleTest, ErrorLogExistsOnlyWhileInitialised) {
  EXPECT_EQ(GetFileErrorLog(), nullptr);
  ASSERT_TRUE(FileModuleInit(dir_.c_str()));
  VLog* log = GetFileErrorLog();
  ASSERT_NE(log, nullptr);
  LogPrintf(log, "first %d", 1);
  // A second Init changes the base directory and keeps the same log open.
  ASSERT_TRUE(FileModuleInit("c:\\other\\"));
  EXPECT_EQ(GetFileErrorLog(), log);
  EXPECT_STREQ(GetBaseDir(), "c:\\other");
  LogPrintf(log, "second");
  // The log is read while still open, so each message must have reached the file by the time
  // LogPrintf returns.
  std::string text = ErrorLogText();
  EXPECT_EQ(text.rfind("Velkaris File Module Error Log\nCreated(or opened) on ", 0), 0u) << text;
  // The search starts after the title at position 0, so a hit would mean that the second Init
  // wrote the heading again.
  EXPECT_EQ(text.find("Velkaris File Module Error Log", 1), std::string::npos);
  EXPECT_NE(text.find("] first 1\n"), std::string::npos);
  EXPECT_NE(text.find("] second\n"), std::string::npos);

  // Shutdown destroys the log, so the pointer in log must not be used from here on.
  EXPECT_TRUE(FileModuleShutdown());
  EXPECT_EQ(GetFileErrorLog(), nullptr);
  text = ErrorLogText();
  EXPECT_NE(text.find("] Log file closed successfully!\n"), std::string::npos);
  // A new Init makes the log anew.
  ASSERT_TRUE(FileModuleInit(dir_.c_str()));
  // The log directory is unchanged, so this is the same file name; the missing "first" shows that
  // the old text was replaced, not appended to.
  EXPECT_EQ(ErrorLogText().find("first"), std::string::npos);
}

TEST_F(FileModuleTest, InitFromCurrentDirDropsTheLog) {
  char cwd[VFILE_MAX_PATH];
  ASSERT_GT(PlatGetCurrentDirectory(cwd, sizeof(cwd)), 0u);
  ASSERT_TRUE(FileModuleInit("c:\\x"));
  ASSERT_NE(GetFileErrorLog(), nullptr);
  EXPECT_TRUE(FileModuleInitFromCurrentDir());
  EXPECT_EQ(GetFileErrorLog(), nullptr);
  EXPECT_STREQ(GetBaseDir(), cwd);
  // The closing line shows that the log was properly shut down, not just that its pointer was
  // dropped.
  EXPECT_NE(ErrorLogText().find("Log file closed successfully!"), std::string::npos);
}

TEST_F(FileModuleTest, GetBaseDirFillsAnEmptyBaseFromCurrentDir) {
  char cwd[VFILE_MAX_PATH];
  ASSERT_GT(PlatGetCurrentDirectory(cwd, sizeof(cwd)), 0u);
  // The order matters: GetBaseDir changes the stored state, so the call that expects an empty base
  // comes before it, and the same call afterwards gives a different result.
  char buffer[VFILE_MAX_PATH];
  // The helpers use the stored (empty) base directory as it is...
  EXPECT_TRUE(MakeFullPath("a.txt", buffer));
  EXPECT_STREQ(buffer, "a.txt");
  // ...only GetBaseDir fills it.
  EXPECT_STREQ(GetBaseDir(), cwd);
  EXPECT_TRUE(MakeFullPath("a.txt", buffer));
  EXPECT_EQ(std::string(buffer), std::string(cwd) + "\\a.txt");
}

TEST_F(FileModuleTest, FileExistsOnDiskWithoutPackages) {
  WriteRaw("a.txt", "x");
  ASSERT_TRUE(tgtest::MakeDir(Path("sub")));
  EXPECT_TRUE(FileExists(Path("a.txt").c_str()));
  EXPECT_TRUE(FileExists(Path("sub").c_str()));
  EXPECT_FALSE(FileExists(Path("missing.txt").c_str()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(nullptr));
  // Relative names are completed by the base directory, with either separator.
  FileModuleInit(dir_.c_str());
  EXPECT_TRUE(FileExists("a.txt"));
  EXPECT_TRUE(FileExists(".\\a.txt"));
  EXPECT_FALSE(FileExists("b.txt"));
  // Shutdown is needed here because a stored base directory would complete the name and the
  // current directory would play no part.
  FileModuleShutdown();
  // With an empty base directory a relative name is taken from the current directory.
  bool found = false;
  {
    tgtest::ScopedCurrentDir in_dir(dir_);
    ASSERT_TRUE(in_dir.ok());
    found = FileExists("a.txt");
  }
  EXPECT_TRUE(found);
}

TEST_F(FileModuleTest, FileExistsAsksThePackageFirst) {
  FakePackage package;
  package.files["pk\\x.txt"] = "in package";
  // Declared after package, so it is destroyed first and the finder is gone before the package it
  // returns.
  ScopedFakeFinder finder(&package);
  FileModuleInit(dir_.c_str());
  // No such file is on disk, so true can come only from the package. The finder and the package
  // are both asked with the path relative to the base directory, "pk\x.txt", and the finder with
  // localization set.
  const std::string full = dir_ + "\\pk\\x.txt";
  EXPECT_TRUE(FileExists(full.c_str()));
  ASSERT_FALSE(ScopedFakeFinder::Calls().empty());
  EXPECT_EQ(ScopedFakeFinder::Calls().back().first, "pk\\x.txt");
  EXPECT_TRUE(ScopedFakeFinder::Calls().back().second);
  EXPECT_EQ(package.asked.back(), "pk\\x.txt");
  // The package answers but lacks the file: the disk decides.
  EXPECT_FALSE(FileExists("pk\\y.txt"));
  WriteRaw("y.txt", "disk");
  EXPECT_TRUE(FileExists("y.txt"));
}

TEST_F(FileModuleTest, NoFinderMeansNoPackage) {
  // Without a finder the lookup gives null for both values of the flag, so callers must be ready
  // for null.
  SetPackageFinder(nullptr);
  EXPECT_EQ(FindPackage("a\\b.txt", true), nullptr);
  EXPECT_EQ(FindPackage("a\\b.txt", false), nullptr);
}

TEST(VFilePackBaseTest, BaseBehaviourAnswersNothing) {
  // Plain overrides nothing, which compiles only while the base class has no pure virtual methods.
  // A package can therefore override just what it serves, as FakePackage does without Close.
  struct Plain : VFilePackBase {};
  Plain p;
  VFilePackBase* base = &p;
  uint8_t* data = reinterpret_cast<uint8_t*>(&p);
  uint32_t size = 7;
  EXPECT_TRUE(base->Close());
  EXPECT_STREQ(base->GetFolder(), "");
  EXPECT_FALSE(base->ContainsFile("a.txt"));
  EXPECT_EQ(base->OpenSharedFile("a.txt", &data, &size, true), nullptr);
  // The base version must accept null, the handle its own OpenSharedFile returns.
  base->CloseSharedFile(nullptr);
}

}  // namespace
