/*
 * Pins the package format byte by byte and checks that damaged input is refused with the right log
 * line. The first tests work on memory alone: record layout, masking, compression and entry
 * packing. The later ones use a fixture with a temporary folder and a captured log, where they
 * write packages either with the functions under test or with the LayOut helper, then read them
 * back through VSplitFile. Several tests overwrite chosen bytes of a good package so that one
 * particular check fails. The keys are process-wide, so the test that changes them also restores
 * them.
 */
#include "sdk/pack/pack_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdk/file/split_file.h"
#include "sdk/pack/pack_keys.h"
#include "sdk/pack/pack_test_support.h"

namespace {

using packa::Bytes;

// The structs are read and written as memory images, so their layout is the file format. Sizes
// alone would not notice two fields of equal width trading places, hence the offsets.
TEST(PackFormatTest, RecordSizesAndOffsets) {
  EXPECT_EQ(sizeof(SAFEHEADER), 12u);
  EXPECT_EQ(sizeof(PACKAGEHEADER), 272u);
  EXPECT_EQ(sizeof(FILEENTRY), 276u);
  EXPECT_EQ(offsetof(PACKAGEHEADER, entry_offset), 8u);
  EXPECT_EQ(offsetof(PACKAGEHEADER, flags), 12u);
  EXPECT_EQ(offsetof(PACKAGEHEADER, title), 16u);
  EXPECT_EQ(offsetof(PACKAGEHEADER, guard2), 268u);
  EXPECT_EQ(offsetof(FILEENTRY, offset), 260u);
  EXPECT_EQ(offsetof(FILEENTRY, stored_size), 268u);
  EXPECT_EQ(offsetof(SAFEHEADER, tag2), 8u);
}

TEST(PackFormatTest, TitleFitsAndCarriesMark) {
  // At most 251 characters leaves the last of the 252 bytes for the terminator.
  EXPECT_LE(strlen(kPackTitle), 251u);
  // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
  EXPECT_EQ(std::string(kPackTitle).rfind("Velkaris File Package, ", 0), 0u);
  EXPECT_NE(std::string(kPackTitle).find(kPackTitleMark), std::string::npos);
}

// A zero word shows the mask itself, since 0 ^ m = m. The computed bytes would follow a change of
// kBuiltinPackMaskBase; the literal ones below would not, so they catch a change that makes
// existing masked packages unreadable.
TEST(MaskTest, PinnedBytesOfZeroWord) {
  // m = 4 + PackMaskBase; mask = swap16(0 ^ m), written big-endian.
  uint8_t b[4] = {0, 0, 0, 0};
  MaskData(kPackFlagEncrypt, b, 4);
  uint32_t m = 4 + kBuiltinPackMaskBase;
  uint32_t w = (m << 16) | (m >> 16);
  EXPECT_EQ(b[0], static_cast<uint8_t>(w >> 24));
  EXPECT_EQ(b[3], static_cast<uint8_t>(w));
  // With the built-in base the word is 0x7BEC659A.
  EXPECT_EQ(b[0], 0x7B);
  EXPECT_EQ(b[1], 0xEC);
  EXPECT_EQ(b[2], 0x65);
  EXPECT_EQ(b[3], 0x9A);
}

TEST(MaskTest, MatchesIndependentFormulaAndLeavesTail) {
  // The sizes cover blocks without a whole group (0, 1, 3), exact multiples (4, 8, 1000) and
  // blocks with a tail (7, 13, 1003).
  for (uint32_t size : {0u, 1u, 3u, 4u, 7u, 8u, 13u, 1000u, 1003u}) {
    Bytes data = packa::Noise(size, size + 1);
    Bytes expected = data;
    packa::MaskBytes(&expected, size, PackMaskBase);
    Bytes masked = data;
    MaskData(kPackFlagEncrypt, masked.data(), size);
    EXPECT_EQ(masked, expected) << size;
    // Integer division drops the tail: 1003 / 4 * 4 = 1000, so bytes 1000 to 1002 must come
    // through unchanged.
    size_t whole = size / 4 * 4;
    for (size_t i = whole; i < size; ++i) EXPECT_EQ(masked[i], data[i]) << size << " " << i;
    UnmaskData(kPackFlagEncrypt, masked.data(), size);
    EXPECT_EQ(masked, data) << size;
  }
}

TEST(MaskTest, SevenByteBlockChangesOnlyFirstGroup) {
  uint8_t b[7] = {1, 2, 3, 4, 5, 6, 7};
  MaskData(kPackFlagEncrypt, b, 7);
  EXPECT_NE(memcmp(b, "\1\2\3\4", 4), 0);
  EXPECT_EQ(b[4], 5);
  EXPECT_EQ(b[5], 6);
  EXPECT_EQ(b[6], 7);
}

TEST(MaskTest, NothingWithoutEncryptFlag) {
  Bytes data = packa::Noise(64, 9);
  Bytes copy = data;
  // 0x7FFFFFFF sets every flag bit except kPackFlagEncrypt, so no other bit may switch masking on.
  MaskData(0x7FFFFFFF, copy.data(), 64);
  UnmaskData(0, copy.data(), 64);
  EXPECT_EQ(copy, data);
}

// Both buffers start with the same bytes, but the size is added into m, so sizes 8 and 7 give
// masks one apart and the first groups differ.
TEST(MaskTest, MaskDependsOnSize) {
  Bytes a(8, 0x11), b(8, 0x11);
  MaskData(kPackFlagEncrypt, a.data(), 8);
  MaskData(kPackFlagEncrypt, b.data(), 7);
  EXPECT_NE(Bytes(a.begin(), a.begin() + 4), Bytes(b.begin(), b.begin() + 4));
}

TEST(CompressTest, RoundTripAndErrors) {
  Bytes text = packa::Text(5000, 3);
  Bytes z(6000);
  // The size argument goes in as capacity and comes back as the compressed size, so each call
  // below gets its own variable.
  uint32_t zsize = static_cast<uint32_t>(z.size());
  ASSERT_EQ(CompressBlock(text.data(), 5000, z.data(), &zsize), 0);
  EXPECT_LT(zsize, 5000u);
  // Level 1, the same bytes zlib gives.
  Bytes reference = packa::Deflate(text);
  EXPECT_EQ(Bytes(z.begin(), z.begin() + zsize), reference);

  Bytes back(5000);
  uint32_t size = 5000;
  EXPECT_EQ(UncompressBlock(z.data(), zsize, back.data(), &size), 0);
  EXPECT_EQ(size, 5000u);
  EXPECT_EQ(back, text);

  // One byte less than the content needs: the output runs out before the stream ends, which is -1
  // and not a data error.
  uint32_t small = 4999;
  EXPECT_EQ(UncompressBlock(z.data(), zsize, back.data(), &small), -1);
  uint32_t cut = 5000;
  // Here the output room is sufficient and the input runs out instead. Both shortages give -1.
  EXPECT_EQ(UncompressBlock(z.data(), zsize / 2, back.data(), &cut), -1);  // does not end
  // Noise does not start with a valid zlib header, so inflate reports a data error, which becomes
  // -2.
  Bytes junk = packa::Noise(100, 4);
  uint32_t junk_size = 5000;
  EXPECT_EQ(UncompressBlock(junk.data(), 100, back.data(), &junk_size), -2);

  // Noise does not shrink, so 10 bytes cannot hold the result and compress2 reports Z_BUF_ERROR.
  Bytes noise = packa::Noise(1000, 5);
  Bytes tiny(10);
  uint32_t tiny_size = 10;
  EXPECT_EQ(CompressBlock(noise.data(), 1000, tiny.data(), &tiny_size), -1);
}

TEST(CompressTest, CompressedFormOnlyWhenShorter) {
  // Eleven 'a' deflate to eleven bytes at level 1, twelve to eleven as well:
  // a form as long as the input is not kept.
  const struct {
    Bytes in;
    uint32_t stored;
  } cases[] = {
      {Bytes(), 0},
      {Bytes(11, 'a'), 11},
      {Bytes(12, 'a'), 11},
      {packa::Noise(1000, 5), 1000},
      {packa::Text(5000, 3), static_cast<uint32_t>(packa::Deflate(packa::Text(5000, 3)).size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.size());
    const uint32_t size = static_cast<uint32_t>(c.in.size());
    // One extra byte set to 0xEE stands just past the room CompressIfShorter may use. It also
    // gives the empty case a buffer with a last byte to check.
    Bytes out(c.in.size() + 1, 0xEE);
    EXPECT_EQ(CompressIfShorter(c.in.data(), size, out.data()), c.stored);
    // The output is compared only when it was kept; when size is returned, dst may hold part of an
    // abandoned stream.
    if (c.stored < size) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + c.stored), packa::Deflate(c.in));
    }
    EXPECT_EQ(out.back(), 0xEE);  // never more than size bytes written
  }
}

