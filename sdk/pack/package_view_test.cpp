// VPackageView: one read path over both package classes.
#include "sdk/pack/package_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_test_support.h"

namespace {

using packtest::Bytes;
using packtest::BuildPackage;
using packtest::RawFile;
using packtest::ToBytes;

// Fixture that builds its packages with VFilePackage, the read-write class, and reads them back
// through the view.
class PackageViewTest : public packtest::PackageTest {
 protected:
  // Writes a package with a compressible file, a raw one, an empty one and a
  // removed slot (index 1).
  void MakePackage(const char* name, bool encrypt) {
    VFilePackage pack;
    // Mode 1 starts a new package, while the later open with 0 takes the existing one. The first
    // test below calls this twice with the same name and expects to find only the files of the
    // second call.
    ASSERT_TRUE(pack.Open(Path(name).c_str(), "", 1, encrypt));
    std::string text(5000, 'a');
    std::string raw = "raw bytes";
    // Gives the zero-length append a valid pointer to pass.
    uint8_t empty = 0;
    ASSERT_TRUE(pack.AppendFile("maps\\Text.txt", reinterpret_cast<uint8_t*>(text.data()),
                                static_cast<uint32_t>(text.size()), true));
    ASSERT_TRUE(pack.AppendFile("gone.txt", reinterpret_cast<uint8_t*>(raw.data()), 9, false));
    ASSERT_TRUE(pack.AppendFile("maps\\raw.bin", reinterpret_cast<uint8_t*>(raw.data()), 9, false));
    ASSERT_TRUE(pack.AppendFile("empty", &empty, 0, false));
    ASSERT_TRUE(pack.Close());
    // The removal runs in a second session, so it acts on an entry that has already been saved.
    ASSERT_TRUE(pack.Open(Path(name).c_str(), "", 0, encrypt));
    ASSERT_TRUE(pack.RemoveFile("gone.txt"));
    ASSERT_TRUE(pack.Close());
  }

