// The directory tree of VFilePackage: order, conflicts, removal, look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_test_support.h"

namespace {

// Exercises the name tree in two ways: on a bare directory node, then through packages that
// insert, find, remove and save files. The tree tests without a pack file call the look-ups
// directly on an empty package. The last two tests write a pack, close it and open it again, so
// their final checks see only what the save kept.
class PackageDirTest : public packtest::PackageTest {};

std::vector<std::string> ChildNames(VFilePackage::directory* dir) {
  std::vector<std::string> out;
  for (int i = 0; i < dir->GetChildCount(); ++i) out.push_back(dir->GetChild(i)->name());
  return out;
}

TEST(PackageDirectory, ChildrenStaySortedCaseFoldedAndUnique) {
  VFilePackage::directory dir(nullptr);
  // The byte 0xB0 would be negative as a signed char; its place after "z" shows that names compare
  // as unsigned bytes.
  const char* names[] = {"m", "B", "a", "z", "_x", "c", "\xB0hi", "y"};
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(dir.Insert(new VFilePackage::file(names[i], i)), 0) << names[i];
  }
  VFilePackage::file* dup = new VFilePackage::file("b", 99);
  EXPECT_EQ(dir.Insert(dup), -1);
  // A refused node still belongs to the caller, while accepted nodes are deleted by the
  // directory's destructor.
  delete dup;
  // Letters compare folded to lower case, so '_' (0x5F) comes before 'a' (0x61).
  EXPECT_EQ(ChildNames(&dir),
            (std::vector<std::string>{"_x", "a", "B", "c", "m", "y", "z", "\xB0hi"}));
  int nearest = -1;
  EXPECT_EQ(dir.SearchChild("C"), 3);
  // The search probes c, y and m, so nearest ends at 4; Insert would compare "d" with "m" and
  // place it there.
  EXPECT_EQ(dir.SearchChild("d", &nearest), -1);
  EXPECT_GE(nearest, 0);
  // This 3 is the index stored with "z", whose position among the sorted children is 6.
  EXPECT_EQ(dir.FindChild("Z")->GetIndex(), 3);
  EXPECT_EQ(dir.Remove("M"), 0);
  EXPECT_EQ(dir.Remove("m"), -1);
  EXPECT_EQ(dir.GetChild(-1), nullptr);
  EXPECT_EQ(dir.GetChild(dir.GetChildCount()), nullptr);
  VFilePackage::directory empty(nullptr);
  nearest = -1;
  EXPECT_EQ(empty.SearchChild("x", &nearest), -1);
  // With no children the loop never runs, yet nearest is still written, as 0.
  EXPECT_EQ(nearest, 0);
}

TEST_F(PackageDirTest, InsertFollowsTheConflictRules) {
  VFilePackage pack;
  EXPECT_TRUE(pack.InsertFileToDir("A\\B.txt", 0));
  // Folding turns '/' into a separator and "A" into "a", so both files share one directory.
  EXPECT_TRUE(pack.InsertFileToDir("a/c.txt", 1));
  EXPECT_TRUE(pack.InsertFileToDir("f", 2));
  // A file in the way of a directory: message and refusal.
  EXPECT_FALSE(pack.InsertFileToDir("f\\g", 3));
  EXPECT_TRUE(Logged("VFilePackage::InsertFileToDir(), Directory conflict:f\\g"));
  // A directory in the way of a file: refusal without a message.
  int lines = LogLines();
  EXPECT_FALSE(pack.InsertFileToDir("a", 4));
  EXPECT_EQ(LogLines(), lines);
  // The later index wins for the same name.
  EXPECT_TRUE(pack.InsertFileToDir("A\\b.TXT", 7));
  EXPECT_EQ(pack.FindFileIndex("a\\b.txt"), 7);
  // Inserting an existing file name changes the index in its leaf and adds no second child.
  EXPECT_EQ(pack.FindDirectory("a")->GetChildCount(), 2);
  // Names without tokens.
  EXPECT_TRUE(pack.InsertFileToDir("\\\\", 5));
  // The insert above succeeded without storing index 5, since there was no token to make a leaf
  // from.
  EXPECT_EQ(pack.FindFileIndex("\\"), -1);
  EXPECT_EQ(pack.FindFileIndex("a"), -1);  // a directory
  EXPECT_EQ(pack.FindFileIndex("f\\x"), -1);
  EXPECT_EQ(pack.FindFileIndex("\\a\\\\c.txt\\"), 1);
  // With no tokens the walk never leaves the root.
  EXPECT_EQ(pack.FindDirectory(""), pack.GetRoot());
  EXPECT_EQ(pack.FindDirectory("f"), nullptr);
  EXPECT_EQ(pack.FindDirectory("q"), nullptr);
}