FILEENTRY MakeEntry(const char* name, uint32_t offset, uint32_t length, uint32_t stored) {
  FILEENTRY e;
  // Clearing the whole entry fixes the bytes after the name and the reserved field, so the packed
  // form and the memcmp checks are repeatable.
  memset(&e, 0, sizeof(e));
  snprintf(e.name, sizeof(e.name), "%s", name);
  e.offset = offset;
  e.length = length;
  e.stored_size = stored;
  return e;
}

TEST(EntryPackingTest, ShortNameCompresses) {
  FILEENTRY e = MakeEntry("maps\\a.txt", 12, 100, 80);
  uint8_t packed[276];
  uint32_t l = PackFileEntry(&e, packed);
  // The name field is mostly zeros, which deflate well, so the entry must come out below the 276
  // that marks a raw one.
  ASSERT_LT(l, 276u);
  Bytes raw(reinterpret_cast<uint8_t*>(&e), reinterpret_cast<uint8_t*>(&e) + 276);
  EXPECT_EQ(Bytes(packed, packed + l), packa::Deflate(raw));
  FILEENTRY back;
  ASSERT_TRUE(UnpackFileEntry(packed, l, &back, "VFilePackGame"));
  EXPECT_EQ(memcmp(&back, &e, 276), 0);
}

