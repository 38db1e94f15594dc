// VFilePackage: the bytes it writes, opening, reading, editing and saving.
#include "sdk/pack/file_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>  // a handle that denies writing
#else
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "sdk/memory/memory.h"
#include "sdk/pack/pack_test_support.h"
#include "sdk/pack/pack_names.h"
#include "sdk/pack/pack_format.h"
#include "sdk/testing/temp_dir.h"

namespace {

using packtest::Bytes;
using packtest::BuildOptions;
using packtest::BuildPackage;
using packtest::Compressible;
using packtest::Noise;
using packtest::RawFile;
using packtest::ToBytes;
using packtest::Word;

// Adds nothing to the fixture it derives from; a type of its own is what gives these tests their
// suite name.
class VFilePackageTest : public packtest::PackageTest {};

// ---------------------------------------------------------------------------
// Bytes on disk
// ---------------------------------------------------------------------------

TEST_F(VFilePackageTest, EmptyCreatedPackageIsExactly292Bytes) {
  // The second round creates over the first round's file. With no files inside, 292 bytes is the
  // 12-byte safe header plus the 280-byte trailer, so the trailer starts at 12 and the numbers
  // below are 12 plus an offset in the trailer.
  for (bool encrypt : {false, true}) {
    {
      VFilePackage pack;
      ASSERT_TRUE(pack.Open("empty.pck", "", 1, encrypt));
      ASSERT_TRUE(pack.Close());
    }
    Bytes b = ReadDisk("empty.pck");
    ASSERT_EQ(b.size(), 292u);
    EXPECT_EQ(Word(b, 0), kSafeHeaderTag1);
    EXPECT_EQ(Word(b, 4), 292u);
    EXPECT_EQ(Word(b, 8), kSafeHeaderTag2);
    EXPECT_EQ(Word(b, 12), PackGuard1);
    EXPECT_EQ(Word(b, 16), kPackVersion);
    // The table offset is stored XORed with PackKey1. An empty table takes no room, so it "starts"
    // at 12, where the trailer itself begins.
    EXPECT_EQ(Word(b, 20) ^ PackKey1, 12u);
    EXPECT_EQ(Word(b, 24), encrypt ? kPackFlagEncrypt : 0u);
    std::string title(reinterpret_cast<const char*>(b.data() + 28));
    EXPECT_EQ(title.rfind("Velkaris File Package, ", 0), 0u);
    // The title field is 252 bytes long, which leaves 251 characters and a terminator. The loop
    // below requires zeros in the rest of the field, so no stray memory may reach the disk.
    EXPECT_LE(title.size(), 251u);
    for (size_t i = 28 + title.size(); i < 28 + 252; ++i) ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(Word(b, 280), PackGuard2);
    EXPECT_EQ(Word(b, 284), 0u);
    EXPECT_EQ(Word(b, 288), kPackVersion);
  }
}

TEST_F(VFilePackageTest, EntryRecordsAndBlocksReadBackFieldByField) {
  Bytes text = Compressible(5000);
  Bytes noise = Noise(300);
  Bytes small = ToBytes("tiny text!");  // 10 bytes: its zlib form is longer
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("rec.pck", "", 1, false));
    ASSERT_TRUE(pack.AppendFile("Maps\\Text.txt", text.data(), text.size(), true));
    ASSERT_TRUE(pack.AppendFile("maps/noise.bin", noise.data(), noise.size(), true));
    ASSERT_TRUE(pack.AppendFile("small.txt", small.data(), small.size(), true));
    ASSERT_TRUE(pack.Close());
  }
  // The file is decoded by hand from here on, without VFilePackage, so a mistake made the same way
  // in its writer and its reader would still show.
  Bytes b = ReadDisk("rec.pck");
  uint32_t e = Word(b, 4);
  ASSERT_EQ(e, b.size());
  ASSERT_EQ(Word(b, e - 4), kPackVersion);
  ASSERT_EQ(Word(b, e - 8), 3u);
  // The trailer is the last 280 bytes before the end e, and the table offset is its third word.
  // The count and the second copy of the version are its last two words, at e - 8 and e - 4.
  uint32_t table = Word(b, e - 280 + 8) ^ PackKey1;
  struct Expect {
    const char* name;
    const Bytes* content;
    bool compressed;
  } expect[] = {{"Maps\\Text.txt", &text, true},
                {"maps\\noise.bin", &noise, false},
                {"small.txt", &small, false}};
  uint32_t at = table;
  // The first block directly follows the 12-byte safe header. The loop then expects the blocks to
  // lie in append order with no gaps, adding each stored size to this value.
  uint32_t data_at = 12;
  for (const Expect& x : expect) {
    uint32_t l = Word(b, at) ^ PackKey1;
    // A record starts with two words: its length XOR PackKey1, and the same word XOR PackKey2
    // again. The second proves the first before the length is used.
    ASSERT_EQ(Word(b, at + 4), l ^ PackKey1 ^ PackKey2);
    ASSERT_GE(l, 1u);
    ASSERT_LE(l, 276u);
    FILEENTRY fe;
    // 276 is the size of a plain FILEENTRY, so a length of exactly 276 marks an uncompressed
    // record, and a smaller one is a zlib stream that must inflate to 276 bytes.
    if (l == 276) {
      std::memcpy(&fe, b.data() + at + 8, 276);
    } else {
      uLongf n = 276;
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&fe), &n, b.data() + at + 8, l), Z_OK);
      ASSERT_EQ(n, 276u);
    }
    // The second file was appended as "maps/noise.bin" and is expected with a backslash, while
    // "Maps\Text.txt" keeps its capitals: separators are normalised on storing, letter case is
    // not.
    EXPECT_STREQ(fe.name, x.name);
    EXPECT_EQ(uint32_t{fe.offset}, data_at);
    EXPECT_EQ(uint32_t{fe.length}, x.content->size());
    EXPECT_EQ(uint32_t{fe.reserved}, 0u);
    // Compression was asked for on all three files, but a block is kept compressed just where that
    // makes it shorter. Otherwise the plain bytes are stored, and stored_size equal to length is
    // what tells a reader not to inflate.
    if (x.compressed) {
      ASSERT_LT(uint32_t{fe.stored_size}, uint32_t{fe.length});
      Bytes out(fe.length);
      uLongf n = fe.length;
      ASSERT_EQ(uncompress(out.data(), &n, b.data() + fe.offset, fe.stored_size), Z_OK);
      EXPECT_EQ(out, *x.content);
    } else {
      ASSERT_EQ(uint32_t{fe.stored_size}, uint32_t{fe.length});
      EXPECT_TRUE(std::equal(x.content->begin(), x.content->end(), b.begin() + fe.offset));
    }
    data_at += fe.stored_size;
    // Step over the two leading words (8 bytes) and the l bytes of the record.
    at += 8 + l;
  }
  EXPECT_EQ(table, data_at);  // the table follows the last block
  EXPECT_EQ(at, e - 280u);    // and the trailer follows the table
}

