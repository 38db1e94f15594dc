/*
 * Builds small packages on disk and reads them back through VFilePackGame. Most are laid out byte
 * by byte with the packa helpers, so layout, flags and counts can be bent at will; others are
 * written by VFilePackage or by the low-level writers over VSplitFile. Each test opens its package
 * in the fixture's temporary folder and then checks lookups, contents and the exact log lines. The
 * failure cases matter as much as the good ones: false counts, damaged blocks and missing parts
 * must end in a refusal.
 */
#include "sdk/pack/file_pack_game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/file/split_file.h"
#include "sdk/memory/memory.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_names.h"
#include "sdk/pack/pack_test_support.h"
#include "sdk/testing/temp_dir.h"

namespace {

using packa::Bytes;
using packa::SourceFile;

class PackGameTest : public packa::PackTempDirTest {
 protected:
  // Lays out the bytes without VFilePackage, so the reader is checked against the format and not
  // against its sister class.
  std::string Make(const std::string& name, const std::vector<SourceFile>& files,
                   const packa::LayoutOptions& opt = {}) {
    std::string path = Path(name);
    packa::WriteFileBytes(path, packa::LayOut(files, opt));
    return path;
  }
  // Reads a file by name and compares it with the expected content.
  void ExpectContent(VFilePackGame* pack, const std::string& name, const Bytes& content) {
    // The buffer is 16 bytes larger than the content, so the size check fails if ReadFile leaves
    // the capacity in size. It also gives the empty file a real buffer.
    Bytes buffer(content.size() + 16, 0xEE);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    ASSERT_TRUE(pack->ReadFile(name.c_str(), buffer.data(), &size)) << name;
    ASSERT_EQ(size, content.size()) << name;
    EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin())) << name;
  }
};

// One file for each way a block can be stored; tests refer to them by index, so the order matters.
std::vector<SourceFile> MixedFiles() {
  return {
      {"maps\\a.txt", packa::Text(3000, 1), true},      // compresses
      {"maps\\b.bin", packa::Noise(777, 2), true},      // asked, stays raw
      {"Models\\X.ski", packa::Text(10, 3), false},     // raw, name in mixed case
      {"empty.dat", {}, false},
      {"odd.bin", packa::Noise(7, 4), false},           // masked tail
  };
}

TEST_F(PackGameTest, HandMadePackageReadsBack) {
  for (bool encrypt : {false, true}) {
    packa::LayoutOptions opt;
    opt.encrypt = encrypt;
    std::string path = Make(encrypt ? "enc.pck" : "plain.pck", MixedFiles(), opt);
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "", 0, encrypt)) << LogText();
    EXPECT_EQ(pack.GetFileCount(), 5);
    EXPECT_EQ(pack.open_mode(), 0);
    EXPECT_TRUE(pack.has_safe_header());
    EXPECT_FALSE(pack.is_read_only());
    for (const SourceFile& f : MixedFiles()) ExpectContent(&pack, f.name, f.content);
    EXPECT_TRUE(pack.Close());
    // After Close a lookup must miss cleanly, not reach an entry that has been freed.
    EXPECT_EQ(pack.GetFileCount(), 0);
    EXPECT_EQ(pack.GetFileEntry("maps\\a.txt"), nullptr);
  }
}

TEST_F(PackGameTest, PackageWrittenByVFilePackageReadsBack) {
  std::vector<SourceFile> files = MixedFiles();
  for (int i = 0; i < 40; ++i) {
    // Lengths run from 100 to 1543 bytes, and every second file asks for compression.
    files.push_back({"many\\file" + std::to_string(i) + ".txt", packa::Text(100 + i * 37, i), i % 2 == 0});
  }
  for (bool encrypt : {false, true}) {
    std::string path = Path(encrypt ? "made_enc.pck" : "made.pck");
    {
      // The inner scope ends the writer before the reader opens the same path.
      VFilePackage writer;
      ASSERT_TRUE(writer.Open(path.c_str(), "", 1, encrypt)) << LogText();
      for (const SourceFile& f : files) {
        // AppendFile gets a copy, so the expected content stays untouched whatever happens to the
        // buffer.
        Bytes copy = f.content;
        ASSERT_TRUE(writer.AppendFile(f.name.c_str(), copy.data(),
                                      static_cast<uint32_t>(copy.size()), f.compress))
            << f.name;
      }
      ASSERT_TRUE(writer.Close());
    }
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "", 0, encrypt)) << LogText();
    ASSERT_EQ(pack.GetFileCount(), static_cast<int>(files.size()));
    bool some_compressed = false;
    for (const SourceFile& f : files) {
      ExpectContent(&pack, f.name, f.content);
      const VFilePackGame::FILEENTRY* e = pack.GetFileEntry(f.name.c_str());
      ASSERT_NE(e, nullptr);
      // A stored size below the length shows a compressed block. Without this check the test would
      // also pass if nothing had been compressed.
      if (e->stored_size < e->length) some_compressed = true;
    }
    EXPECT_TRUE(some_compressed);
  }
}

