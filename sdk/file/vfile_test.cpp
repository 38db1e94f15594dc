// The disk file: tag rule, line, string and C-string transfer, positions.
#include "sdk/file/vfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/base/vstring.h"
#include "sdk/file/file_test_util.h"
#include "sdk/platform/platform.h"
#include "sdk/testing/temp_dir.h"

namespace {

using filetest::TempDirTest;

// Fixture for the disk file tests. WriteRaw and ReadRaw handle the bytes on disk without going
// through a VFile, so tag bytes and line ends are compared with literal contents instead of with
// what VFile itself would read back.
class VFileTest : public TempDirTest {
 protected:
  // Opens name in the temporary folder with flags.
  bool OpenIn(VFile* f, const std::string& name, uint32_t flags) {
    // The temporary string from Path lives until the call returns, which is long enough because
    // Open copies the path into file_name_.
    return f->Open(Path(name).c_str(), flags);
  }
};

TEST_F(VFileTest, WritingAppliesTheTagRule) {
  struct Case {
    uint32_t flags;
    std::string expected;
  } cases[] = {
      {VFO_WRITE | VFO_TEXT, std::string("MOXT") + "hi"},
      {VFO_WRITE, std::string("MOXB") + "hi"},
      {VFO_WRITE | VFO_NOTAG, "hi"},
      {VFO_WRITE | VFO_TEXT | VFO_NOTAG, "hi"},
  };
  // Each round reopens the same name in mode "w", which truncates it, so no bytes of an earlier
  // case can remain.
  for (const Case& c : cases) {
    VFile f;
    ASSERT_TRUE(OpenIn(&f, "w.bin", c.flags)) << c.flags;
    EXPECT_TRUE(f.is_opened());
    // Writing stores the flags exactly as given, while the reading branch clears both kind bits
    // and sets one from the tag.
    EXPECT_EQ(f.GetFlags(), c.flags);
    int32_t written = -1;
    EXPECT_TRUE(f.Write("hi", 2, &written));
    EXPECT_EQ(written, 2);
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.is_opened());
    // The comparison has to follow Close: until then the bytes may still sit in the stream's
    // buffer.
    EXPECT_EQ(ReadRaw("w.bin"), c.expected) << c.flags;
  }
}

// Open consumes four bytes to look for a tag. A match leaves the position at 4; anything else,
// including a lower-case "moxb", seeks back to 0 so that no content is lost, and the file counts
// as text.
TEST_F(VFileTest, ReadingTakesTheKindFromTheTag) {
  struct Case {
    std::string content;
    uint32_t open_flags;
    uint32_t expected_flags;
    int32_t expected_pos;
  } cases[] = {
      {"MOXBdata", VFO_READ, VFO_READ | VFO_BINARY, 4},
      {"MOXTdata", VFO_READ, VFO_READ | VFO_TEXT, 4},
      {"MOXTdata", VFO_READ | VFO_BINARY, VFO_READ | VFO_TEXT, 4},
      {"abcdef", VFO_READ | VFO_BINARY, VFO_READ | VFO_TEXT, 0},  // the binary bit given is dropped
      {"abcdef", VFO_READ | VFO_TEXT, VFO_READ | VFO_TEXT, 0},
      {"MOX", VFO_READ, VFO_READ | VFO_TEXT, 0},  // fewer than four bytes are never a tag
      {"ab", VFO_READ, VFO_READ | VFO_TEXT, 0},
      {"", VFO_READ, VFO_READ | VFO_TEXT, 0},
      {"moxbdata", VFO_READ, VFO_READ | VFO_TEXT, 0},
  };
  for (const Case& c : cases) {
    WriteRaw("r.bin", c.content);
    VFile f;
    ASSERT_TRUE(OpenIn(&f, "r.bin", c.open_flags)) << c.content;
    EXPECT_EQ(f.GetFlags(), c.expected_flags) << c.content;
    EXPECT_EQ(f.GetPos(), c.expected_pos) << c.content;
    EXPECT_EQ(f.GetFileLength(), static_cast<int32_t>(c.content.size())) << c.content;
    EXPECT_EQ(f.GetPos(), c.expected_pos) << "GetFileLength moved the position";
    // Rewind goes to byte 0 and not past the tag, so for "MOXBdata" the following Read returns
    // "MOXB".
    EXPECT_TRUE(f.Rewind());
    EXPECT_EQ(f.GetPos(), 0);
    char buf[4] = {};
    int32_t got = -1;
    // Read gives true even when fewer bytes arrive: "ab" yields got == 2 and the empty file got ==
    // 0. The string below is built from got because buf has no terminator when all four bytes are
    // filled.
    EXPECT_TRUE(f.Read(buf, 4, &got));
    EXPECT_EQ(std::string(buf, got), c.content.substr(0, 4));
  }
}

