/*
 * Runs the temporary name, the rename and the clean-up against real files in a temporary folder.
 * Inner blocks end a ReplacementFile's life before the last checks, so that what its destructor
 * left on disk can be looked at. Paths needed after that are copied out first.
 */
#include "program/replace_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "sdk/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
  // The stream is a temporary: it is closed at the end of this statement, before the caller
  // renames or reads the file.
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ReplaceFileTest : public testing::Test {
 protected:
  tgtest::TempDir temp_{"replace-file-test-"};
  // Must stay below temp_: members are initialised in order of declaration, and this one reads
  // temp_.path().
  fs::path dir_ = tgtest::FsPath(temp_.path());
};

TEST_F(ReplaceFileTest, TheTemporaryNameLiesBesideTheTarget) {
  const std::string tag = TemporaryTag();
  ASSERT_EQ(tag.size(), 8u);
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << tag;

  const ReplacementFile a(dir_ / "p.pck", ".p.vpack-", ".pck");
  const ReplacementFile b(dir_ / "p.pck", ".p.vpack-", ".pck");
  EXPECT_EQ(a.temporary().parent_path(), dir_);
  const std::string name = a.temporary().filename().string();
  ASSERT_EQ(name.size(), std::string(".p.vpack-12345678.pck").size()) << name;
  EXPECT_EQ(name.substr(0, 9), ".p.vpack-");
  // Nine characters of lead and eight of tag put the tail at index 17.
  EXPECT_EQ(name.substr(17), ".pck");
  // Target, lead and tail are the same, so only the random tag tells the two apart.
  EXPECT_NE(a.temporary(), b.temporary());
  // A bare file name: the temporary file is in the current folder too.
  EXPECT_EQ(ReplacementFile("out.clt", "", ".tmp").temporary().parent_path(), fs::path());
}

TEST_F(ReplaceFileTest, CommitReplacesTheTargetAndOnlyThen) {
  const fs::path target = dir_ / "out.clt";
  Write(target, "old");
  {
    ReplacementFile file(target, "out.clt.tmp-", "");
    Write(file.temporary(), "new");
    EXPECT_EQ(Read(target), "old");
    std::error_code ec;
    ASSERT_TRUE(file.Commit(&ec)) << ec.message();
    EXPECT_TRUE(file.is_committed());
    EXPECT_FALSE(fs::exists(file.temporary()));
  }
  EXPECT_EQ(Read(target), "new");

  // Left uncommitted, the temporary file goes and the target stays.
  fs::path left;
  {
    ReplacementFile file(target, "out.clt.tmp-", "");
    left = file.temporary();
    Write(left, "half");
  }
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(Read(target), "new");
}

TEST_F(ReplaceFileTest, AFailedRenameKeepsTheTemporaryFileOwned) {
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  Write(folder / "inside", "x");  // a folder that is not empty is never replaced by a file
  fs::path left;
  {
    ReplacementFile file(folder, dir_ / "folder.tmp");
    left = file.temporary();
    Write(left, "new");
    std::error_code ec;
    EXPECT_FALSE(file.Commit(&ec));
    EXPECT_TRUE(ec);
    EXPECT_FALSE(file.is_committed());
    // The failed rename left the file where it was; the destructor removes it when this block
    // ends.
    EXPECT_TRUE(fs::exists(left));
  }
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(Read(folder / "inside"), "x");
}

}  // namespace