TEST_F(VFilePackageTest, EncryptedBlocksAreMaskedOnDiskAndCallerBufferIsRestored) {
  // 103 bytes are 25 four-byte words and 3 bytes over, so the comparisons also cover a tail that
  // does not fill a word.
  Bytes content = Noise(103, 7);
  Bytes copy = content;
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("enc.pck", "", 1, true));
    ASSERT_TRUE(pack.AppendFile("a.bin", content.data(), content.size(), false));
    // The bytes written differ from the bytes passed in, so the caller's buffer is compared with a
    // copy taken before the call: an append must leave it as it was.
    EXPECT_EQ(content, copy);
    ASSERT_TRUE(pack.Close());
  }
  Bytes b = ReadDisk("enc.pck");
  Bytes masked = copy;
  MaskData(kPackFlagEncrypt, masked.data(), masked.size());
  // Without this check the comparison with the disk would also pass if masking changed nothing.
  ASSERT_NE(masked, copy);
  EXPECT_TRUE(std::equal(masked.begin(), masked.end(), b.begin() + 12));
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("enc.pck", "", 0, true));
  Bytes back;
  ASSERT_TRUE(ReadAll(pack, "a.bin", &back));
  EXPECT_EQ(back, copy);
  pack.Close();
}

TEST_F(VFilePackageTest, PackageWithoutSafeHeaderOpensWithFileSizeAsEnd) {
  Bytes hello = ToBytes("hello world");
  // The last two values are the length and the stored size. They are equal here, which marks the
  // block as uncompressed.
  RawFile f{"greet.txt", hello, static_cast<uint32_t>(hello.size()),
            static_cast<uint32_t>(hello.size())};
  BuildOptions opt;
  opt.safe_header = false;
  Bytes image = BuildPackage({f}, opt);
  WriteDisk("old.pck", image);
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("old.pck", "", 0, false));
    EXPECT_FALSE(pack.has_safe_header());
    FILEENTRY e;
    ASSERT_TRUE(pack.GetFileEntry("greet.txt", &e));
    EXPECT_EQ(uint32_t{e.offset}, 0u);  // data may start at offset 0
    Bytes back;
    ASSERT_TRUE(ReadAll(pack, "greet.txt", &back));
    EXPECT_EQ(back, hello);
    // The data end is the old entry table, which the next block overwrites.
    EXPECT_EQ(uint32_t{pack.header().entry_offset}, hello.size());
    // "hello world" fills bytes 0 to 10, so "more" must land at 11 to 14 and the new table at 15,
    // which the checks after the save confirm. A package with a safe header appends after its old
    // trailer instead and so keeps the old table.
    Bytes more = ToBytes("more");
    ASSERT_TRUE(pack.AppendFile("more.txt", more.data(), more.size(), false));
    ASSERT_TRUE(pack.Close());
  }
  Bytes b = ReadDisk("old.pck");
  EXPECT_NE(Word(b, 0), kSafeHeaderTag1);  // it gains no safe header
  EXPECT_TRUE(std::equal(hello.begin(), hello.end(), b.begin()));
  EXPECT_EQ(std::string(b.begin() + 11, b.begin() + 15), "more");
  EXPECT_EQ(Word(b, b.size() - 8), 2u);
  EXPECT_EQ(Word(b, b.size() - 280 + 8) ^ PackKey1, 15u);
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("old.pck", "", 0, false));
  EXPECT_EQ(pack.GetFileCount(), 2);
  pack.Close();
}

TEST_F(VFilePackageTest, TrailingBytesAfterSafeHeaderEndAreIgnored) {
  Bytes data = ToBytes("data");
  BuildOptions opt;
  // With 1000 bytes of noise behind the trailer, the file size no longer tells where the package
  // ends. The trailer can be found just through the end stored in the safe header.
  opt.trailing = Noise(1000);
  WriteDisk("tail.pck", BuildPackage({{"d.txt", data, 4, 4}}, opt));
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("tail.pck", "", 0, false));
  Bytes back;
  ASSERT_TRUE(ReadAll(pack, "d.txt", &back));
  EXPECT_EQ(back, data);
  pack.Close();
}

TEST_F(VFilePackageTest, RawRecordsAreRepackedButReadTheSame) {
  Bytes data = ToBytes("raw record");
  BuildOptions opt;
  // The records are written in their plain 276-byte form, which the reader has to accept beside
  // the packed form.
  opt.raw_records = true;
  WriteDisk("raw.pck", BuildPackage({{"r.txt", data, 10, 10}}, opt));
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("raw.pck", "", 0, false));
  Bytes back;
  ASSERT_TRUE(ReadAll(pack, "r.txt", &back));
  EXPECT_EQ(back, data);
  // A removal that finds no file does not count as a change. The append below is what makes Close
  // write a new table.
  ASSERT_TRUE(pack.RemoveFile("nothing") == false);
  Bytes x = ToBytes("x");
  ASSERT_TRUE(pack.AppendFile("x", x.data(), 1, false));
  ASSERT_TRUE(pack.Close());
  // The rewritten table holds the writer's packed (compressed) form.
  Bytes b = ReadDisk("raw.pck");
  uint32_t table = Word(b, b.size() - 280 + 8) ^ PackKey1;
  // The first record belongs to r.txt, which was not edited. A length below 276 shows that a save
  // packs old records again instead of copying them.
  EXPECT_LT(Word(b, table) ^ PackKey1, 276u);
}