TEST_F(PackGameTest, ReadCompressedFileGivesStoredBlock) {
  std::vector<SourceFile> files = MixedFiles();
  packa::LayoutOptions opt;
  opt.encrypt = true;
  std::string path = Make("c.pck", files, opt);
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, true));
  const VFilePackGame::FILEENTRY* z = pack.GetFileEntry("maps\\a.txt");
  ASSERT_NE(z, nullptr);
  // The test needs a block that really shrank, or the stored and the full content could not be
  // told apart.
  ASSERT_LT(z->stored_size, z->length);
  Bytes block(z->stored_size);
  uint32_t size = z->stored_size;
  ASSERT_TRUE(pack.ReadCompressedFile(z, block.data(), &size));
  // The package is encrypted, so equality with the plain deflated bytes also proves that the mask
  // was removed.
  EXPECT_EQ(block, packa::Deflate(files[0].content));
  const VFilePackGame::FILEENTRY* raw = pack.GetFileEntry("Models\\X.ski");
  ASSERT_NE(raw, nullptr);
  Bytes content(10);
  size = 10;
  ASSERT_TRUE(pack.ReadCompressedFile(raw, content.data(), &size));
  EXPECT_EQ(content, files[2].content);
  // One byte below the stored size. The limit is the stored size here, although the full content
  // is longer.
  size = z->stored_size - 1;
  EXPECT_FALSE(pack.ReadCompressedFile(z, block.data(), &size));
  EXPECT_TRUE(Logged("VFilePackGame::ReadCompressedFile(), Buffer is too small!"));
}

TEST_F(PackGameTest, BufferTooSmallAndMissingName) {
  std::string path = Make("s.pck", MixedFiles());
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false));
  Bytes buffer(3000);
  // One byte less than the 3000 of the content, the closest capacity that must fail.
  uint32_t size = 2999;
  EXPECT_FALSE(pack.ReadFile("maps\\a.txt", buffer.data(), &size));
  EXPECT_TRUE(Logged("VFilePackGame::ReadFile(), Buffer is too small!"));
  // The size is both input and output, so it is set again before the next call.
  size = 3000;
  EXPECT_FALSE(pack.ReadFile("maps\\none.txt", buffer.data(), &size));
  EXPECT_TRUE(Logged("VFilePackage::ReadFile(), Can not find file entry [maps\\none.txt]!"));
  // A miss through GetFileEntry alone is silent.
  size_t lines = LogLines();
  EXPECT_EQ(pack.GetFileEntry("maps\\none.txt"), nullptr);
  EXPECT_FALSE(pack.ContainsFile("maps\\none.txt"));
  EXPECT_EQ(LogLines(), lines);
}

TEST_F(PackGameTest, ModeOneIsRefusedWithoutTouchingDisk) {
  std::string path = Path("new.pck");
  VFilePackGame pack;
  EXPECT_FALSE(pack.Open(path.c_str(), "", 1, false));
  EXPECT_TRUE(Logged("VFilePackGame::Open(), Unknown open mode [1]!")) << LogText();
  // Neither the package nor its second part may appear, which shows that the mode is checked
  // before any file is created.
  EXPECT_FALSE(tgtest::Exists(path));
  EXPECT_FALSE(tgtest::Exists(Path("new.pkx")));
}

TEST_F(PackGameTest, MissingFileCannotBeOpened) {
  std::string path = Path("nothing.pck");
  VFilePackGame pack;
  EXPECT_FALSE(pack.Open(path.c_str(), "", 0, false));
  EXPECT_TRUE(Logged("VFilePackGame::Open(), Can not open file [" + path + "]")) << LogText();
}