  static std::string Read(const VPackageView& view, const VPackageEntry& entry) {
    // One byte more than the length: a read that returned too much would show in the resulting
    // size, and an empty file still gets a one-byte buffer.
    std::string out(entry.length + 1, '\0');
    uint32_t size = static_cast<uint32_t>(out.size());
    // A marker that differs from every content these tests store, so a failed read cannot pass for
    // an empty file.
    if (!view.ReadFile(entry, reinterpret_cast<uint8_t*>(out.data()), &size)) return "<failed>";
    out.resize(size);
    return out;
  }
};

TEST_F(PackageViewTest, ListsFindsAndReadsThroughEitherClass) {
  // Runs all four combinations of mask flag and package class, rebuilding the package for each
  // flag.
  for (bool encrypt : {false, true}) {
    MakePackage("p.pkg", encrypt);
    for (bool game : {false, true}) {
      SCOPED_TRACE(std::string(encrypt ? "encrypt " : "") + (game ? "game" : "package"));
      VPackageView view;
      ASSERT_TRUE(view.Open(Path("p.pkg").c_str(), encrypt, game));
      EXPECT_EQ(view.IsGame(), game);
      // The removed slot is gone after the save, in both classes.
      std::vector<std::string> names;
      for (int i = 0; i < view.GetFileCount(); ++i) {
        VPackageEntry e;
        if (!view.GetEntry(i, &e)) continue;
        EXPECT_EQ(e.index, i);
        names.push_back(e.name);
      }
      EXPECT_EQ(names, (std::vector<std::string>{"maps\\Text.txt", "maps\\raw.bin", "empty"}));

      VPackageEntry e;
      // Stored as "maps\\Text.txt", so this finds it only if both case and separators are folded.
      ASSERT_TRUE(view.FindEntry("MAPS/TEXT.TXT", &e));
      EXPECT_EQ(e.length, 5000u);
      // 5000 equal letters compress well, which proves that the entry really took the compressed
      // path.
      EXPECT_LT(e.stored_size, e.length);
      EXPECT_EQ(view.ReadableLength(e), 5000u);
      EXPECT_EQ(Read(view, e), std::string(5000, 'a'));
      // The stored block inflates back to the content.
      Bytes block(e.stored_size);
      // The capacity is exactly the stored size, so the call must succeed without any spare room.
      uint32_t size = e.stored_size;
      ASSERT_TRUE(view.ReadCompressedFile(e, block.data(), &size));
      EXPECT_EQ(size, e.stored_size);

      ASSERT_TRUE(view.FindEntry("maps\\raw.bin", &e));
      EXPECT_EQ(Read(view, e), "raw bytes");
      ASSERT_TRUE(view.FindEntry("empty", &e));
      EXPECT_EQ(Read(view, e), "");
      EXPECT_FALSE(view.FindEntry("gone.txt", &e));
      EXPECT_FALSE(view.FindEntry(nullptr, &e));
      EXPECT_FALSE(view.GetEntry(-1, &e));
      EXPECT_FALSE(view.GetEntry(view.GetFileCount(), &e));
      // After Close the view must answer like one that was never opened: no slots and no entries.
      view.Close();
      EXPECT_EQ(view.GetFileCount(), 0);
      EXPECT_FALSE(view.GetEntry(0, &e));
    }
  }
}

TEST_F(PackageViewTest, ReadableLengthRefusesLengthsTheBlockCannotGive) {
  // A raw block that runs past the file, and a tiny compressed block claiming
  // a gigabyte: a reader must not size a buffer by either length.
  Bytes tiny = packa::Deflate(ToBytes("x"));
  // Each row gives the name, the real bytes, the claimed content length and the claimed stored
  // size. The second row claims 1u << 30 for both, so it counts as raw with only 5 bytes behind
  // it; the third claims a true stored size but a false length.
  std::vector<RawFile> files = {
      {"fine.txt", ToBytes("12345"), 5, 5},
      {"past_end.bin", ToBytes("12345"), 1u << 30, 1u << 30},
      {"bomb.bin", tiny, 1u << 30, static_cast<uint32_t>(tiny.size())},
  };
  WriteDisk("forged.pkg", BuildPackage(files));
  for (bool game : {false, true}) {
    VPackageView view;
    ASSERT_TRUE(view.Open(Path("forged.pkg").c_str(), false, game));
    VPackageEntry e;
    ASSERT_TRUE(view.FindEntry("fine.txt", &e));
    // The honest entry shows that the zeros below come from the forged numbers and not from the
    // package as a whole.
    EXPECT_EQ(view.ReadableLength(e), 5u);
    ASSERT_TRUE(view.FindEntry("past_end.bin", &e));
    EXPECT_EQ(view.ReadableLength(e), 0u);
    ASSERT_TRUE(view.FindEntry("bomb.bin", &e));
    // Deflate expands by roughly 1000 to 1 at best, so a block of a few bytes can give kilobytes,
    // never 1,073,741,824 bytes.
    EXPECT_EQ(view.ReadableLength(e), 0u);
  }
}

TEST_F(PackageViewTest, ReadableLengthIsWhatTheReadPathCanRead) {
  // A block that runs past the package's end into a ".pkx" lying beside it,
  // which this package, far below the part limit, never opens: no read can
  // reach those bytes, so the view does not promise them either.
  std::vector<RawFile> files = {
      {"fine.txt", ToBytes("12345"), 5, 5},
      {"into_pkx.bin", ToBytes("12345"), 2000, 2000},
  };
  WriteDisk("stale.pkg", BuildPackage(files));
  // With 4096 bytes the neighbour could hold the whole 2000-byte block, so code that counted it as
  // part of the package would accept the length and fail this test.
  WriteDisk("stale.pkx", Bytes(4096, 1));
  for (bool game : {false, true}) {
    SCOPED_TRACE(game ? "game" : "package");
    VPackageView view;
    ASSERT_TRUE(view.Open(Path("stale.pkg").c_str(), false, game));
    VPackageEntry e;
    ASSERT_TRUE(view.FindEntry("fine.txt", &e));
    EXPECT_EQ(view.ReadableLength(e), 5u);
    EXPECT_EQ(Read(view, e), "12345");
    ASSERT_TRUE(view.FindEntry("into_pkx.bin", &e));
    EXPECT_EQ(view.ReadableLength(e), 0u);
    // Read offers 2001 bytes of room for a claimed 2000, so the failure is not due to a short
    // buffer.
    EXPECT_EQ(Read(view, e), "<failed>");
  }
}

TEST_F(PackageViewTest, ReservedWordIsSavedAndSeenThroughThePackageClass) {
  MakePackage("p.pkg", false);
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("p.pkg").c_str(), "", 0, false));
    // Set under a different case and separator than the stored name, so this lookup folds names
    // too.
    EXPECT_TRUE(pack.SetFileReserved("MAPS/raw.bin", 0xCAFEF00Du));
    EXPECT_FALSE(pack.SetFileReserved("missing", 1));
    // Close writes the changed word to disk; the views below open the file only after that.
    ASSERT_TRUE(pack.Close());
  }
  VPackageEntry e;
  VPackageView view;
  ASSERT_TRUE(view.Open(Path("p.pkg").c_str(), false, false));
  ASSERT_TRUE(view.FindEntry("maps\\raw.bin", &e));
  EXPECT_EQ(e.reserved, 0xCAFEF00Du);
  EXPECT_EQ(Read(view, e), "raw bytes");
  // A neighbouring entry keeps 0, so the word was written to the named entry alone.
  ASSERT_TRUE(view.FindEntry("maps\\text.txt", &e));
  EXPECT_EQ(e.reserved, 0u);
  // Every reader ignores the word: the game class reads the file as before.
  VPackageView game;
  ASSERT_TRUE(game.Open(Path("p.pkg").c_str(), false, true));
  ASSERT_TRUE(game.FindEntry("maps\\raw.bin", &e));
  EXPECT_EQ(Read(game, e), "raw bytes");
}