// ---------------------------------------------------------------------------
// Editing round trips
// ---------------------------------------------------------------------------

TEST_F(VFilePackageTest, AppendReplaceRemoveCloseRoundTrip) {
  Bytes a = Compressible(20000, 1), b = Noise(777, 2), c = ToBytes("third file"),
        d = Compressible(3000, 3);
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("rt.pck", "", 1, false));
    ASSERT_TRUE(pack.AppendFile("dir\\a.txt", a.data(), a.size(), true));
    ASSERT_TRUE(pack.AppendFile("dir\\sub\\b.bin", b.data(), b.size(), false));
    ASSERT_TRUE(pack.AppendFile("c.txt", c.data(), c.size(), false));
    // The flag is raised by edits and is down again after the next Open, as checked below. Close
    // depends on it to decide whether there is anything to save.
    EXPECT_TRUE(pack.has_changed());
    ASSERT_TRUE(pack.Close());
  }
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("rt.pck", "", 0, false));
    EXPECT_FALSE(pack.has_changed());
    ASSERT_EQ(pack.GetFileCount(), 3);
    Bytes back;
    ASSERT_TRUE(ReadAll(pack, "dir\\a.txt", &back));
    EXPECT_EQ(back, a);
    // Lookup ignores letter case and takes either slash, so this finds "dir\sub\b.bin".
    ASSERT_TRUE(ReadAll(pack, "DIR/SUB/B.BIN", &back));
    EXPECT_EQ(back, b);
    ASSERT_TRUE(pack.ReplaceFile("dir\\a.txt", d.data(), d.size(), true));
    // Reading before the save must already give the new content: a replacement takes effect in the
    // open package, not at Close.
    ASSERT_TRUE(ReadAll(pack, "dir\\a.txt", &back));
    EXPECT_EQ(back, d);
    ASSERT_TRUE(pack.RemoveFile("dir\\sub\\b.bin"));
    EXPECT_FALSE(pack.ContainsFile("dir\\sub\\b.bin"));
    EXPECT_EQ(pack.GetFileCount(), 3);  // the slot stays until the save
    EXPECT_NE(pack.FindDirectory("dir\\sub"), nullptr);  // emptied, still there
    // The table now has four slots, one of them removed, so the save writes 4 - 1 = 3 records, the
    // count read from the disk below.
    ASSERT_TRUE(pack.AppendFile("e.txt", c.data(), c.size(), false));
    ASSERT_TRUE(pack.Close());
  }
  Bytes disk = ReadDisk("rt.pck");
  EXPECT_EQ(Word(disk, disk.size() - 8), 3u);  // removed record left the table
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("rt.pck", "", 0, false));
  ASSERT_EQ(pack.GetFileCount(), 3);
  // The order shows how slots are used: had e.txt taken the slot freed by b.bin, it would stand
  // before c.txt here.
  EXPECT_STREQ(pack.GetFileEntryByIndex(0)->name, "dir\\a.txt");
  EXPECT_STREQ(pack.GetFileEntryByIndex(1)->name, "c.txt");  // later entries moved down
  EXPECT_STREQ(pack.GetFileEntryByIndex(2)->name, "e.txt");
  Bytes back;
  ASSERT_TRUE(ReadAll(pack, "dir\\a.txt", &back));
  EXPECT_EQ(back, d);
  ASSERT_TRUE(ReadAll(pack, "c.txt", &back));
  EXPECT_EQ(back, c);
  ASSERT_TRUE(ReadAll(pack, "e.txt", &back));
  EXPECT_EQ(back, c);
  EXPECT_FALSE(pack.ContainsFile("dir\\sub\\b.bin"));
  EXPECT_EQ(pack.FindDirectory("dir\\sub"), nullptr);  // the tree is rebuilt from the entries
  pack.Close();
}

TEST_F(VFilePackageTest, NamesDifferingOnlyInCaseAreOneName) {
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("case.pck", "", 1, false));
  Bytes x = ToBytes("first"), y = ToBytes("second");
  ASSERT_TRUE(pack.AppendFile("Textures\\A.DDS", x.data(), x.size(), false));
  // A second append under the same name is refused even though its case differs. The message
  // quotes the name as the caller wrote it, not as it is stored.
  EXPECT_FALSE(pack.AppendFile("textures\\a.dds", y.data(), y.size(), false));
  EXPECT_TRUE(Logged("VFilePackage::AppendFile(), file entry [textures\\a.dds] already exist!"));
  Bytes back;
  ASSERT_TRUE(ReadAll(pack, "TEXTURES/a.dds", &back));
  EXPECT_EQ(back, x);
  // Replace finds the entry under a third spelling and changes it in place, so the count below
  // stays at 1.
  ASSERT_TRUE(pack.ReplaceFile("textures\\A.dds", y.data(), y.size(), false));
  ASSERT_TRUE(ReadAll(pack, "Textures\\A.DDS", &back));
  EXPECT_EQ(back, y);
  EXPECT_EQ(pack.GetFileCount(), 1);
  pack.Close();
}