TEST(EntryPackingTest, IncompressibleEntryIsStoredRaw) {
  FILEENTRY e;
  // The whole entry is filled with noise, so compression cannot shorten it and PackFileEntry must
  // fall back to the raw copy.
  Bytes noise = packa::Noise(276, 77);
  memcpy(&e, noise.data(), 276);
  uint8_t packed[276];
  EXPECT_EQ(PackFileEntry(&e, packed), 276u);
  EXPECT_EQ(memcmp(packed, &e, 276), 0);
}

TEST(EntryPackingTest, RawLengthIsNeverInflated) {
  // 276 bytes that begin with a valid zlib stream are still the entry itself.
  FILEENTRY inner = MakeEntry("inner.txt", 1, 2, 3);
  Bytes stream = packa::Deflate(Bytes(reinterpret_cast<uint8_t*>(&inner),
                                      reinterpret_cast<uint8_t*>(&inner) + 276));
  // If the length 276 did not rule out inflating, this buffer would unpack to an entry named
  // "inner.txt". The final check makes sure it does not.
  Bytes packed(276, 0);
  memcpy(packed.data(), stream.data(), stream.size());
  FILEENTRY back;
  ASSERT_TRUE(UnpackFileEntry(packed.data(), 276, &back, "VFilePackage"));
  // Only 259 bytes are compared because UnpackFileEntry sets the last name byte, at index 259, to
  // zero.
  EXPECT_EQ(memcmp(&back, packed.data(), 259), 0);
  EXPECT_NE(std::string(back.name, 9), "inner.txt");
}

TEST(EntryPackingTest, UnterminatedNameIsCut) {
  // All 260 name bytes are 'n', so nothing ends the string until the last one is overwritten,
  // which leaves 259 characters.
  Bytes packed(276, 'n');
  FILEENTRY back;
  ASSERT_TRUE(UnpackFileEntry(packed.data(), 276, &back, "VFilePackGame"));
  EXPECT_EQ(strlen(back.name), 259u);
}

class PackFileTest : public packa::PackTempDirTest {};