TEST_F(PackGameTest, EncryptFlagMustMatchWithFirstClassText) {
  std::string path = Make("e.pck", MixedFiles());
  VFilePackGame pack;
  // The package is laid out without encryption but opened as encrypted, so the flags disagree.
  EXPECT_FALSE(pack.Open(path.c_str(), "", 0, true));
  EXPECT_TRUE(Logged("VFilePackage::Open(), wrong encrypt flag")) << LogText();
}

// Two different names with the same file id, found by a birthday search.
std::string CandidateName(uint32_t i) {
  // Two mixed words: names that differ only within 32 bits never share a CRC.
  uint32_t a = i * 2654435761u + 0x9E3779B9u;
  // The second word is mixed from the first in a nonlinear way, so the names differ over more than
  // 32 bits and equal ids become possible.
  uint32_t b = (a ^ (a >> 15)) * 2246822519u;
  char name[40];
  snprintf(name, sizeof(name), "dir\\%08x%08x.txt", a, b);
  return name;
}

std::pair<std::string, std::string> CollidingNames() {
  // 2^18 names give about eight colliding pairs among 32-bit ids.
  std::vector<std::pair<uint32_t, uint32_t>> ids;
  // 2^18 names form about 2^35 pairs, and 2^35 / 2^32 gives the expected eight. Just the index is
  // stored with each id, and the name is generated again when needed.
  for (uint32_t i = 0; i < (1u << 18); ++i) ids.emplace_back(MakeFileId(CandidateName(i).c_str()), i);
  // Sorting brings equal ids next to each other, so comparing neighbours is enough.
  std::sort(ids.begin(), ids.end());
  for (size_t k = 1; k < ids.size(); ++k) {
    if (ids[k].first == ids[k - 1].first) {
      return {CandidateName(ids[k - 1].second), CandidateName(ids[k].second)};
    }
  }
  return {"", ""};
}

TEST_F(PackGameTest, SharedIdsAreBothFound) {
  auto [first, second] = CollidingNames();
  ASSERT_NE(first, second);
  // Confirms the premise: without equal ids the collision list would not be used at all.
  ASSERT_EQ(MakeFileId(first.c_str()), MakeFileId(second.c_str()));
  std::vector<SourceFile> files = {{"other.txt", packa::ToBytes("o")},
                                   {first, packa::ToBytes("first")},
                                   {second, packa::ToBytes("second")}};
  std::string path = Make("col.pck", files);
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false));
  // The earlier name holds the place in the id table, and the later one alone goes to the list.
  EXPECT_EQ(pack.GetCollisionCount(), 1);
  ExpectContent(&pack, first, packa::ToBytes("first"));
  ExpectContent(&pack, second, packa::ToBytes("second"));
  // Upper case finds them too, through the same id.
  std::string upper = second;
  // The id is taken from the folded name, so the upper-case spelling gives the same id and still
  // needs the search in the list.
  for (char& c : upper) c = static_cast<char>(toupper(c));
  ExpectContent(&pack, upper, packa::ToBytes("second"));
}

TEST_F(PackGameTest, EqualNamesIndexTheEntriesBehindThem) {
  std::vector<SourceFile> files = {{"a.txt", packa::ToBytes("one")},
                                   {"A.TXT", packa::ToBytes("two")},
                                   {"b.txt", packa::ToBytes("three")}};
  std::string path = Make("dup.pck", files);
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false));
  ExpectContent(&pack, "a.txt", packa::ToBytes("one"));  // the first one stays
  // Fails if indexing stops at the repeated name, because b.txt comes after it.
  ExpectContent(&pack, "b.txt", packa::ToBytes("three"));
  // An equal name is left out and not counted as a collision.
  EXPECT_EQ(pack.GetCollisionCount(), 0);
}