TEST_F(VFilePackageTest, UnchangedPackageClosesByteForByteIdentical) {
  Bytes a = Compressible(4000);
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("same.pck", "", 1, false));
    ASSERT_TRUE(pack.AppendFile("a.txt", a.data(), a.size(), true));
    ASSERT_TRUE(pack.Close());
  }
  Bytes before = ReadDisk("same.pck");
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("same.pck", "", 0, false));
    Bytes back;
    ASSERT_TRUE(ReadAll(pack, "a.txt", &back));
    EXPECT_FALSE(pack.RemoveFile("missing.txt"));  // a failed edit changes nothing
    // Closing without a change must not write at all. A save puts a new table behind the old
    // trailer, so saving here would make the package grow each time it was opened just for
    // reading.
    ASSERT_TRUE(pack.Close());
  }
  EXPECT_EQ(ReadDisk("same.pck"), before);
}

TEST_F(VFilePackageTest, ChangedPackageKeepsOldTableAsDeadSpace) {
  Bytes a = Compressible(4000), b = Noise(100);
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("grow.pck", "", 1, false));
    ASSERT_TRUE(pack.AppendFile("a.txt", a.data(), a.size(), true));
    ASSERT_TRUE(pack.Close());
  }
  Bytes before = ReadDisk("grow.pck");
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("grow.pck", "", 0, false));
    EXPECT_EQ(uint32_t{pack.header().entry_offset}, before.size());  // data end = E
    ASSERT_TRUE(pack.AppendFile("b.bin", b.data(), b.size(), false));
    ASSERT_TRUE(pack.Close());
  }
  Bytes after = ReadDisk("grow.pck");
  ASSERT_GT(after.size(), before.size());
  // Everything but the safe header's end is the old package, untouched.
  EXPECT_TRUE(std::equal(before.begin() + 8, before.end(), after.begin() + 8));
  EXPECT_EQ(Word(after, 4), after.size());
  // The new block starts exactly at the old end, directly behind the old trailer.
  EXPECT_TRUE(std::equal(b.begin(), b.end(), after.begin() + before.size()));
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("grow.pck", "", 0, false));
  Bytes back;
  ASSERT_TRUE(ReadAll(pack, "a.txt", &back));
  EXPECT_EQ(back, a);
  ASSERT_TRUE(ReadAll(pack, "b.bin", &back));
  EXPECT_EQ(back, b);
  pack.Close();
}

TEST_F(VFilePackageTest, CreatingOverAFileEmptiesItAtOnce) {
  WriteDisk("over.pck", Noise(5000));
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("over.pck", "", 1, false));
  // The size is read while the package is still open: mode 1 drops the old content during Open,
  // not at Close, and at this point no header has been written in its place.
  EXPECT_EQ(ReadDisk("over.pck").size(), 0u);
  pack.Close();
}

TEST_F(VFilePackageTest, ThreadsReadFilesOfOnePackageAtOnce) {
  std::vector<Bytes> contents;
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("mt.pck", "", 1, true));
    for (int i = 0; i < 16; ++i) {
      // Odd files are noise, which stays uncompressed, and even files are compressible, so the
      // threads go through both the plain and the inflating read path. The package is encrypted,
      // so unmasking runs in parallel as well.
      contents.push_back(i % 2 ? Noise(3000 + i * 100, i) : Compressible(20000 + i, i));
      std::string name = "f" + std::to_string(i);
      ASSERT_TRUE(pack.AppendFile(name.c_str(), contents[i].data(), contents[i].size(), true));
    }
    ASSERT_TRUE(pack.Close());
  }
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("mt.pck", "", 0, true));
  // The threads just count mismatches here, and the one assertion on the count is made after they
  // have been joined.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // In round 0 the four threads read files 0, 7, 14 and 5 (21 % 16), so they stay on
        // different files in step. Fifty rounds take each thread through all 16 files three times
        // and a little more.
        int i = (t * 7 + round) % 16;
        std::string name = "f" + std::to_string(i);
        uint8_t* data = nullptr;
        uint32_t size = 0;
        void* h = pack.OpenSharedFile(name.c_str(), &data, &size, false);
        // The null test has to come first, because data is still null when the open fails.
        if (h == nullptr || Bytes(data, data + size) != contents[i]) ++bad;
        if (h != nullptr) pack.CloseSharedFile(h);
      }
    });
  }
  // The threads use pack and contents by reference, so they must have ended before the count is
  // read and the package closed.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  pack.Close();
}

// ---------------------------------------------------------------------------
// Open rules
// ---------------------------------------------------------------------------

TEST_F(VFilePackageTest, WrongEncryptFlagIsRefusedBeforeTheGuardCheck) {
  for (bool written : {false, true}) {
    FileModuleShutdown();
    FileModuleInit(dir_.c_str());  // a fresh log per case
    {
      VFilePackage pack;
      ASSERT_TRUE(pack.Open("flag.pck", "", 1, written));
      ASSERT_TRUE(pack.Close());
    }
    Bytes b = ReadDisk("flag.pck");
    // The package is empty, so its trailer starts at byte 12 and this byte belongs to the first
    // guard value.
    b[12] ^= 0xFF;  // spoil guard value 1 as well
    WriteDisk("flag.pck", b);
    VFilePackage pack;
    // Both faults are present now, and just the flag message may appear, which fixes the order of
    // the checks. The second Open passes the right flag and so gets as far as the guard value.
    EXPECT_FALSE(pack.Open("flag.pck", "", 0, !written));
    EXPECT_TRUE(Logged("VFilePackage::Open(), wrong encrypt flag"));
    EXPECT_EQ(LogText().find("GuardBytes"), std::string::npos);
    EXPECT_FALSE(pack.Open("flag.pck", "", 0, written));
    EXPECT_NE(LogText().find("VFilePackage::Open(), GuardBytes corrupted ["), std::string::npos);
  }
}

TEST_F(VFilePackageTest, ReadOnlyFileOpensReadOnlyAndRefusesEdits) {
  Bytes a = ToBytes("content");
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("ro.pck", "", 1, false));
    ASSERT_TRUE(pack.AppendFile("a.txt", a.data(), a.size(), false));
    ASSERT_TRUE(pack.Close());
  }
  Bytes before = ReadDisk("ro.pck");
  ASSERT_EQ(chmod(Path("ro.pck").c_str(), 0444), 0);
  // The child below gives up root, yet its refused edits still have to be logged, so the folders
  // and the log file are opened to other users first.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir_ + "/logs").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir_ + "/logs/VF.log").c_str(), 0666), 0);