TEST_F(PackFileTest, BadPackedEntryLogsDecodeFailure) {
  Bytes junk = packa::Noise(40, 3);
  FILEENTRY back;
  EXPECT_FALSE(UnpackFileEntry(junk.data(), 40, &back, "VFilePackGame"));
  EXPECT_TRUE(Logged("VFilePackGame::Open(), decode file entry fail!")) << LogText();
  // Zero packed bytes take the inflate path as well: the stream never ends, so the entry is
  // refused. The other class name shows that the log prefix comes from the argument.
  EXPECT_FALSE(UnpackFileEntry(junk.data(), 0, &back, "VFilePackage"));
  EXPECT_TRUE(Logged("VFilePackage::Open(), decode file entry fail!")) << LogText();
}

TEST_F(PackFileTest, CheckFileEntryValidLimit) {
  // The limit is inclusive: 0x7FFFFF00 passes and the next value, 0x7FFFFF01, is refused and
  // logged by name.
  FILEENTRY ok = MakeEntry("ok.bin", 0, 1, 0x7FFFFF00u);
  EXPECT_TRUE(CheckFileEntryValid(&ok));
  FILEENTRY bad = MakeEntry("bad.bin", 0, 1, 0x7FFFFF01u);
  EXPECT_FALSE(CheckFileEntryValid(&bad));
  EXPECT_TRUE(Logged("CheckFileEntryValid, file entry [bad.bin]'s length is not correct!"));
  EXPECT_FALSE(Logged("CheckFileEntryValid, file entry [ok.bin]'s length is not correct!"));
}

TEST_F(PackFileTest, SetPackageKeysDerivesAndRestores) {
  ASSERT_TRUE(SetPackageKeys(12345));
  EXPECT_EQ(PackGuard1, 12345u * kPackGuard1Multiplier + kPackGuard1Addend);
  EXPECT_EQ(PackGuard2, 12345u * kPackGuard2Multiplier + kPackGuard2Addend);
  EXPECT_EQ(PackKey1, 12345u * kPackKey1Multiplier + kPackKey1Addend);
  EXPECT_EQ(PackKey2, 12345u * kPackKey2Multiplier + kPackKey2Addend);
  EXPECT_EQ(PackMaskBase, kBuiltinPackMaskBase);
  // A package written with these keys is not readable with the built-in ones.
  std::string path = Path("keyed.pck");
  packa::WriteFileBytes(path, packa::LayOut({{"a.txt", packa::ToBytes("x")}}));
  // The built-in keys must be back before the package is opened, and they also have to be back for
  // the tests that run after this one.
  ASSERT_TRUE(SetPackageKeys(kPackKeysDefaultSeed));
  EXPECT_EQ(PackGuard1, kBuiltinPackGuard1);
  EXPECT_EQ(PackGuard2, kBuiltinPackGuard2);
  EXPECT_EQ(PackKey1, kBuiltinPackKey1);
  EXPECT_EQ(PackKey2, kBuiltinPackKey2);
  VSplitFile file;
  ASSERT_TRUE(file.Open(path.c_str(), "rb"));
  PackTrailer trailer;
  // The masked entry offset is wrong under these keys too, but the guards are compared before the
  // offset is, so the guard message is the one logged.
  EXPECT_FALSE(ReadPackTrailer(&file, "VFilePackGame", "keyed.pck", false, &trailer));
  EXPECT_TRUE(Logged("VFilePackGame::Open(), GuardBytes corrupted [keyed.pck]")) << LogText();
}