TEST_F(PackGameTest, CaseFoldingAndFolderStripping) {
  std::vector<SourceFile> files = {{"maps\\a.txt", packa::ToBytes("A")},
                                   {"x.ski", packa::ToBytes("X")}};
  std::string path = Make("f.pck", files);
  {
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "Data", 0, false));
    // The folder is folded and gets its closing backslash, whatever form the caller used.
    EXPECT_STREQ(pack.GetFolder(), "data\\");
    ExpectContent(&pack, "MAPS\\A.TXT", packa::ToBytes("A"));
    ExpectContent(&pack, "data\\maps\\a.txt", packa::ToBytes("A"));
    ExpectContent(&pack, "DATA/Maps/A.txt", packa::ToBytes("A"));
    // With and without the prefix the very same entry is found, not just equal content.
    EXPECT_EQ(pack.GetFileEntry("data\\maps\\a.txt"), pack.GetFileEntry("maps\\a.txt"));
  }
  {
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "models\\", 0, false));
    // The folder can be given with its backslash too; the prefix of the looked-up name is folded
    // before it is compared.
    EXPECT_EQ(pack.GetFileEntry("MODELS\\x.ski"), pack.GetFileEntry("x.ski"));
    EXPECT_NE(pack.GetFileEntry("x.ski"), nullptr);
  }
  {
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false));
    EXPECT_STREQ(pack.GetFolder(), "");
  }
  {
    // The name-only form: folder from the path, names used as given.
    VFilePackGame pack;
    ASSERT_TRUE(pack.Open(path.c_str(), 0, false));
    // The folder is the path without its extension, closed by a backslash: f.pck in dir_ gives
    // dir_ plus "\f\" in lower case.
    std::string folder = dir_ + "/f\\";
    for (char& c : folder) {
      if (c == '/') c = '\\';
      c = static_cast<char>(tolower(c));
    }
    EXPECT_EQ(std::string(pack.GetFolder()), folder);
    EXPECT_NE(pack.GetFileEntry("x.ski"), nullptr);
    // This form does not strip, so a name with the folder in front is looked up as it stands and
    // is not found.
    EXPECT_EQ(pack.GetFileEntry((std::string(pack.GetFolder()) + "x.ski").c_str()), nullptr);
  }
}

TEST_F(PackGameTest, NameOnlyOpenNeedsNameAndExtension) {
  VFilePackGame pack;
  EXPECT_FALSE(pack.Open("", 0, false));
  EXPECT_TRUE(Logged("VFilePackGame::Open(), can not open a null or empty file name!"));
  // "dat" has no extension and ".dat" has nothing in front of it, so neither yields a folder.
  EXPECT_FALSE(pack.Open("dat", 0, false));
  EXPECT_FALSE(pack.Open(".dat", 0, false));
  EXPECT_TRUE(Logged("VFilePackGame::Open(), only file with extension can be opened!"));
}

TEST_F(PackGameTest, EmptyNameHasNoId) {
  std::string path = Make("n.pck", MixedFiles());
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "Data", 0, false));
  // The folder does not make up for a missing name: no id is produced and the lookup ends with a
  // log line.
  EXPECT_EQ(pack.GetFileEntry(""), nullptr);
  EXPECT_TRUE(Logged("VFilePackGame::GetFileEntry, failed to generate file id for [data\\] !"))
      << LogText();
  // The folder alone strips to the empty name as well.
  EXPECT_EQ(pack.GetFileEntry("DATA\\"), nullptr);
}

TEST_F(PackGameTest, IdTableGrowsWithFileCount) {
  struct Case {
    int files;
    // 3079 entries still fit the first 3079 buckets; the 3080th makes the table grow to 6151,
    // which also holds 5000.
    uint32_t buckets;
  } cases[] = {{3079, 3079}, {3080, 6151}, {5000, 6151}};
  for (const Case& c : cases) {
    std::vector<SourceFile> files;
    for (int i = 0; i < c.files; ++i) files.push_back({"f\\" + std::to_string(i), packa::ToBytes("z")});
    std::string path = Make("grow.pck", files);
    VFilePackGame pack;
    // The table already has its first size before anything is opened.
    EXPECT_EQ(pack.GetIdTableBucketCount(), 3079u);
    ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false));
    EXPECT_EQ(pack.GetIdTableBucketCount(), c.buckets) << c.files;
    // The last entry is inserted after any growth, so finding it shows that the enlarged table
    // works.
    EXPECT_NE(pack.GetFileEntry(("f\\" + std::to_string(c.files - 1)).c_str()), nullptr);
    // Names live in a few pooled blocks, not one allocation each.
    EXPECT_LE(pack.GetNameBlockCount(), 2);
  }
}