#ifdef _WIN32
  // No fork: the checks run in this process. A handle that denies writing
  // keeps the file unwritable even under wine run by root, which ignores the
  // read-only attribute.
  const int deny = _sopen(Path("ro.pck").c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR);
  ASSERT_GE(deny, 0);
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("ro.pck", "", 0, false));
    EXPECT_TRUE(pack.is_read_only());
    Bytes x = ToBytes("x");
    EXPECT_FALSE(pack.AppendFile("b.txt", x.data(), 1, false));
    EXPECT_FALSE(pack.ReplaceFile("a.txt", x.data(), 1, false));
    EXPECT_FALSE(pack.RemoveFile("a.txt"));
    Bytes back;
    EXPECT_TRUE(ReadAll(pack, "a.txt", &back) && back == a);
    EXPECT_TRUE(pack.Close());
  }
  _close(deny);
#else
  // Root opens anything for writing: run the checks as an ordinary user.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to be changed before the user: once the user id is no longer root, the process
    // may not change its group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    // The child reports through its exit status, one bit for each check: 6 would mean that both
    // the append (2) and the replacement (4) were accepted. The six bits add up to 63 at most,
    // which keeps them apart from the setup codes 90 and 91.
    int fails = 0;
    VFilePackage pack;
    if (!pack.Open("ro.pck", "", 0, false)) _exit(91);
    if (!pack.is_read_only()) fails |= 1;
    Bytes x = ToBytes("x");
    if (pack.AppendFile("b.txt", x.data(), 1, false)) fails |= 2;
    if (pack.ReplaceFile("a.txt", x.data(), 1, false)) fails |= 4;
    if (pack.RemoveFile("a.txt")) fails |= 8;
    Bytes back;
    if (!ReadAll(pack, "a.txt", &back) || back != a) fails |= 16;
    if (!pack.Close()) fails |= 32;
    // _exit ends the child without running exit handlers or the fixture's teardown, which belong
    // to the parent.
    _exit(fails);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
  // Where the checks ran in a forked child, the parent can see these messages just through the log
  // file, as the child's memory is its own.
  EXPECT_TRUE(Logged("VFilePackage::AppendFile(), Read only package, can not append!"));
  // ReplaceFile was called, but the message names ReplaceFileCompressed, and log searches have to
  // use that name.
  EXPECT_TRUE(Logged("VFilePackage::ReplaceFileCompressed(), Read only package, can not replace!"));
  EXPECT_TRUE(Logged("VFilePackage::RemoveFile(), Read only package, can not remove file!"));
  EXPECT_EQ(ReadDisk("ro.pck"), before);
}

TEST_F(VFilePackageTest, NameOnlyOpenTakesTheFolderFromTheExtension) {
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("Models.dat", 1, false));
    // This form of Open takes no folder and derives one from the file name: the part before the
    // extension, in lower case, with a backslash added.
    EXPECT_STREQ(pack.GetFolder(), "models\\");
    Bytes x = ToBytes("ski");
    ASSERT_TRUE(pack.AppendFile("models\\x.ski", x.data(), 3, false));
    ASSERT_TRUE(pack.Close());
  }
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("Models.dat", 0, false));
  // Names are used as given: the folder is not stripped.
  EXPECT_TRUE(pack.ContainsFile("models\\x.ski"));
  EXPECT_FALSE(pack.ContainsFile("x.ski"));
  pack.Close();

  // "dat" has no dot and ".dat" has nothing before it, so neither gives a folder name. The empty
  // string is caught by a check of its own with a different message.
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {"dat", "VFilePackage::Open(), only file with extension can be opened!"},
      {".dat", "VFilePackage::Open(), only file with extension can be opened!"},
      {"", "VFilePackage::Open(), can not open a null or empty file name!"},
  };
  for (const Case& c : cases) {
    VFilePackage p;
    EXPECT_FALSE(p.Open(c.path, 0, false)) << c.path;
    EXPECT_TRUE(Logged(c.message)) << c.path;
  }
  VFilePackage p;
  EXPECT_FALSE(p.Open("x.pck", "", 7, false));
  EXPECT_TRUE(Logged("VFilePackage::Open(), Unknown open mode [7]!"));
  EXPECT_FALSE(p.Open("missing.pck", "", 0, false));
  // The searched text stops at the bracket because the file name follows it. The same goes for the
  // creation message below, where the folder "nodir" does not exist and is not created by Open.
  EXPECT_NE(LogText().find("VFilePackage::Open(), Can not open file ["), std::string::npos);
  EXPECT_FALSE(p.Open("nodir/x.pck", "", 1, false));
  EXPECT_NE(LogText().find("VFilePackage::Open(), Can not create file ["), std::string::npos);
}

TEST_F(VFilePackageTest, StripFolderDecidesWhichNamesMatch) {
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("m.pck", "Models/", 1, false));
    // The folder given as "Models/" is normalised to lower case with a closing backslash. Further
    // down "models" without a separator has to work just as well.
    EXPECT_STREQ(pack.GetFolder(), "models\\");
    Bytes x = ToBytes("ski");
    // The folder is matched without regard to case and cut off before storing, so the table holds
    // "x.ski" alone.
    ASSERT_TRUE(pack.AppendFile("MODELS\\x.ski", x.data(), 3, false));
    EXPECT_STREQ(pack.GetFileEntryByIndex(0)->name, "x.ski");  // stored relative
    ASSERT_TRUE(pack.Close());
  }
  VFilePackage with;
  ASSERT_TRUE(with.Open("m.pck", "models", 0, false));
  EXPECT_TRUE(with.ContainsFile("MODELS\\x.ski"));
  // A name that does not start with the folder is looked up unchanged, so both spellings reach the
  // same entry.
  EXPECT_TRUE(with.ContainsFile("x.ski"));
  with.Close();
  VFilePackage without;
  ASSERT_TRUE(without.Open("m.pck", 0, false));  // folder m\, names as given
  EXPECT_TRUE(without.ContainsFile("x.ski"));
  // Nothing is stripped after this form of Open, so the full name is compared with the stored
  // "x.ski" and does not match.
  EXPECT_FALSE(without.ContainsFile("models\\x.ski"));
  without.Close();
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