TEST_F(PackageDirTest, RemovalLeavesEmptyDirectoriesFindable) {
  VFilePackage pack;
  ASSERT_TRUE(pack.InsertFileToDir("a\\b", 0));
  ASSERT_TRUE(pack.InsertFileToDir("a\\d\\e", 1));
  EXPECT_FALSE(pack.RemoveFileFromDir("a"));        // a directory
  EXPECT_FALSE(pack.RemoveFileFromDir("a\\b\\c"));  // a file on the way
  EXPECT_FALSE(pack.RemoveFileFromDir("x\\b"));
  EXPECT_TRUE(pack.RemoveFileFromDir("A/B"));
  EXPECT_FALSE(pack.RemoveFileFromDir("a\\b"));
  VFilePackage::directory* a = pack.FindDirectory("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetChildCount(), 1);
  EXPECT_TRUE(pack.RemoveFileFromDir("a\\d\\e"));
  // Removing the last file deletes only its leaf; parent directories are not pruned.
  ASSERT_NE(pack.FindDirectory("A\\D"), nullptr);
  EXPECT_EQ(pack.FindDirectory("a\\d")->GetChildCount(), 0);
}

TEST_F(PackageDirTest, AppendOfAConflictingNameIsRefusedAndNotSaved) {
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("dc.pck", "", 1, false));
    packtest::Bytes x = packtest::ToBytes("x");
    ASSERT_TRUE(pack.AppendFile("a\\b", x.data(), 1, false));
    // The look-up does not report directories, so the conflict shows only when the tree insert
    // fails; the entry is then taken out and the data end moved back.
    EXPECT_FALSE(pack.AppendFile("a", x.data(), 1, false));
    EXPECT_FALSE(pack.AppendFile("a\\b\\c", x.data(), 1, false));
    EXPECT_EQ(pack.GetFileCount(), 1);
    ASSERT_TRUE(pack.Close());
  }
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("dc.pck", "", 0, false));
  EXPECT_EQ(pack.GetFileCount(), 1);
  EXPECT_TRUE(pack.ContainsFile("a\\b"));
  pack.Close();
}

TEST_F(PackageDirTest, LookupFindsEntriesWhateverTheCase) {
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("lk.pck", "", 1, false));
    packtest::Bytes x = packtest::ToBytes("x");
    ASSERT_TRUE(pack.AppendFile("textures\\a.dds", x.data(), 1, false));
    ASSERT_TRUE(pack.AppendFile("./Maps//a b/c.txt  ", x.data(), 1, false));
    // The stored name keeps its letter case, while separators, the leading "./" and trailing
    // blanks are normalised.
    EXPECT_STREQ(pack.GetFileEntryByIndex(1)->name, "Maps\\a b\\c.txt");
    ASSERT_TRUE(pack.Close());
  }
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("lk.pck", "", 0, false));
  FILEENTRY e;
  int index = -1;
  EXPECT_TRUE(pack.GetFileEntry("Textures\\A.DDS", &e, &index));
  EXPECT_EQ(index, 0);
  // The record returns the stored spelling, not the one asked for.
  EXPECT_STREQ(e.name, "textures\\a.dds");
  EXPECT_TRUE(pack.GetFileEntry("maps/A B/C.TXT", &e, &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(pack.GetFileEntry("maps\\a b", &e));
  EXPECT_EQ(e.name[0], '\0');  // cleared on a miss
  pack.Close();
}

}  // namespace