TEST_F(PackGameTest, SharedFilesInBothMemories) {
  std::string path = Make("sh.pck", MixedFiles());
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false));
  for (bool temp : {false, true}) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    void* handle = pack.OpenSharedFile("maps\\a.txt", &data, &size, temp);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(size, 3000u);
    EXPECT_EQ(Bytes(data, data + size), MixedFiles()[0].content);
    auto* shared = static_cast<VFilePackGame::SHAREDFILE*>(handle);
    // The flag has to match the request, because CloseSharedFile uses it to choose how the block
    // is freed.
    EXPECT_EQ(shared->temporary, temp);
    EXPECT_EQ(shared->entry, pack.GetFileEntry("maps\\a.txt"));
    uint8_t* again = nullptr;
    void* second = pack.OpenSharedFile("maps\\a.txt", &again, &size, temp);
    ASSERT_NE(second, nullptr);
    // Both handles are open at this point, so a shared block would show as the same address.
    EXPECT_NE(again, data);  // every open reads anew
    pack.CloseSharedFile(second);
    pack.CloseSharedFile(handle);
  }
  uint8_t* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(pack.OpenSharedFile("Textures\\x.dds", &data, &size, false), nullptr);
  EXPECT_EQ(pack.OpenSharedFile("ui\\Tex_1.dds", &data, &size, false), nullptr);
  // Still no line in the whole test, so both texture names were passed over in silence.
  EXPECT_EQ(LogLines(), 0u) << LogText();
  EXPECT_EQ(pack.OpenSharedFile("models\\y.ski", &data, &size, false), nullptr);
  EXPECT_TRUE(Logged("VFilePackGame::OpenSharedFile, Failed to find file [models\\y.ski] in package !"));
}

TEST_F(PackGameTest, BrokenBlockFailsReadAndIsCopiedToBadDat) {
  std::vector<SourceFile> files = {{"z.txt", packa::Text(2000, 1), true}};
  Bytes b = packa::LayOut(files);
  // Spoil the zlib stream in the middle of the block.
  b[12 + 10] ^= 0xFF;
  b[12 + 11] ^= 0xFF;
  std::string path = Path("badblock.pck");
  packa::WriteFileBytes(path, b);
  // The relative "logs" folder made below lands in the temporary folder for as long as this object
  // lives.
  tgtest::ScopedCurrentDir in_dir(dir_);
  ASSERT_TRUE(in_dir.ok());
  ASSERT_TRUE(tgtest::MakeDir("logs"));
  // The copy goes to the log folder (here that "logs" folder), not to
  // whatever "logs" folder the current one holds.
  SetLogDir(Path("logs").c_str());
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false));
  const VFilePackGame::FILEENTRY* e = pack.GetFileEntry("z.txt");
  ASSERT_NE(e, nullptr);
  Bytes buffer(2000);
  uint32_t size = 2000;
  // Open accepted the package, since damage inside a block shows up when the block is read.
  EXPECT_FALSE(pack.ReadFile(e, buffer.data(), &size));
  Bytes bad = packa::ReadFileBytes(Path("logs/bad.dat"));
  // The copy holds the block as it lies in the file, spoiled bytes included, so it can be studied
  // later.
  EXPECT_EQ(bad, Bytes(b.begin() + 12, b.begin() + 12 + e->stored_size));
  uint8_t* data = nullptr;
  uint32_t shared_size = 0;
  // The shared path fails on the same block and returns no handle, so there is nothing to close.
  EXPECT_EQ(pack.OpenSharedFile("z.txt", &data, &shared_size, true), nullptr);
  EXPECT_TRUE(Logged("VFilePackGame::OpenSharedFile, Failed to read file data [z.txt] !"));
}

TEST_F(PackGameTest, PackageWithoutSafeHeaderAndOldVersion) {
  packa::LayoutOptions opt;
  opt.safe_header = false;
  opt.version = 0x00020001;
  std::string path = Make("old.pck", MixedFiles(), opt);
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false));
  EXPECT_FALSE(pack.has_safe_header());
  // Without the safe header the first block starts at 0; with it, blocks start at 12.
  EXPECT_EQ(pack.GetFileEntry("maps\\a.txt")->offset, 0u);
  for (const SourceFile& f : MixedFiles()) ExpectContent(&pack, f.name, f.content);
}