TEST_F(VFilePackageTest, ReadFileChecksTheBufferSize) {
  Bytes raw = ToBytes("0123456789"), text = Compressible(1000);
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("buf.pck", "", 1, false));
  ASSERT_TRUE(pack.AppendFile("raw", raw.data(), raw.size(), false));
  ASSERT_TRUE(pack.AppendFile("text", text.data(), text.size(), true));
  for (const char* name : {"raw", "text"}) {
    FILEENTRY e;
    ASSERT_TRUE(pack.GetFileEntry(name, &e));
    // The size argument goes in as the room in the buffer and comes back as the bytes read: for
    // "raw", 15 in and 10 out.
    Bytes buf(e.length + 5);
    uint32_t size = buf.size();
    ASSERT_TRUE(pack.ReadFile(name, buf.data(), &size));
    EXPECT_EQ(size, e.length);
    // One byte too few must be refused. For "text" the limit is the inflated length, not the
    // smaller stored size.
    size = e.length - 1;
    EXPECT_FALSE(pack.ReadFile(name, buf.data(), &size));
  }
  EXPECT_TRUE(Logged("VFilePackage::ReadFile(), Buffer is too small!"));
  uint8_t one;
  uint32_t size = 1;
  EXPECT_FALSE(pack.ReadFile("nope", &one, &size));
  EXPECT_TRUE(Logged("VFilePackage::ReadFile(), Can not find file entry [nope]!"));
  pack.Close();
}

TEST_F(VFilePackageTest, ReadCompressedFileGivesTheStoredBlock) {
  Bytes raw = Noise(50), text = Compressible(2000);
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("cmp.pck", "", 1, true));
  ASSERT_TRUE(pack.AppendFile("raw", raw.data(), raw.size(), true));
  ASSERT_TRUE(pack.AppendFile("text", text.data(), text.size(), true));
  Bytes buf(4000);
  uint32_t size = buf.size();
  ASSERT_TRUE(pack.ReadCompressedFile("raw", buf.data(), &size));
  // The package is encrypted, yet the noise comes back in the clear: this call removes the mask
  // and leaves out just the inflating.
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + size), raw);
  size = buf.size();
  ASSERT_TRUE(pack.ReadCompressedFile("text", buf.data(), &size));
  ASSERT_LT(size, text.size());
  Bytes inflated(text.size());
  uLongf n = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &n, buf.data(), size), Z_OK);
  EXPECT_EQ(inflated, text);
  // The room needed here is the stored size, so 3 bytes are too few for the compressed block.
  size = 3;
  EXPECT_FALSE(pack.ReadCompressedFile("text", buf.data(), &size));
  EXPECT_TRUE(Logged("VFilePackage::ReadCompressedFile(), Buffer is too small!"));
  EXPECT_FALSE(pack.ReadCompressedFile("zzz", buf.data(), &size));
  EXPECT_TRUE(Logged("VFilePackage::ReadCompressedFile(), Can not find file entry [zzz]!"));
  pack.Close();
}

TEST_F(VFilePackageTest, SharedFilesComeFromEitherAllocation) {
  Bytes text = Compressible(10000);
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("sh.pck", "", 1, false));
  ASSERT_TRUE(pack.AppendFile("models\\a.ski", text.data(), text.size(), true));
  for (bool temp : {false, true}) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    void* h1 = pack.OpenSharedFile("models\\a.ski", &data, &size, temp);
    ASSERT_NE(h1, nullptr);
    EXPECT_EQ(Bytes(data, data + size), text);
    uint8_t* data2 = nullptr;
    void* h2 = pack.OpenSharedFile("MODELS\\A.SKI", &data2, &size, temp);
    ASSERT_NE(h2, nullptr);
    EXPECT_NE(data, data2);  // every handle reads anew
    // CloseSharedFile gets the handle alone, without the temp flag, so the handle itself has to
    // lead to the right way of freeing its buffer.
    pack.CloseSharedFile(h2);
    pack.CloseSharedFile(h1);
  }
  uint8_t* data;
  uint32_t size;
  int before = LogLines();
  EXPECT_EQ(pack.OpenSharedFile("Textures\\x.dds", &data, &size, false), nullptr);
  EXPECT_EQ(pack.OpenSharedFile("a\\Tex_x.dds", &data, &size, false), nullptr);
  EXPECT_EQ(LogLines(), before);
  EXPECT_EQ(pack.OpenSharedFile("models\\x.ski", &data, &size, false), nullptr);
  EXPECT_TRUE(Logged("VFilePackage::OpenSharedFile, Failed to find file [models\\x.ski] in package !"));
  pack.Close();
}

TEST_F(VFilePackageTest, OversizedStoredSizeReadsAsEmptyFile) {
  Bytes data = ToBytes("abc");
  // The length of 3 is plausible by itself; it is the stored size of 0x7FFFFF01 that makes the
  // entry invalid. The package still opens, with both sizes of this entry set to 0.
  WriteDisk("big.pck", BuildPackage({{"huge.bin", data, 3, 0x7FFFFF01u}}));
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("big.pck", "", 0, false));
  FILEENTRY e;
  ASSERT_TRUE(pack.GetFileEntry("huge.bin", &e));
  EXPECT_EQ(uint32_t{e.length}, 0u);
  EXPECT_EQ(uint32_t{e.stored_size}, 0u);
  EXPECT_TRUE(Logged("CheckFileEntryValid, file entry [huge.bin]'s length is not correct!"));
  uint8_t buf[4];
  uint32_t size = sizeof(buf);
  // Reading such an entry succeeds with no bytes, so callers cannot tell it from a file that
  // really is empty.
  EXPECT_TRUE(pack.ReadFile("huge.bin", buf, &size));
  EXPECT_EQ(size, 0u);
  pack.Close();
}

