// The directory tree of VFilePackage: order, conflicts, removal, look-ups.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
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

// Random names over a few components, in every spelling a caller may use:
// letter case, '/' and doubled separators, "./" or '\' in front, a space or
// '\' behind. "pk" and "sub" also make up the folder of one package below.
std::string RandomName(uint32_t* x) {
  static const char* const kParts[] = {"a", "b", "c d", "\xE9t\xE9", "x.txt", "y.dds", ".", "pk", "sub"};
  static const char* const kJoins[] = {"\\", "\\", "\\", "/", "/", "\\\\", "/\\"};
  static const char* const kFronts[] = {"", "", "", "", "", "./", "\\", ".\\", "\\\\"};
  static const char* const kBacks[] = {"", "", "", "", "", "", " ", "\\", "  "};
  auto next = [x] {
    *x ^= *x << 13;
    *x ^= *x >> 17;
    *x ^= *x << 5;
    return *x;
  };
  std::string name = kFronts[next() % 9];
  const int depth = 1 + next() % 3;
  for (int i = 0; i < depth; ++i) {
    if (i > 0) name += kJoins[next() % 7];
    name += kParts[next() % 9];
  }
  name += kBacks[next() % 9];
  for (char& c : name) {
    if (c >= 'a' && c <= 'z' && next() % 3 == 0) c = static_cast<char>(c - 0x20);
  }
  return name;
}

// The files of the tree below dir, with their paths ('\\'-joined, as stored).
void TreeFiles(VFilePackage::directory* dir, const std::string& at,
               std::vector<std::pair<std::string, int>>* out) {
  for (int i = 0; i < dir->GetChildCount(); ++i) {
    VFilePackage::entry* node = dir->GetChild(i);
    const std::string path = at.empty() ? node->name() : at + "\\" + node->name();
    if (node->IsContainer()) {
      TreeFiles(static_cast<VFilePackage::directory*>(node), path, out);
    } else {
      out->push_back({path, node->GetIndex()});
    }
  }
}

// The look-up of name through GetFileEntry (the name index) finds what a
// walk of the tree finds for the prepared name. Returns whether it found one.
bool ExpectLookupAgreesWithTree(VFilePackage& pack, bool strip_folder, const std::string& name,
                                const char* when) {
  char prepared[260];
  std::strncpy(prepared, name.c_str(), 259);
  prepared[259] = '\0';
  pack.PrepareFileName(prepared, strip_folder);
  const int walked = pack.FindFileIndex(prepared);
  const bool in_tree = walked >= 0 && pack.GetFileEntryByIndex(walked) != nullptr;
  FILEENTRY e;
  int index = -1;
  const bool found = pack.GetFileEntry(name.c_str(), &e, &index);
  EXPECT_EQ(found, in_tree) << when << ": [" << name << "] walked to " << walked;
  EXPECT_EQ(pack.ContainsFile(name.c_str()), in_tree) << when << ": " << name;
  if (found && in_tree) {
    EXPECT_EQ(index, walked) << when << ": " << name;
    EXPECT_STREQ(e.name, pack.GetFileEntryByIndex(walked)->name) << when;
  }
  return found;
}

// Every probe, and every file of the tree under the name that reaches it
// (the folder in front when one is stripped), is looked up both ways.
// Returns the number found.
int ExpectIndexAgreesWithTree(VFilePackage& pack, bool strip_folder,
                              const std::deque<std::string>& probes, const char* when) {
  int found = 0;
  for (const std::string& probe : probes) {
    found += ExpectLookupAgreesWithTree(pack, strip_folder, probe, when);
  }
  std::vector<std::pair<std::string, int>> files;
  TreeFiles(pack.GetRoot(), "", &files);
  for (const auto& file : files) {
    const std::string name = strip_folder ? pack.GetFolder() + file.first : file.first;
    found += ExpectLookupAgreesWithTree(pack, strip_folder, name, when);
  }
  return found;
}

// A package edited at random (appends, replaces, removes, changes of the
// tree itself, saves and reopens) answers every look-up through its name
// index as a walk of its tree does, for the three ways of naming a folder.
TEST_F(PackageDirTest, IndexAgreesWithTheTreeThroughRandomEdits) {
  struct Form {
    const char* path;
    const char* folder;  // null: the folder comes from the path, names used as given
  };
  const Form forms[] = {{"plain.pck", ""}, {"folder.pck", "Pk/Sub"}, {"pk.pck", nullptr}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.path);
    const bool strip = form.folder != nullptr;
    auto open = [&](VFilePackage& pack, int mode) {
      return strip ? pack.Open(form.path, form.folder, mode, false)
                   : pack.Open(form.path, mode, false);
    };
    uint32_t x = 0x70113u;
    std::deque<std::string> probes = {"", "\\", "a", "a\\", "pk", "pk\\sub", "missing\\name"};
    VFilePackage pack;
    ASSERT_TRUE(open(pack, 1));
    packtest::Bytes data = packtest::Compressible(300);
    int appended = 0;
    int reopened = 0;
    int found = 0;
    for (int step = 0; step < 700; ++step) {
      const std::string name = RandomName(&x);
      probes.push_back(name);
      if (probes.size() > 160) probes.erase(probes.begin() + 7);
      const uint32_t op = x % 20;
      const bool compress = (x >> 8) % 2 == 0;
      const uint32_t size = 1 + (x >> 9) % 200;
      if (op < 9) {
        appended += pack.AppendFile(name.c_str(), data.data(), size, compress);
      } else if (op < 12) {
        pack.ReplaceFile(name.c_str(), data.data(), size, compress);
      } else if (op < 16) {
        pack.RemoveFile(name.c_str());
      } else if (op == 16) {
        pack.RemoveFileFromDir(name.c_str());
      } else if (op == 17 && pack.GetFileCount() > 0) {
        pack.InsertFileToDir(name.c_str(), static_cast<int>((x >> 5) % pack.GetFileCount()));
      } else if (op >= 18) {
        ASSERT_TRUE(pack.Close());
        ASSERT_TRUE(open(pack, 0));
        ++reopened;
      }
      found += ExpectIndexAgreesWithTree(pack, strip, probes,
                                         ("step " + std::to_string(step)).c_str());
      if (HasFailure()) return;
    }
    // The walk saw a real mix: many files kept, saved and reopened often.
    EXPECT_GT(appended, 100);
    EXPECT_GT(reopened, 30);
    EXPECT_GT(pack.GetFileCount(), 40);
    EXPECT_GT(found, 10000);
    pack.Close();
  }
}

}  // namespace