// The line end is stripped in two single-character steps. "ab\r\n" loses the line feed and then
// the carriage return, while "ef\r" at the end of the file loses only its carriage return.
TEST_F(VFileTest, ReadLineDropsCrLfAndLoneCr) {
  WriteRaw("lines.txt", std::string("ab\r\ncd\n\nef\r"));
  for (uint32_t flags : {uint32_t{VFO_READ}, uint32_t{VFO_READ | VFO_TEXT}}) {
    VFile f;
    ASSERT_TRUE(OpenIn(&f, "lines.txt", flags));
    char line[32];
    int32_t length = -1;
    // The empty third line returns true with length 1, which is how a caller tells it from the end
    // of the file.
    const char* expected[] = {"ab", "cd", "", "ef"};
    for (const char* e : expected) {
      ASSERT_TRUE(f.ReadLine(line, sizeof(line), &length)) << e;
      EXPECT_STREQ(line, e);
      EXPECT_EQ(length, static_cast<int32_t>(std::strlen(e)) + 1);
    }
    EXPECT_FALSE(f.ReadLine(line, sizeof(line), &length));
  }
}

TEST_F(VFileTest, ReadLineReturnsALongLineInPieces) {
  WriteRaw("long.txt", "abcdefgh\nz");
  VFile f;
  ASSERT_TRUE(OpenIn(&f, "long.txt", VFO_READ));
  // Room for three characters and the terminator, so "abcdefgh\n" arrives as "abc", "def" and
  // "gh". Nothing in the results marks a piece as an unfinished line.
  char line[4];
  int32_t length = 0;
  std::string pieces;
  while (f.ReadLine(line, sizeof(line), &length)) pieces += std::string(line) + "|";
  EXPECT_EQ(pieces, "abc|def|gh|z|");
  // A buffer without room for one character reads nothing.
  EXPECT_TRUE(f.Rewind());
  // The loop above ran to the end of the file; without the Rewind this call would fail for that
  // reason and prove nothing about the size check.
  EXPECT_FALSE(f.ReadLine(line, 1, &length));
}

TEST_F(VFileTest, StringsRoundTrip) {
  {
    // The inner scope destroys the writer, which closes the stream and puts the bytes on disk
    // before ReadRaw looks.
    VFile f;
    ASSERT_TRUE(OpenIn(&f, "s.bin", VFO_WRITE | VFO_NOTAG));
    EXPECT_TRUE(f.WriteString(VString()));
    EXPECT_TRUE(f.WriteString(VString("hello")));
  }
  // The explicit size is needed because the literal contains zero bytes: 4 for the empty string's
  // length, 4 for the next length and 5 characters make 13.
  EXPECT_EQ(ReadRaw("s.bin"), std::string("\0\0\0\0\x05\0\0\0hello", 13));
  VFile f;
  ASSERT_TRUE(OpenIn(&f, "s.bin", VFO_READ));
  // Starts non-empty so that reading a zero length is seen to clear the old text.
  VString s("old");
  EXPECT_TRUE(f.ReadString(s));
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_TRUE(f.ReadString(s));
  EXPECT_STREQ(static_cast<const char*>(s), "hello");
  EXPECT_FALSE(f.ReadString(s));  // end of file
}

TEST_F(VFileTest, ReadStringFailsOnShortDataAndStopsAtZero) {
  struct Case {
    std::string bytes;
    bool ok;
    const char* expected;
  } cases[] = {
      {std::string("\x03\0\0\0a\0b", 7), true, "a"},  // the text ends at the first zero
      {std::string("\x05\0\0\0ab", 6), false, nullptr},
      {std::string("\x02\0", 2), false, nullptr},
      {std::string("\xff\xff\xff\xff" "ab", 6), false, nullptr},  // a hostile length
  };
  // In the first case all three bytes are consumed, but the assignment from a C string keeps only
  // "a". With length 5 and two bytes present, the short read frees the buffer and fails.
  for (const Case& c : cases) {
    WriteRaw("rs.bin", c.bytes);
    VFile f;
    ASSERT_TRUE(OpenIn(&f, "rs.bin", VFO_READ));
    VString s;
    EXPECT_EQ(f.ReadString(s), c.ok);
    if (c.ok) {
      EXPECT_STREQ(static_cast<const char*>(s), c.expected);
    }
  }
}