TEST_F(PackFileTest, EmptyPackageIs292BytesWithPinnedFields) {
  std::string path = Path("empty.pck");
  {
    VSplitFile file;
    ASSERT_TRUE(file.Open(path.c_str(), "wb"));
    PACKAGEHEADER header;
    InitPackHeader(&header, false);
    EXPECT_EQ(header.entry_offset, 12u);
    // Skips the room for the safe header, which can be written only once the end of the trailer is
    // known.
    file.Seek(12, SEEK_SET);
    ASSERT_TRUE(WritePackTrailer(&file, header, 0));
    // GetPos is evaluated before the call seeks to 0, so it yields the end of the trailer: 12 +
    // 272 + 4 + 4 = 292.
    ASSERT_TRUE(WritePackSafeHeader(&file, file.GetPos()));
  }
  Bytes b = packa::ReadFileBytes(path);
  ASSERT_EQ(b.size(), 292u);
  EXPECT_EQ(packa::Get32(b, 0), kSafeHeaderTag1);
  EXPECT_EQ(packa::Get32(b, 4), 292u);
  EXPECT_EQ(packa::Get32(b, 8), kSafeHeaderTag2);
  // The header starts at 12, so its fields lie at 12 plus their offset: the title at 12 + 16 = 28
  // and guard2 at 12 + 268 = 280. The count and version word follow at 284 and 288.
  EXPECT_EQ(packa::Get32(b, 12), PackGuard1);
  EXPECT_EQ(packa::Get32(b, 16), 0x00020002u);
  EXPECT_EQ(packa::Get32(b, 20), 12u ^ PackKey1);
  EXPECT_EQ(packa::Get32(b, 24), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 28)), kPackTitle);
  EXPECT_EQ(b[28 + 251], 0);
  EXPECT_EQ(packa::Get32(b, 280), PackGuard2);
  EXPECT_EQ(packa::Get32(b, 284), 0u);
  EXPECT_EQ(packa::Get32(b, 288), 0x00020002u);
  // And it reads back identically to a hand-made one.
  EXPECT_EQ(b, packa::LayOut({}));

  VSplitFile file;
  ASSERT_TRUE(file.Open(path.c_str(), "rb"));
  PackTrailer trailer;
  ASSERT_TRUE(ReadPackTrailer(&file, "VFilePackage", path.c_str(), false, &trailer));
  EXPECT_TRUE(trailer.has_safe_header);
  EXPECT_EQ(trailer.end, 292);
  EXPECT_EQ(trailer.header.entry_offset, 12u);
  EXPECT_EQ(trailer.entry_count, 0);
  EXPECT_EQ(file.position(), 12);
  EXPECT_EQ(PackEntryTableRoom(trailer), 0);
}

TEST_F(PackFileTest, WrittenRecordsReadBack) {
  std::string path = Path("records.pck");
  std::vector<FILEENTRY> entries = {MakeEntry("a\\b.txt", 12, 5, 5),
                                    MakeEntry("c.dds", 17, 9000, 100)};
  // A noise entry cannot be compressed, so the table holds both packed and raw records.
  Bytes noise = packa::Noise(276, 5);
  FILEENTRY raw;
  memcpy(&raw, noise.data(), 276);
  entries.push_back(raw);
  {
    VSplitFile file;
    ASSERT_TRUE(file.Open(path.c_str(), "wb"));
    PACKAGEHEADER header;
    InitPackHeader(&header, true);
    file.Seek(12, SEEK_SET);
    ASSERT_EQ(file.Write("0123456789", 1, 10), 10u);
    // Ten data bytes after the 12-byte safe header put the entry table at 22. The header has to
    // carry this offset before WritePackTrailer masks it.
    header.entry_offset = file.GetPos();
    for (const FILEENTRY& e : entries) {
      uint8_t packed[276];
      uint32_t l = PackFileEntry(&e, packed);
      ASSERT_TRUE(WritePackRecord(&file, packed, l));
    }
    ASSERT_TRUE(WritePackTrailer(&file, header, 3));
    ASSERT_TRUE(WritePackSafeHeader(&file, file.GetPos()));
  }
  VSplitFile file;
  ASSERT_TRUE(file.Open(path.c_str(), "rb"));
  PackTrailer trailer;
  ASSERT_TRUE(ReadPackTrailer(&file, "VFilePackGame", "records.pck", true, &trailer));
  EXPECT_EQ(trailer.header.entry_offset, 22u);
  EXPECT_EQ(trailer.header.flags, kPackFlagEncrypt);
  ASSERT_EQ(trailer.entry_count, 3);
  int64_t room = PackEntryTableRoom(trailer);
  for (const FILEENTRY& e : entries) {
    uint32_t l = 0;
    ASSERT_TRUE(ReadPackRecordHead(&file, "VFilePackGame", &room, &l));
    Bytes packed(l);
    ASSERT_EQ(file.Read(packed.data(), 1, l), l);
    FILEENTRY back;
    ASSERT_TRUE(UnpackFileEntry(packed.data(), l, &back, "VFilePackGame"));
    // The noise entry's last name byte is cut to zero on reading, so byte 259 is skipped. The next
    // check covers the 16 bytes of the four integer fields that follow the name.
    EXPECT_EQ(memcmp(&back, &e, 259), 0);
    EXPECT_EQ(memcmp(&back.offset, &e.offset, 16), 0);
  }
  // Each record takes 8 + L bytes off room, so reaching 0 proves that the records fill the space
  // up to the header exactly.
  EXPECT_EQ(room, 0);
}