TEST_F(VFilePackageTest, BlockThatDoesNotInflateIsCopiedToBadDat) {
  Bytes junk = Noise(64, 9);
  // The entry claims that 64 bytes of noise inflate to 1000. As the two sizes differ, the block is
  // taken for a zlib stream and inflating fails.
  WriteDisk("bad.pck", BuildPackage({{"broken.bin", junk, 1000, 64}}));
  // The copy of the bad block is expected in logs/bad.dat under the test folder, so that folder
  // has to be the current one before the first read.
  tgtest::ScopedCurrentDir in_dir(dir_);
  ASSERT_TRUE(in_dir.ok());
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("bad.pck", "", 0, false));
  Bytes buf(1000);
  uint32_t size = buf.size();
  int before = LogLines();
  EXPECT_FALSE(pack.ReadFile("broken.bin", buf.data(), &size));
  EXPECT_EQ(LogLines(), before);  // no message of its own
  uint8_t* data;
  EXPECT_EQ(pack.OpenSharedFile("broken.bin", &data, &size, true), nullptr);
  EXPECT_TRUE(Logged("VFilePackage::OpenSharedFile, Failed to read file data [broken.bin] !"));
  pack.Close();
  // Two reads have failed by now, but the file must equal the 64-byte block exactly, so a second
  // copy may not be added to the first.
  EXPECT_EQ(ReadDisk("logs/bad.dat"), junk);
}

// ---------------------------------------------------------------------------
// Bad input: every lie gives a message and a refusal, never a crash or a
// huge allocation.
// ---------------------------------------------------------------------------

TEST_F(VFilePackageTest, CorruptTrailersAreRefusedWithTheirMessages) {
  Bytes data = ToBytes("payload");
  // The cases below each spoil one thing in this package, or build it anew with one wrong option,
  // so that the message can be tied to a single check.
  Bytes good = BuildPackage({{"p.txt", data, 7, 7}});
  struct Case {
    const char* what;
    Bytes image;
    const char* message;  // null: nothing is logged
  };
  std::vector<Case> cases;
  {
    BuildOptions o;
    o.version = 0x00030000;
    cases.push_back({"version", BuildPackage({{"p.txt", data, 7, 7}}, o),
                     "VFilePackage::Open(), Incorrect version!"});
  }
  {
    Bytes b = good;
    // The title starts 16 bytes into the trailer, after four words. The 14 bytes are the 13
    // letters and their terminator.
    std::memcpy(b.data() + b.size() - 280 + 16, "Other Archive", 14);
    cases.push_back({"title", b, nullptr});
  }
  {
    Bytes b = good;
    // 16 + 252 = 268 is where the second guard value follows the title field.
    b[b.size() - 280 + 268] ^= 1;
    cases.push_back({"guard2", b, "VFilePackage::Open(), GuardBytes corrupted [case.pck]"});
  }
  {
    Bytes b = good;
    uint32_t table = Word(b, b.size() - 280 + 8) ^ PackKey1;
    // One flipped bit in the second word of the record makes it disagree with the length in the
    // first.
    b[table + 4] ^= 0x10;
    cases.push_back({"check word", b, "VFilePackage::Open(), Check Byte Error!"});
  }
  {
    Bytes b = good;
    uint32_t table = Word(b, b.size() - 280 + 8) ^ PackKey1;
    // The two leading words stay intact, so the record passes its check and fails just when its
    // packed bytes are inflated.
    for (size_t i = table + 8; i < b.size() - 280; ++i) b[i] = 0x55;
    cases.push_back({"packed entry", b, "VFilePackage::Open(), decode file entry fail!"});
  }
  {
    BuildOptions o;
    // At 276 bytes a record this count would ask for about 552 GiB, so it must not be used to
    // reserve memory before the records have been read. Loading stops at the record after the
    // single real one.
    o.count = 0x80000000u - 1;  // 2^31 - 1 records claimed by a tiny file
    cases.push_back({"lying count", BuildPackage({{"p.txt", data, 7, 7}}, o),
                     "VFilePackage::Open(), Check Byte Error!"});
  }
  {
    BuildOptions o;
    o.safe_end = 0x7FFFFFF0u;  // end far beyond the file
    cases.push_back({"safe end", BuildPackage({{"p.txt", data, 7, 7}}, o),
                     "VFilePackage::Open(), Incorrect version!"});
  }
  {
    Bytes b = good;
    // The offset is masked with PackKey1 like a real one, so it decodes cleanly to a place far
    // outside the file. The message is the same as for a damaged check word.
    uint32_t lie = 0x7FFFFFF0u ^ PackKey1;
    std::memcpy(b.data() + b.size() - 280 + 8, &lie, 4);
    cases.push_back({"table offset", b, "VFilePackage::Open(), Check Byte Error!"});
  }
  {
    Bytes b = good;
    uint32_t table = Word(b, b.size() - 280 + 8) ^ PackKey1;
    uint32_t l = 0x40000000u;  // a record length that passes its check word
    // Both words are built with the right keys, so the check word cannot catch this length of 1
    // GiB. It has to be refused for exceeding the 276 bytes of a plain record.
    uint32_t words[2] = {l ^ PackKey1, l ^ PackKey1 ^ PackKey2};
    std::memcpy(b.data() + table, words, 8);
    cases.push_back({"record length", b, "VFilePackage::Open(), decode file entry fail!"});
  }
  // Twenty bytes keep the 12-byte safe header but cut off the trailer it points to. Like the empty
  // file, this is reported as a wrong version.
  cases.push_back({"tiny", Bytes(good.begin(), good.begin() + 20),
                   "VFilePackage::Open(), Incorrect version!"});
  cases.push_back({"empty", Bytes(), "VFilePackage::Open(), Incorrect version!"});
  for (const Case& c : cases) {
    FileModuleShutdown();
    FileModuleInit(dir_.c_str());  // a fresh log per case
    WriteDisk("case.pck", c.image);
    VFilePackage pack;
    EXPECT_FALSE(pack.Open("case.pck", "", 0, false)) << c.what;
    if (c.message != nullptr) {
      EXPECT_TRUE(Logged(c.message)) << c.what << "\n" << LogText();
    } else {
      // The title case is refused without a word, and counting lines works because the log was
      // started afresh for this case.
      EXPECT_EQ(LogLines(), 0) << c.what;
    }
    EXPECT_FALSE(pack.ContainsFile("p.txt")) << c.what;
    EXPECT_TRUE(pack.Close()) << c.what;  // a failed open leaves a closed package
    EXPECT_EQ(ReadDisk("case.pck"), c.image) << c.what;
  }
}