TEST_F(VFileTest, ReadCString) {
  WriteRaw("c.bin", std::string("abc\0de\0fg", 9));
  VFile f;
  ASSERT_TRUE(OpenIn(&f, "c.bin", VFO_READ));
  char buf[8];
  int32_t length = 0;
  ASSERT_TRUE(f.ReadCString(buf, sizeof(buf), &length));
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(length, 4);
  ASSERT_TRUE(f.ReadCString(buf, sizeof(buf), &length));
  EXPECT_STREQ(buf, "de");
  EXPECT_EQ(length, 3);
  // The remaining "fg" has no zero byte, so the call fails at the end of the file; the characters
  // already stored stay in buf unterminated.
  EXPECT_FALSE(f.ReadCString(buf, sizeof(buf), &length));  // the file ends first
  // The buffer fills before the zero byte.
  EXPECT_TRUE(f.Rewind());
  // The terminator needs room too: "abc" fills all three bytes and the call gives up before
  // reading the zero, leaving the position at 3.
  EXPECT_FALSE(f.ReadCString(buf, 3, &length));
  EXPECT_EQ(f.GetPos(), 3);
}

TEST_F(VFileTest, WriteLineAndFlush) {
  VFile f;
  ASSERT_TRUE(OpenIn(&f, "wl.txt", VFO_WRITE | VFO_TEXT));
  EXPECT_TRUE(f.WriteLine("one"));
  EXPECT_TRUE(f.WriteLine(""));
  // The file is still open here, so ReadRaw depends on this flush to see the lines.
  EXPECT_TRUE(f.Flush());
  EXPECT_EQ(ReadRaw("wl.txt"), "MOXTone\n\n");
}

TEST_F(VFileTest, SeekOrigins) {
  WriteRaw("k.bin", "0123456789");
  VFile f;
  ASSERT_TRUE(OpenIn(&f, "k.bin", VFO_READ));
  EXPECT_TRUE(f.Seek(3, 0));
  EXPECT_EQ(f.GetPos(), 3);
  EXPECT_TRUE(f.Seek(2, 1));
  EXPECT_EQ(f.GetPos(), 5);
  EXPECT_TRUE(f.Seek(-1, 2));
  EXPECT_EQ(f.GetPos(), 9);
  EXPECT_FALSE(f.Seek(0, 3));
  EXPECT_EQ(f.GetPos(), 9);
  // The refused seek leaves the position at 9, which is why the next Read gets exactly one byte.
  EXPECT_FALSE(f.Seek(-20, 0));  // the stream refuses
  int32_t got = -1;
  char buf[16];
  EXPECT_TRUE(f.Read(buf, 16, &got));
  EXPECT_EQ(got, 1);
  // At the end of the file Read still returns true; only the zero count tells.
  EXPECT_TRUE(f.Read(buf, 16, &got));
  EXPECT_EQ(got, 0);
}

TEST_F(VFileTest, ReopenClosesTheFirstStream) {
  WriteRaw("a.txt", "abc");
  VFile f;
  ASSERT_TRUE(OpenIn(&f, "a.txt", VFO_READ));
  // Open closes the current stream before trying the new path, so a failed reopen does not fall
  // back to the first file.
  EXPECT_FALSE(OpenIn(&f, "missing.txt", VFO_READ));
  EXPECT_FALSE(f.is_opened());
  int32_t got = -1;
  char buf[4];
  EXPECT_FALSE(f.Read(buf, 3, &got));  // no stream left
  EXPECT_EQ(got, 0);
}

TEST_F(VFileTest, RefusedModes) {
  WriteRaw("a.txt", "abc");
  VFile f;
  // Exactly one of read, write and append must be set. The count is checked before the stream is
  // opened, so the write bit here never reaches the disk.
  EXPECT_FALSE(OpenIn(&f, "a.txt", VFO_READ | VFO_WRITE));
  EXPECT_FALSE(OpenIn(&f, "a.txt", 0));
  EXPECT_FALSE(OpenIn(&f, "a.txt", VFO_TEXT));
  EXPECT_EQ(ReadRaw("a.txt"), "abc");  // never truncated by a refused mode
}

TEST_F(VFileTest, AppendKeepsContent) {
  WriteRaw("ap.txt", "abc");
  VFile f;
  ASSERT_TRUE(OpenIn(&f, "ap.txt", VFO_APPEND));
  int32_t written = 0;
  EXPECT_TRUE(f.Write("de", 2, &written));
  EXPECT_EQ(written, 2);
  // Open tries to read a tag even from an append-only stream. It clears the resulting error mark,
  // otherwise the ferror check in WriteLine would report failure here.
  EXPECT_TRUE(f.WriteLine("f"));
  f.Close();
  EXPECT_EQ(ReadRaw("ap.txt"), "abcdef\n");
}