// One failing trailer per row: what is broken and what is logged.
struct TrailerCase {
  const char* what;
  size_t at;          // byte offset from E to overwrite (E - at), 0: none
  uint32_t value;
  bool encrypt;       // the caller's expectation
  const char* message;  // null: nothing logged
};

class TrailerFailureTest : public packa::PackTempDirTest,
                           public ::testing::WithParamInterface<TrailerCase> {};

TEST_P(TrailerFailureTest, FailsWithMessage) {
  const TrailerCase& c = GetParam();
  Bytes b = packa::LayOut({{"a.txt", packa::ToBytes("hello")}});
  size_t end = b.size();
  // Replaces four bytes counted back from E, which equals the buffer size because nothing follows
  // the trailer here.
  if (c.at != 0) memcpy(b.data() + end - c.at, &c.value, 4);
  std::string path = Path("broken.pck");
  packa::WriteFileBytes(path, b);
  VSplitFile file;
  ASSERT_TRUE(file.Open(path.c_str(), "rb"));
  PackTrailer trailer;
  EXPECT_FALSE(ReadPackTrailer(&file, "VFilePackGame", "broken.pck", c.encrypt, &trailer));
  if (c.message != nullptr) {
    EXPECT_TRUE(Logged(c.message)) << c.what << "\n" << LogText();
    // Exactly one line shows that checking stops at the first failure, with no later check adding
    // its own message.
    EXPECT_EQ(LogLines(), 1u) << LogText();
  } else {
    EXPECT_EQ(LogLines(), 0u) << LogText();
  }
}