TEST_F(PackGameTest, RawEntryRecordsAndNormalisedNames) {
  packa::LayoutOptions opt;
  opt.raw_records = true;
  // The first name checks the cleaning of separators, the leading "./" and trailing blanks. The
  // second fills the whole 260-byte name field.
  std::vector<SourceFile> files = {{"./sub//dir/x.txt  ", packa::ToBytes("x")},
                                   {std::string(260, 'q'), packa::ToBytes("long")}};
  std::string path = Make("raw.pck", files, opt);
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false));
  EXPECT_STREQ(pack.GetFileEntryByIndex(0)->name, "sub\\dir\\x.txt");
  // The last of the 260 bytes gives way to the terminator, so 259 characters remain and the file
  // is found under the shortened name.
  EXPECT_EQ(strlen(pack.GetFileEntryByIndex(1)->name), 259u);  // no terminator on disk
  ExpectContent(&pack, "sub\\dir\\x.txt", packa::ToBytes("x"));
  ExpectContent(&pack, std::string(259, 'q'), packa::ToBytes("long"));
}

// Lying fields: each row breaks one thing and the open (or read) must fail
// quickly, without a huge allocation.
TEST_F(PackGameTest, LyingCountsAreRefused) {
  // Each row reaches a certain guard: -1 turns into 0xFFFFFFFF and breaks the 32-bit limit, while
  // 0x0FFFFFFF * 16 just fits and is stopped by the space that the file really has.
  struct Case {
    int64_t count;
    const char* message;
  } cases[] = {
      {-1, "VFilePackGame::Open(), Not enough memory for entries [%s]"},
      {-2, "VFilePackGame::Open(), Not enough memory for entries [%s]"},
      {0x7FFFFFFF, "VFilePackGame::Open(), Not enough memory for entries [%s]"},
      {0x0FFFFFFF, "VFilePackGame::Open(), Check Byte Error!"},  // fits, but not in the file
      {1000000, "VFilePackGame::Open(), Check Byte Error!"},
      {2, "VFilePackGame::Open(), Check Byte Error!"},  // one record is missing
  };
  for (const Case& c : cases) {
    packa::LayoutOptions opt;
    opt.count = c.count;
    std::string path = Make("lie.pck", {{"a.txt", packa::Text(50, 0), true}}, opt);
    VFilePackGame pack;
    EXPECT_FALSE(pack.Open(path.c_str(), "", 0, false)) << c.count;
    char message[512];
    // Some messages have no %s; snprintf ignores the surplus argument for them.
    snprintf(message, sizeof(message), c.message, path.c_str());
    EXPECT_TRUE(Logged(message)) << c.count << "\n" << LogText();
  }
}

TEST_F(PackGameTest, BlocksOutsideTheFileFailToRead) {
  std::vector<SourceFile> files = {{"a.txt", packa::Text(50, 0), false},
                                   {"b.txt", packa::Text(5000, 0), true}};
  packa::LayoutOptions opt;
  // Raw records all have the same length, so the fields to patch can be found by arithmetic.
  opt.raw_records = true;
  Bytes b = packa::LayOut(files, opt);
  // Records start after the two blocks; patch the offsets and sizes in place.
  size_t table = b.size() - 280 - 2 * (8 + 276);
  uint32_t far = 0x7FFF0000u;
  // Skips the head and the 260-byte name to reach the offset field.
  memcpy(b.data() + table + 8 + 260, &far, 4);                // a.txt offset
  uint32_t huge = 0xF0000000u;
  // Skips the first record, then the second head and 264 bytes of name and offset, to reach the
  // length field.
  memcpy(b.data() + table + 8 + 276 + 8 + 264, &huge, 4);     // b.txt length
  std::string path = Path("far.pck");
  packa::WriteFileBytes(path, b);
  VFilePackGame pack;
  // Open succeeds although the fields are false; an entry's block is checked when it is read.
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false));
  Bytes buffer(100);
  uint32_t size = 100;
  EXPECT_FALSE(pack.ReadFile("a.txt", buffer.data(), &size));
  uint8_t* data = nullptr;
  EXPECT_EQ(pack.OpenSharedFile("a.txt", &data, &size, false), nullptr);
  // The claimed length is 0xF0000000, close to 4 GB, and the call has to come back with null.
  EXPECT_EQ(pack.OpenSharedFile("b.txt", &data, &size, false), nullptr);
  EXPECT_TRUE(Logged("VFilePackGame::OpenSharedFile, Failed to read file data [b.txt] !"));
}