TEST_F(VFilePackageTest, NegativeCountOpensAsEmptyPackage) {
  BuildOptions o;
  // Read as a signed number this is -1, which counts as no records. The largest positive count
  // above is refused instead.
  o.count = 0xFFFFFFFFu;
  WriteDisk("neg.pck", BuildPackage({}, o));
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("neg.pck", "", 0, false));
  EXPECT_EQ(pack.GetFileCount(), 0);
  pack.Close();
}

TEST_F(VFilePackageTest, EntriesPointingOutsideTheFileFailToRead) {
  Bytes data = ToBytes("0123456789");
  // The fifth value overrides the block's offset. For "wrap.bin", 0xFFFFFFF8 + 10 is 0x100000002,
  // which 32 bits cut to 2, so an end computed in 32 bits would seem to lie inside the file.
  std::vector<RawFile> files = {
      {"past.bin", data, 10, 10, 0x10000000},    // block beyond the end
      {"long.bin", data, 0x7FFFFF00u, 10},        // length the block cannot inflate to
      {"wrap.bin", data, 10, 10, 0xFFFFFFF8u},   // offset + size wraps 32 bits
  };
  WriteDisk("out.pck", BuildPackage(files));
  VFilePackage pack;
  // Open succeeds because block positions are not checked there; such entries fail when they are
  // read.
  ASSERT_TRUE(pack.Open("out.pck", "", 0, false));
  for (const RawFile& f : files) {
    uint8_t* data_out = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(pack.OpenSharedFile(f.name.c_str(), &data_out, &size, false), nullptr) << f.name;
    EXPECT_TRUE(Logged("VFilePackage::OpenSharedFile, Failed to read file data [" + f.name +
                       "] !"))
        << f.name;
  }
  Bytes buf(64);
  uint32_t size = buf.size();
  EXPECT_FALSE(pack.ReadFile("past.bin", buf.data(), &size));
  size = buf.size();
  // Unlike ReadFile, this call succeeds for the same entry and reports the shortage through size,
  // which drops from 64 to 0. Callers have to look at both.
  EXPECT_TRUE(pack.ReadCompressedFile("past.bin", buf.data(), &size));
  EXPECT_EQ(size, 0u);  // nothing of it is in the file
  pack.Close();
}

TEST_F(VFilePackageTest, NamesWithoutTerminatorAreCut) {
  // 260 characters fill the whole name field and leave no room for a terminator. The last one is
  // given up for it, which leaves the 259 checked below.
  std::string long_name(260, 'n');
  Bytes data = ToBytes("x");
  BuildOptions o;
  o.raw_records = true;
  WriteDisk("noterm.pck", BuildPackage({{long_name, data, 1, 1}}, o));
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("noterm.pck", "", 0, false));
  ASSERT_EQ(pack.GetFileCount(), 1);
  EXPECT_EQ(std::strlen(pack.GetFileEntryByIndex(0)->name), 259u);
  // The shortened name is also the one used for lookup, still without regard to case.
  EXPECT_TRUE(pack.ContainsFile(std::string(259, 'N').c_str()));
  pack.Close();
}

// ---------------------------------------------------------------------------
// Cache file names
// ---------------------------------------------------------------------------

TEST_F(VFilePackageTest, CacheFileNameListKeepsTheFirstOfEachId) {
  // The list mixes commas, spaces, semicolons and line ends as separators and has one comment
  // line. Its five names give three ids, since a.ski appears in two spellings and b.dds twice.
  std::string list = "models\\a.ski, Models\\A.SKI;\n// comment\nb.dds\nb.dds c.txt\n";
  WriteDisk("cache.txt", ToBytes(list));
  VFilePackage pack;
  // No package is open here: the name list does not depend on one. Repeated names are skipped and
  // do not make the call fail.
  ASSERT_TRUE(pack.ReadCacheFileNameList(Path("cache.txt").c_str()));
  VFilePackage::CACHEFILENAME* a = pack.FindCacheFileName("MODELS\\a.ski");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(static_cast<const char*>(a->name), "models\\a.ski");  // the first of the same id stays
  // Looking up by id and by name must give the same object, not merely an equal one.
  EXPECT_EQ(pack.FindCacheFileName(MakeFileId("b.dds")), pack.FindCacheFileName("b.dds"));
  EXPECT_NE(pack.FindCacheFileName("c.txt"), nullptr);
  EXPECT_EQ(pack.FindCacheFileName("comment"), nullptr);
  // c.txt came in through the list, so adding it in capitals is refused as a repeat of the same
  // id.
  EXPECT_FALSE(pack.AddCacheFileName("C.TXT"));
  EXPECT_TRUE(pack.AddCacheFileName("d.txt"));
  EXPECT_FALSE(pack.ReadCacheFileNameList(Path("none.txt").c_str()));
  EXPECT_TRUE(Logged("VFilePackage::ReadCacheFileNameList, Failed to open file " +
                     Path("none.txt") + " !"));
}

}  // namespace