TEST_F(PackageViewTest, DiscardedEditsAreNotSaved) {
  MakePackage("p.pkg", true);
  // Taken before the edits, to compare the file byte by byte at the end.
  const Bytes saved = ReadDisk("p.pkg");
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("p.pkg").c_str(), "", 0, true));
    std::string more = "more bytes";
    // One addition and one removal, so that both kinds of edit have to be dropped.
    ASSERT_TRUE(pack.AppendFile("new.txt", reinterpret_cast<uint8_t*>(more.data()), 10, false));
    ASSERT_TRUE(pack.RemoveFile("empty"));
    pack.Discard();
    EXPECT_FALSE(pack.has_changed());
  }  // the destructor has nothing left to save
  VPackageView view;
  ASSERT_TRUE(view.Open(Path("p.pkg").c_str(), true, false));
  VPackageEntry e;
  EXPECT_FALSE(view.FindEntry("new.txt", &e));
  EXPECT_TRUE(view.FindEntry("empty", &e));
  ASSERT_TRUE(view.FindEntry("maps\\text.txt", &e));
  EXPECT_EQ(Read(view, e), std::string(5000, 'a'));
  // Only dead bytes behind the saved end: the saved part is unchanged.
  const Bytes now = ReadDisk("p.pkg");
  // Must hold before the comparison, because std::equal reads as many bytes from now as saved has.
  ASSERT_GE(now.size(), saved.size());
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), now.begin()));
}

TEST_F(PackageViewTest, OpenFailsCleanly) {
  // A file that exists but holds no package; the missing file below covers the other way to fail.
  WriteDisk("bad.pkg", Bytes(1000, 'x'));
  for (bool game : {false, true}) {
    VPackageView view;
    EXPECT_FALSE(view.Open(Path("bad.pkg").c_str(), false, game));
    // Reuses the view whose first Open failed, so a failure must leave it ready for another
    // attempt.
    EXPECT_FALSE(view.Open(Path("missing.pkg").c_str(), false, game));
    EXPECT_EQ(view.GetFileCount(), 0);
  }
}

TEST_F(PackageViewTest, ReadsRunOnSeveralThreads) {
  MakePackage("p.pkg", true);
  VPackageView view;
  ASSERT_TRUE(view.Open(Path("p.pkg").c_str(), true, false));
  VPackageEntry text, raw;
  ASSERT_TRUE(view.FindEntry("maps\\text.txt", &text));
  ASSERT_TRUE(view.FindEntry("maps\\raw.bin", &raw));
  std::vector<std::thread> threads;
  // One counter for each thread, so the increments need no lock; they are read only after the
  // joins.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Alternates between two entries at different offsets, so a seek of one thread slipping
        // between another's seek and read would return wrong bytes. Four threads with 200 rounds
        // of two reads make up to 1600 reads.
        if (Read(view, text) != std::string(5000, 'a') || Read(view, raw) != "raw bytes") ++bad[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

}  // namespace