TEST_F(PackGameTest, PackageReachingIntoSecondPart) {
  std::string path = Path("huge.pck");
  Bytes content = packa::Text(64, 5);
  const int64_t limit = kSplitPartLimit;
  {
    VSplitFile file;
    ASSERT_TRUE(file.Open(path.c_str(), "wb"));
    // Brings the file to 20 bytes below the limit, so the block can cross it without gigabytes
    // being written by the test.
    file.SetSize(static_cast<uint32_t>(limit - 20));
    file.Seek(limit - 20, SEEK_SET);
    // 20 bytes go to the first part and the other 44 to the second.
    ASSERT_EQ(file.Write(content.data(), 1, 64), 64u);  // crosses the limit
    FILEENTRY e;
    memset(&e, 0, sizeof(e));
    strcpy(e.name, "big\\cross.txt");
    e.offset = static_cast<uint32_t>(limit - 20);
    // The content was written uncompressed, so length and stored size are both 64.
    e.length = 64;
    e.stored_size = 64;
    PACKAGEHEADER header;
    InitPackHeader(&header, false);
    // The table starts right behind the block, where the file position now stands.
    header.entry_offset = file.GetPos();
    uint8_t packed[276];
    ASSERT_TRUE(WritePackRecord(&file, packed, PackFileEntry(&e, packed)));
    ASSERT_TRUE(WritePackTrailer(&file, header, 1));
    // Taken before the safe header is written, because that call needs the end of the package.
    uint32_t end = file.GetPos();
    ASSERT_GT(end, static_cast<uint32_t>(limit));
    ASSERT_TRUE(WritePackSafeHeader(&file, end));
  }
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, false)) << LogText();
  ExpectContent(&pack, "big\\cross.txt", content);
  // Closes the files before the second part is removed below.
  pack.Close();
  // Without the second part the package cannot be read.
  ASSERT_TRUE(tgtest::RemoveFile(Path("huge.pkx")));
  // The first attempt meets a read-only file and the second, after the next chmod, a writable one,
  // so both ways of opening are covered.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  VFilePackGame again;
  EXPECT_FALSE(again.Open(path.c_str(), "", 0, false));
  // A failed open leaves no empty second part behind, whichever class opened it.
  EXPECT_FALSE(tgtest::Exists(Path("huge.pkx")));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // The writing class follows the same rule: its failed open must not create the second part
  // either.
  VFilePackage writable;
  EXPECT_FALSE(writable.Open(path.c_str(), "", 0, false));
  EXPECT_FALSE(tgtest::Exists(Path("huge.pkx")));
}

}  // namespace

namespace {

TEST_F(PackGameTest, ConcurrentReadsOfOnePackage) {
  std::vector<SourceFile> files;
  for (int i = 0; i < 24; ++i) {
    // Every third file is noise, and every second one asks for compression, so raw and deflated
    // reads overlap.
    files.push_back({"t\\" + std::to_string(i), i % 3 == 0 ? packa::Noise(900 + i, i) : packa::Text(4000 + i * 11, i),
                     i % 2 == 0});
  }
  packa::LayoutOptions opt;
  opt.encrypt = true;
  std::string path = Make("mt.pck", files, opt);
  VFilePackGame pack;
  ASSERT_TRUE(pack.Open(path.c_str(), "", 0, true));
  // Threads just count their failures here, and the single check follows after all of them have
  // ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it; everything else is shared by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      Bytes buffer(8192);
      for (int round = 0; round < 30; ++round) {
        for (size_t k = 0; k < files.size(); ++k) {
          // Each thread starts five files further on, so thread 3 begins at file 15 and different
          // offsets are read at the same time. A seek by one thread between the seek and read of
          // another would show as wrong content.
          const SourceFile& f = files[(k + t * 5) % files.size()];
          // Set for each read, since the call replaces the capacity with the content size.
          uint32_t size = static_cast<uint32_t>(buffer.size());
          if (!pack.ReadFile(f.name.c_str(), buffer.data(), &size) || size != f.content.size() ||
              !std::equal(f.content.begin(), f.content.end(), buffer.begin())) {
            ++wrong;
          }
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