// An offset of 280 - n hits byte n of the header. The title row puts "AAAA" over title bytes 8 to
// 11, inside the mark. The last row overwrites the masked offset, so the value compared is
// 0x7FFF0000 ^ PackKey1. "encrypt expected" leaves the package intact and changes only what the
// caller asks for.
INSTANTIATE_TEST_SUITE_P(
    Rules, TrailerFailureTest,
    ::testing::Values(
        TrailerCase{"version", 4, 0x00020003, false, "VFilePackGame::Open(), Incorrect version!"},
        TrailerCase{"title", 280 - 24, 0x41414141, false, nullptr},
        TrailerCase{"encrypt expected", 0, 0, true, "VFilePackage::Open(), wrong encrypt flag"},
        TrailerCase{"encrypt set", 280 - 12, kPackFlagEncrypt, false,
                    "VFilePackage::Open(), wrong encrypt flag"},
        TrailerCase{"guard 1", 280, 1, false, "VFilePackGame::Open(), GuardBytes corrupted [broken.pck]"},
        TrailerCase{"guard 2", 12, 1, false, "VFilePackGame::Open(), GuardBytes corrupted [broken.pck]"},
        TrailerCase{"table past header", 280 - 8, 0x7FFF0000, false,
                    "VFilePackGame::Open(), Check Byte Error!"}),
    [](const ::testing::TestParamInfo<TrailerCase>& info) {
      std::string name = info.param.what;
      // GoogleTest accepts only letters, digits and underscores in parameter names, so "guard 1"
      // becomes "guard_1".
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

TEST_F(PackFileTest, VersionOneIsAccepted) {
  packa::LayoutOptions opt;
  opt.version = 0x00020001;
  packa::WriteFileBytes(Path("v1.pck"), packa::LayOut({}, opt));
  VSplitFile file;
  ASSERT_TRUE(file.Open(Path("v1.pck").c_str(), "rb"));
  PackTrailer trailer;
  EXPECT_TRUE(ReadPackTrailer(&file, "VFilePackGame", "v1.pck", false, &trailer));
  EXPECT_EQ(trailer.version, 0x00020001u);
}

TEST_F(PackFileTest, TitleIsASubstringSearch) {
  packa::LayoutOptions opt;
  // The mark sits in the middle, with text on both sides, so a comparison against the full
  // kPackTitle would refuse this title.
  opt.title = "My Velkaris File Package thing";
  packa::WriteFileBytes(Path("t.pck"), packa::LayOut({}, opt));
  VSplitFile file;
  ASSERT_TRUE(file.Open(Path("t.pck").c_str(), "rb"));
  PackTrailer trailer;
  EXPECT_TRUE(ReadPackTrailer(&file, "VFilePackGame", "t.pck", false, &trailer));
  // A title filling all 252 bytes without a terminator still works.
  opt.title = std::string(240, 'x') + "aris File Package";
  // 240 + 17 = 257 characters are cut to 252, so the field ends in "aris File Pa". The mark is
  // incomplete and the search must not run on past the field to look for the rest.
  opt.title.resize(252, 'y');
  packa::WriteFileBytes(Path("t2.pck"), packa::LayOut({}, opt));
  VSplitFile file2;
  ASSERT_TRUE(file2.Open(Path("t2.pck").c_str(), "rb"));
  EXPECT_FALSE(ReadPackTrailer(&file2, "VFilePackGame", "t2.pck", false, &trailer));
}

TEST_F(PackFileTest, WithoutSafeHeaderEndIsFileSize) {
  packa::LayoutOptions opt;
  opt.safe_header = false;
  // The first 12 bytes are file content here. They are read as a possible safe header, but the
  // tags do not match, so the file size is used as E.
  Bytes b = packa::LayOut({{"a.txt", packa::ToBytes("0123456789AB")}}, opt);
  packa::WriteFileBytes(Path("old.pck"), b);
  VSplitFile file;
  ASSERT_TRUE(file.Open(Path("old.pck").c_str(), "rb"));
  PackTrailer trailer;
  ASSERT_TRUE(ReadPackTrailer(&file, "VFilePackGame", "old.pck", false, &trailer));
  EXPECT_FALSE(trailer.has_safe_header);
  EXPECT_EQ(trailer.end, static_cast<int64_t>(b.size()));
  EXPECT_EQ(trailer.header.entry_offset, 12u);  // first block at 0
}

TEST_F(PackFileTest, BytesAfterSafeEndAreIgnored) {
  packa::LayoutOptions opt;
  opt.trailing = packa::Noise(1000, 2);
  Bytes b = packa::LayOut({{"a.txt", packa::ToBytes("x")}}, opt);
  packa::WriteFileBytes(Path("tail.pck"), b);
  VSplitFile file;
  ASSERT_TRUE(file.Open(Path("tail.pck").c_str(), "rb"));
  PackTrailer trailer;
  ASSERT_TRUE(ReadPackTrailer(&file, "VFilePackGame", "tail.pck", false, &trailer));
  // E comes from the safe header, so the 1000 bytes appended after the trailer do not move it.
  EXPECT_EQ(trailer.end, static_cast<int64_t>(b.size()) - 1000);
  EXPECT_EQ(trailer.entry_count, 1);
}

TEST_F(PackFileTest, TruncatedAndTinyFilesFailQuickly) {
  Bytes full = packa::LayOut({{"a.txt", packa::ToBytes("hello")}});
  // Sizes 0 and 3 are too short for a safe header. From 12 on the header is intact, but its end
  // lies beyond the cut file, even when only the last byte is missing.
  for (size_t size : {size_t{0}, size_t{3}, size_t{12}, size_t{279}, full.size() - 1}) {
    Bytes cut(full.begin(), full.begin() + size);
    packa::WriteFileBytes(Path("cut.pck"), cut);
    VSplitFile file;
    ASSERT_TRUE(file.Open(Path("cut.pck").c_str(), "rb"));
    PackTrailer trailer;
    EXPECT_FALSE(ReadPackTrailer(&file, "VFilePackGame", "cut.pck", false, &trailer)) << size;
  }
  EXPECT_TRUE(Logged("VFilePackGame::Open(), Incorrect version!"));
}

TEST_F(PackFileTest, RecordHeadChecks) {
  Bytes b = packa::LayOut({{"a.txt", packa::ToBytes("hello")}});
  // The table follows the 12-byte safe header and the five bytes of "hello".
  size_t table = 12 + 5;
  // A length that claims more than the table holds.
  Bytes big = b;
  uint32_t l = 1000000;
  // Both words are masked consistently, so the check word matches and the refusal comes from the
  // length not fitting in room.
  uint32_t w0 = l ^ PackKey1, w1 = l ^ PackKey1 ^ PackKey2;
  memcpy(big.data() + table, &w0, 4);
  memcpy(big.data() + table + 4, &w1, 4);
  packa::WriteFileBytes(Path("big.pck"), big);
  {
    VSplitFile file;
    ASSERT_TRUE(file.Open(Path("big.pck").c_str(), "rb"));
    PackTrailer trailer;
    ASSERT_TRUE(ReadPackTrailer(&file, "VFilePackGame", "big.pck", false, &trailer));
    int64_t room = PackEntryTableRoom(trailer);
    uint32_t got;
    EXPECT_FALSE(ReadPackRecordHead(&file, "VFilePackGame", &room, &got));
    EXPECT_TRUE(Logged("VFilePackGame::Open(), decode file entry fail!"));
  }
  // A check word that does not match.
  Bytes bad = b;
  // One flipped bit in the second word is enough, as the comparison covers all 32 bits.
  bad[table + 4] ^= 1;
  packa::WriteFileBytes(Path("bad.pck"), bad);
  VSplitFile file;
  ASSERT_TRUE(file.Open(Path("bad.pck").c_str(), "rb"));
  PackTrailer trailer;
  ASSERT_TRUE(ReadPackTrailer(&file, "VFilePackage", "bad.pck", false, &trailer));
  int64_t room = PackEntryTableRoom(trailer);
  uint32_t got;
  EXPECT_FALSE(ReadPackRecordHead(&file, "VFilePackage", &room, &got));
  EXPECT_TRUE(Logged("VFilePackage::Open(), Check Byte Error!"));
}

TEST_F(PackFileTest, PackRangeInFile) {
  packa::WriteFileBytes(Path("r.bin"), Bytes(100, 1));
  VSplitFile file;
  ASSERT_TRUE(file.Open(Path("r.bin").c_str(), "rb"));
  EXPECT_TRUE(PackRangeInFile(&file, 0, 100));
  // An empty range at the very end counts as inside.
  EXPECT_TRUE(PackRangeInFile(&file, 100, 0));
  EXPECT_FALSE(PackRangeInFile(&file, 1, 100));
  // The sum would wrap to 1 in 32 bits and seem to fit in the 100-byte file.
  EXPECT_FALSE(PackRangeInFile(&file, 0xFFFFFFFFu, 2));
}

}  // namespace

namespace {

class BadBlockCopyTest : public packtest::PackageTest {};

// The copy of a block that failed to inflate lands in the log folder, which
// is created when missing, whatever folder is current and whether or not the
// current folder holds a "logs" folder of its own.
TEST_F(BadBlockCopyTest, LandsInTheLogFolderWhateverTheCurrentFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX-only: changes the current folder";
#else
  const Bytes junk = packtest::Noise(77, 5);
  ASSERT_EQ(mkdir(Path("cwd").c_str(), 0755), 0);
  // A decoy: a copy written to a "logs" folder relative to the current one would land here.
  ASSERT_EQ(mkdir(Path("cwd/logs").c_str(), 0755), 0);
  // The current folder belongs to the whole process, so it is saved here and put back at the end
  // for the tests that follow.
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
  ASSERT_EQ(chdir(Path("cwd").c_str()), 0);
  for (const char* folder : {"Logs", "other/place"}) {
    if (std::string(folder) == "other/place") {
      // Only the parent is made here; the last folder, "place", is left for the logging code to
      // create.
      ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
    }
    SetLogDir(Path(folder).c_str());
    DumpBadBlock(junk.data(), static_cast<uint32_t>(junk.size()));
    EXPECT_EQ(ReadDisk(std::string(folder) + "/bad.dat"), junk) << folder;
  }
  // Checks both spellings under the current folder, since "Logs" and "logs" are different folders
  // on a case-sensitive file system.
  EXPECT_TRUE(ReadDisk("cwd/logs/bad.dat").empty());
  EXPECT_TRUE(ReadDisk("cwd/Logs/bad.dat").empty());
  ASSERT_EQ(chdir(old_cwd), 0);
#endif
}

}  // namespace
