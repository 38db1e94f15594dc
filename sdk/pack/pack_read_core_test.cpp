#include "sdk/pack/pack_read_core.h"

#include <gtest/gtest.h>

#include "sdk/file/split_file.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_test_support.h"

namespace {

using packtest::Bytes;
using packtest::RawFile;

class PackReadCoreTest : public packtest::PackageTest {};

TEST_F(PackReadCoreTest, ReadableRule) {
  PackReadCore core("PackReadCoreTest");
  EXPECT_FALSE(core.Readable({0, 0, 0}));  // closed
  ASSERT_TRUE(core.Create(Path("core.bin").c_str()));
  Bytes bytes(100, 7);
  ASSERT_EQ(core.file()->Write(bytes.data(), 1, 100), 100u);
  const struct {
    PackBlock block;
    bool readable;
  } cases[] = {
      {{0, 100, 100}, true},                         // raw, the whole file
      {{90, 10, 10}, true},                          // raw, ends at the end
      {{91, 10, 10}, false},                         // raw, one byte past the end
      {{100, 0, 0}, true},                           // empty, at the end
      {{101, 0, 0}, false},                          // empty, past the end
      {{0xFFFFFFF8u, 10, 10}, false},                // offset + size wraps 32 bits
      {{0, 10 * 1032 + 1024, 10}, true},             // the most 10 bytes can inflate to
      {{0, 10 * 1032 + 1025, 10}, false},            // one more cannot be their content
      {{95, 50, 10}, false},                         // compressed, stored bytes past the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core.Readable(c.block), c.readable)
        << c.block.offset << " " << c.block.length << " " << c.block.stored_size;
  }
  core.Close();
  EXPECT_EQ(core.file(), nullptr);
  EXPECT_EQ(MaxInflatedLength(0), 1024u);
  EXPECT_EQ(MaxInflatedLength(10), 10u * 1032u + 1024u);
}

TEST_F(PackReadCoreTest, FolderRules) {
  char out[VFILE_MAX_PATH];
  ASSERT_TRUE(PackFolderFromPath("T", "Data\\Models.dat", out));
  EXPECT_STREQ(out, "Data\\Models\\");
  EXPECT_FALSE(PackFolderFromPath("T", ".hidden", out));
  EXPECT_TRUE(Logged("T::Open(), only file with extension can be opened!"));
  EXPECT_FALSE(PackFolderFromPath("T", nullptr, out));
  EXPECT_TRUE(Logged("T::Open(), can not open a null or empty file name!"));
  MakePackFolder("Maps/Sub", out);
  EXPECT_STREQ(out, "maps\\sub\\");
  MakePackFolder(nullptr, out);
  EXPECT_STREQ(out, "");
}

// Both package classes read through the one core: on the same bytes they
// give the same answers, where their own copies once differed.
TEST_F(PackReadCoreTest, BothClassesAgree) {
  Bytes text = packtest::Compressible(5000);
  Bytes deflated = packa::Deflate(text);
  std::vector<RawFile> files = {
      {"raw.bin", packtest::ToBytes("0123456789"), 10, 10},
      {"z.bin", deflated, static_cast<uint32_t>(text.size()),
       static_cast<uint32_t>(deflated.size())},
      {"empty.bin", {}, 0, 0},
      {"past.bin", packtest::ToBytes("0123456789"), 10, 10, 0x10000000},
      {"long.bin", packtest::ToBytes("0123456789"), 0x7FFFFF00u, 10},
  };
  WriteDisk("agree.pck", packtest::BuildPackage(files));
  VFilePackage package;
  VFilePackGame game;
  ASSERT_TRUE(package.Open("agree.pck", "", 0, false));
  ASSERT_TRUE(game.Open(Path("agree.pck").c_str(), "", 0, false));
  for (const RawFile& f : files) {
    uint8_t* a_data = nullptr;
    uint8_t* b_data = nullptr;
    uint32_t a_size = 99;
    uint32_t b_size = 99;
    void* a = package.OpenSharedFile(f.name.c_str(), &a_data, &a_size, false);
    void* b = game.OpenSharedFile(f.name.c_str(), &b_data, &b_size, true);
    EXPECT_EQ(a != nullptr, b != nullptr) << f.name;
    if (a != nullptr && b != nullptr) {
      EXPECT_EQ(Bytes(a_data, a_data + a_size), Bytes(b_data, b_data + b_size)) << f.name;
      EXPECT_NE(a_data, nullptr);  // an empty file still gets a block
      EXPECT_NE(b_data, nullptr);
    }
    package.CloseSharedFile(a);
    game.CloseSharedFile(b);

    Bytes a_stored(64, 0);
    Bytes b_stored(64, 0);
    a_size = b_size = 64;
    FILEENTRY entry;
    ASSERT_TRUE(package.GetFileEntry(f.name.c_str(), &entry));
    const VFilePackGame::FILEENTRY* game_entry = game.GetFileEntry(f.name.c_str());
    ASSERT_NE(game_entry, nullptr);
    if (entry.stored_size <= 64) {
      EXPECT_EQ(package.ReadCompressedFile(entry, a_stored.data(), &a_size),
                game.ReadCompressedFile(game_entry, b_stored.data(), &b_size))
          << f.name;
      EXPECT_EQ(a_size, b_size) << f.name;
    }
  }
  const std::vector<std::pair<std::string, bool>> readable = {
      {"raw.bin", true}, {"z.bin", true}, {"empty.bin", true},
      {"past.bin", false}, {"long.bin", false}};
  for (const auto& [name, ok] : readable) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    void* handle = game.OpenSharedFile(name.c_str(), &data, &size, false);
    EXPECT_EQ(handle != nullptr, ok) << name;
    game.CloseSharedFile(handle);
  }
  // A stored block past the end is no failure: nothing of it is there.
  uint32_t size = 64;
  Bytes buffer(64);
  EXPECT_TRUE(game.ReadCompressedFile(game.GetFileEntry("past.bin"), buffer.data(), &size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(game.ReadFile(static_cast<const VFilePackGame::FILEENTRY*>(nullptr),
                             buffer.data(), &size));
  package.Close();
  game.Close();
}

}  // namespace