TEST_F(VFileTest, PathsOf260CharactersAreRefused) {
  // Exactly 260 characters: one more than the name buffer holds.
  const std::string prefix = dir_ + "/";
  // Also keeps the unsigned subtraction below from wrapping.
  ASSERT_LT(prefix.size(), 200u);
  const std::string name(260 - prefix.size(), 'n');
  const std::string path = prefix + name;
  ASSERT_EQ(path.size(), 260u);
  VFile f;
  EXPECT_FALSE(f.Open(path.c_str(), VFO_WRITE));
  EXPECT_FALSE(f.is_opened());
  // Nothing was created under the full or a shortened name.
  EXPECT_EQ(ReadRaw(name), "");
  // These 259 characters are the name that cutting the path to fit the buffer would have produced.
  EXPECT_EQ(PlatGetFileAttributes(path.substr(0, 259).c_str()), PLAT_ATTR_INVALID);
  // 259 characters still open.
  const std::string fits = path.substr(0, 259);
  EXPECT_TRUE(f.Open(fits.c_str(), VFO_WRITE));
  EXPECT_STREQ(f.file_name(), fits.c_str());
  f.Close();
  // The folder form refuses a joined path that does not fit.
  FileModuleInit(dir_.c_str());
  EXPECT_FALSE(f.Open("", name.c_str(), VFO_WRITE));
  EXPECT_FALSE(f.is_opened());
}

TEST_F(VFileTest, FolderFormJoinsBaseDirectoryAndFolder) {
  ASSERT_TRUE(tgtest::MakeDir(Path("sub")));
  WriteRaw("sub/a.txt", "MOXBpayload");
  // The base directory must be set before Open, which uses it both to join the path and to derive
  // relative_name.
  FileModuleInit(dir_.c_str());
  VFile f;
  ASSERT_TRUE(f.Open("sub", "a.txt", VFO_READ));
  EXPECT_EQ(std::string(f.file_name()), dir_ + "\\sub\\a.txt");
  EXPECT_STREQ(f.relative_name(), "sub\\a.txt");
  EXPECT_TRUE(f.IsBinary());
  struct stat st;
  ASSERT_EQ(stat(Path("sub/a.txt").c_str(), &st), 0);
  EXPECT_EQ(f.GetTimeStamp(), static_cast<uint32_t>(st.st_mtime));
  // Absolute names pass the folder form unchanged.
  VFile g;
  EXPECT_TRUE(g.Open("other", Path("sub/a.txt").c_str(), VFO_READ));
}

TEST_F(VFileTest, FolderFormOpensThroughTheVirtualTable) {
  // A subclass that replaces slot 2 sees the joined path of slot 1.
  struct Recorder : VFile {
    // Overriding one Open hides the other overload, so the three-argument form is redeclared and
    // forwarded. The base version then calls the two-argument Open virtually and lands in the
    // override below.
    bool Open(const char* folder, const char* name, uint32_t flags) override {
      return VFile::Open(folder, name, flags);
    }
    bool Open(const char* path, uint32_t flags) override {
      seen = path;
      seen_flags = flags;
      return false;
    }
    std::string seen;
    uint32_t seen_flags = 0;
  };
  FileModuleInit("c:\\game");
  Recorder r;
  // 0x51 combines VFO_READ, VFO_BINARY and VFO_TEMPMEMORY; the folder form passes the flags on
  // without interpreting them.
  EXPECT_FALSE(r.Open("maps", "a.txt", 0x51));
  EXPECT_EQ(r.seen, "c:\\game\\maps\\a.txt");
  EXPECT_EQ(r.seen_flags, 0x51u);
}

TEST_F(VFileTest, ChinesePathsIn936) {
  WriteRaw("\xE4\xB8\xAD\xE6\x96\x87.txt", "MOXTcn");  // 中文.txt on disk (UTF-8)
  WriteRaw("\xE0\xB8\x81.txt", "th");                   // ก.txt, not in code page 936
  VFile f;
  EXPECT_TRUE(f.Open(Path("\xD6\xD0\xCE\xC4.txt").c_str(), VFO_READ));
  EXPECT_EQ(f.GetPos(), 4);
  f.Close();
  char narrow[32];
  ASSERT_GT(PlatWideToMultiByte(936, u"\u0E01.txt", -1, narrow, sizeof(narrow)), 0);
  // The character has no code page 936 form, so the converted name no longer matches the file on
  // disk.
  EXPECT_FALSE(f.Open(Path(narrow).c_str(), VFO_READ));
}

TEST_F(VFileTest, ClosedFileOperationsFailSafely) {
  VFile f;
  char buf[8];
  // Starts at 5 to show that Read stores a count of 0 even without a stream.
  int32_t n = 5;
  VString s;
  EXPECT_FALSE(f.Read(buf, 8, &n));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(f.ReadLine(buf, 8, &n));
  EXPECT_FALSE(f.ReadString(s));
  EXPECT_FALSE(f.ReadCString(buf, 8, &n));
  EXPECT_FALSE(f.WriteLine("x"));
  EXPECT_FALSE(f.Seek(0, 0));
  EXPECT_EQ(f.GetFileLength(), 0);
  EXPECT_TRUE(f.Close());
}

}  // namespace
