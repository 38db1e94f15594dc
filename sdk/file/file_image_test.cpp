// The file image: disk and package roads, tags, reads, lines, seeks, messages.
#include "sdk/file/file_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>  // geteuid, chmod: the mode-0 case
#endif

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/base/vstring.h"
#include "sdk/file/file_test_util.h"
#include "sdk/memory/memory.h"
#include "sdk/platform/platform.h"
#include "sdk/testing/temp_dir.h"

namespace {

using filetest::FakePackage;
using filetest::ScopedFakeFinder;
using filetest::TempDirTest;

// Most tests load with these flags and so run on the temporary allocation; those that need a
// MemAlloc block pass their own. The binary bit is only a request, since the tag found in the file
// decides the kind that GetFlags reports after Open.
constexpr uint32_t kScriptFlags = VFO_READ | VFO_BINARY | VFO_TEMPMEMORY;  // 0x51

class FileImageTest : public TempDirTest {
 protected:
  // Writes content to name and opens it in the image with flags.
  bool Load(VFileImage* image, const std::string& name, const std::string& content,
            uint32_t flags = kScriptFlags) {
    WriteRaw(name, content);
    // The folder is empty and the name is a full path, so a test needs a base directory only when
    // it checks one.
    return image->Open("", Path(name).c_str(), flags);
  }
  // Reads every line until ReadLine fails, joined with '|'.
  static std::string AllLines(VFileImage* image, int32_t buffer_size = 64) {
    std::vector<char> line(static_cast<size_t>(buffer_size));
    // Starting at -1 shows that even a first call that finds no line writes the length, which must
    // be 0 after the loop.
    int32_t length = -1;
    std::string out;
    while (image->ReadLine(line.data(), buffer_size, &length)) {
      // The reported length counts the closing zero but not the line end, so "ab" gives 3 whether
      // it ended in LF, CR LF or the end of the data.
      EXPECT_EQ(length, static_cast<int32_t>(std::strlen(line.data())) + 1);
      // The mark follows each line instead of standing between lines, so empty lines stay visible:
      // "a", "" and "b" become "a||b|".
      out += std::string(line.data()) + "|";
    }
    EXPECT_EQ(length, 0);
    return out;
  }
};

TEST_F(FileImageTest, KindTagCases) {
  // Only a complete four-byte tag is recognized and stepped over. "MOX" is too short and
  // "MOXX1234" has a wrong fourth byte, so both count as text and keep position 0, as does a file
  // with a byte-order mark.
  struct Case {
    std::string content;
    uint32_t expected_kind;
    int32_t expected_pos;
  } cases[] = {
      {std::string("\xFF\xFE" "a\0b\0", 6), VFO_TEXT, 0},  // UTF-16 with byte-order mark
      {"MOXBdata", VFO_BINARY, 4},
      {"MOXTdata", VFO_TEXT, 4},
      {"MOXB", VFO_BINARY, 4},
      {"a", VFO_TEXT, 0},
      {"ab", VFO_TEXT, 0},
      {"MOX", VFO_TEXT, 0},
      {"MOXX1234", VFO_TEXT, 0},
  };
  // The three flag sets ask for binary, for no kind and for text, so each content is seen to
  // override a matching, an absent and a contrary request.
  for (uint32_t flags : {uint32_t{kScriptFlags}, uint32_t{VFO_READ}, uint32_t{VFO_READ | VFO_TEXT}}) {
    for (const Case& c : cases) {
      VFileImage image;
      ASSERT_TRUE(Load(&image, "t.bin", c.content, flags)) << c.content;
      EXPECT_TRUE(image.is_opened());
      // Both kind bits are cleared before the found one is added, so VFO_READ | VFO_TEXT on a
      // "MOXB" file must come out as VFO_READ | VFO_BINARY. The other bits, such as
      // VFO_TEMPMEMORY, have to survive.
      const uint32_t expected = (flags & ~(VFO_TEXT | VFO_BINARY)) | c.expected_kind;
      EXPECT_EQ(image.GetFlags(), expected) << c.content;
      EXPECT_EQ(image.GetPos(), c.expected_pos) << c.content;
      EXPECT_EQ(image.GetFileLength(), static_cast<int32_t>(c.content.size()));
      // Rewind goes to byte 0, not to the first byte after the tag, so the full read below returns
      // the tag as well.
      EXPECT_TRUE(image.Rewind());
      EXPECT_EQ(image.GetPos(), 0);
      std::string all(c.content.size(), '\0');
      int32_t got = -1;
      EXPECT_TRUE(image.Read(all.data(), static_cast<int32_t>(all.size()), &got));
      EXPECT_EQ(all, c.content);
    }
  }
}

TEST_F(FileImageTest, TypicalReaderSequence) {
  const std::string content = "MOXTline one\r\nline two";
  VFileImage image;
  ASSERT_TRUE(Load(&image, "r.txt", content));
  const int32_t length = image.GetFileLength();
  std::string all(static_cast<size_t>(length), '\0');
  // The length includes the tag while Open leaves the position behind it. Without this call the
  // read would still succeed but deliver only 18 of the 22 bytes.
  image.Rewind();
  int32_t got = 0;
  ASSERT_TRUE(image.Read(all.data(), length, &got));
  EXPECT_EQ(got, length);
  EXPECT_EQ(all, content);
  // The buffer starts at the tag, so the text begins at index 4 whatever the read position is.
  EXPECT_EQ(image.file_buffer()[4], 'l');
  struct stat st;
  ASSERT_EQ(stat(Path("r.txt").c_str(), &st), 0);
  EXPECT_EQ(image.GetTimeStamp(), static_cast<uint32_t>(st.st_mtime));
  EXPECT_EQ(image.package(), nullptr);
  EXPECT_TRUE(image.Close());
  EXPECT_EQ(image.file_buffer(), nullptr);
  EXPECT_EQ(image.GetPos(), 0);
  EXPECT_STREQ(image.file_name(), "");
  EXPECT_FALSE(image.is_opened());
  // The object can be opened again, from the general allocation this time.
  ASSERT_TRUE(image.Open(Path("r.txt").c_str(), VFO_READ));
  EXPECT_EQ(image.GetFileLength(), length);
}

TEST_F(FileImageTest, ReadAtTheEnd) {
  VFileImage image;
  ASSERT_TRUE(Load(&image, "e.bin", "0123456789"));
  ASSERT_TRUE(image.Seek(6, 0));
  char buf[16];
  int32_t got = -1;
  // A short read is a success: from position 6 of 10 only four of the ten requested bytes remain,
  // and the count tells the caller so. Failure is kept for the next call, which finds nothing
  // left.
  EXPECT_TRUE(image.Read(buf, 10, &got));
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  got = -1;
  EXPECT_FALSE(image.Read(buf, 10, &got));
  EXPECT_EQ(got, 0);
  got = -1;
  // Asking for nothing succeeds even at the end, while a negative count fails and leaves the
  // position at 10.
  EXPECT_TRUE(image.Read(buf, 0, &got));
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(image.Read(buf, -3, &got));
  EXPECT_EQ(image.GetPos(), 10);
}

TEST_F(FileImageTest, SeekClamps) {
  // Origin 0 counts from the start, 1 from the current position and 2 from the end of the ten
  // bytes, so offset -2 with origin 2 gives 8. INT32_MAX from position 3 would overflow a 32-bit
  // sum and must still clamp to 10.
  struct Case {
    int32_t start;
    int32_t offset;
    int32_t origin;
    bool ok;
    int32_t expected;
  } cases[] = {
      {3, -5, 0, true, 0},  {3, 5, 2, true, 10},  {3, -2, 2, true, 8},  {3, 4, 1, true, 7},
      {3, -9, 1, true, 0},  {3, 20, 1, true, 10}, {3, 1, 3, false, 3},  {3, 1, -1, false, 3},
      {3, INT32_MAX, 1, true, 10}, {3, INT32_MIN, 2, true, 0},  {3, 7, 0, true, 7},
  };
  VFileImage image;
  ASSERT_TRUE(Load(&image, "s.bin", "0123456789"));
  for (const Case& c : cases) {
    // Each case begins at its own start, so a refused origin can be seen to leave the position at
    // 3.
    ASSERT_TRUE(image.Seek(c.start, 0));
    EXPECT_EQ(image.Seek(c.offset, c.origin), c.ok) << c.offset << "," << c.origin;
    EXPECT_EQ(image.GetPos(), c.expected) << c.offset << "," << c.origin;
  }
}

TEST_F(FileImageTest, ReadLineSequences) {
  // CR LF is one line end, but LF CR is two, so "x\n\r" yields "x" and an empty line. A last line
  // without an end still counts, and an end at the very end of the data starts no further line.
  struct Case {
    std::string bytes;
    std::string lines;
  } cases[] = {
      {"ab\r\ncd\n\ne", "ab|cd||e|"},
      {"a\rb", "a|b|"},
      {"a\r\rb", "a||b|"},
      {"\n", "|"},
      {"\r\n", "|"},
      {"x\n\r", "x||"},
      {"abc", "abc|"},
  };
  for (const Case& c : cases) {
    VFileImage image;
    ASSERT_TRUE(Load(&image, "l.txt", c.bytes));
    EXPECT_EQ(AllLines(&image), c.lines) << c.bytes;
  }
}

TEST_F(FileImageTest, ReadLineCutsLongLines) {
  VFileImage image;
  ASSERT_TRUE(Load(&image, "l.txt", "abcdefgh\nzz"));
  // Four bytes hold three characters and the closing zero. The rest of a long line is not dropped
  // but comes with the next calls, and the LF after "gh" is consumed with that piece, so no empty
  // line appears before "zz".
  EXPECT_EQ(AllLines(&image, 4), "abc|def|gh|zz|");
  image.Rewind();
  char one[1] = {'q'};
  int32_t length = -1;
  EXPECT_FALSE(image.ReadLine(one, 1, &length));  // no room for a character
  EXPECT_EQ(one[0], '\0');
}

TEST_F(FileImageTest, ReadLineClearsTheWholeBuffer) {
  VFileImage image;
  ASSERT_TRUE(Load(&image, "l.txt", "ab\n"));
  char line[8];
  std::memset(line, 'x', sizeof(line));
  int32_t length = 0;
  ASSERT_TRUE(image.ReadLine(line, sizeof(line), &length));
  // The line takes indexes 0 and 1. The closing zero alone would clear only index 2, so the x
  // bytes behind it show whether the whole buffer was cleared.
  for (int i = 2; i < 8; ++i) EXPECT_EQ(line[i], '\0') << i;
}

TEST_F(FileImageTest, ReadStringCases) {
  // A refused string leaves the position behind the length field: length 6 with five bytes left
  // stops at 4, and so does a length of 2147483647. When the field itself is cut short, its two
  // bytes are consumed.
  struct Case {
    std::string bytes;
    bool ok;
    const char* expected;
    int32_t pos_after;
  } cases[] = {
      {std::string("\x05\0\0\0hello", 9), true, "hello", 9},
      {std::string("\0\0\0\0", 4), true, "", 4},
      {std::string("\x03\0\0\0a\0b", 7), true, "a", 7},
      {std::string("\x06\0\0\0hello", 9), false, nullptr, 4},
      {std::string("\xff\xff\xff\x7f" "x", 5), false, nullptr, 4},
      {std::string("\x01\0", 2), false, nullptr, 2},
  };
  for (const Case& c : cases) {
    VFileImage image;
    ASSERT_TRUE(Load(&image, "s.bin", c.bytes));
    image.Rewind();
    // A text that is not empty beforehand makes the zero-length case meaningful, because the
    // string has to be replaced by "".
    VString s("before");
    EXPECT_EQ(image.ReadString(s), c.ok) << c.bytes.size();
    if (c.ok) {
      // A zero byte inside the data ends the C string but not the read: length 3 over "a", zero,
      // "b" compares as "a", yet the position moves to 7.
      EXPECT_STREQ(static_cast<const char*>(s), c.expected);
    }
    EXPECT_EQ(image.GetPos(), c.pos_after);
  }
}

TEST_F(FileImageTest, ReadCStringCases) {
  VFileImage image;
  ASSERT_TRUE(Load(&image, "c.bin", std::string("abc\0\0defgh", 10)));
  // Four bytes fit "abc" and its zero exactly. The strings end at positions 4 and 5, then "defg"
  // fills the buffer without a zero and stops at 9, and the last call takes "h" and runs out of
  // data at 10.
  char buf[4];
  int32_t length = 0;
  ASSERT_TRUE(image.ReadCString(buf, sizeof(buf), &length));
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(length, 4);
  ASSERT_TRUE(image.ReadCString(buf, sizeof(buf), &length));
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(length, 1);
  EXPECT_FALSE(image.ReadCString(buf, sizeof(buf), &length));  // buffer fills
  EXPECT_EQ(image.GetPos(), 9);
  EXPECT_FALSE(image.ReadCString(buf, sizeof(buf), &length));  // data ends
  EXPECT_EQ(image.GetPos(), 10);
}

TEST_F(FileImageTest, WritesAlwaysFail) {
  VFileImage image;
  ASSERT_TRUE(Load(&image, "w.bin", "abcd1234"));
  // The value 77 must survive, since a refused write does not touch the count. The checks below
  // compare both the loaded bytes and the file on disk with the original content.
  int32_t written = 77;
  EXPECT_FALSE(image.Write("zz", 2, &written));
  EXPECT_EQ(written, 77);
  EXPECT_FALSE(image.WriteLine("zz"));
  EXPECT_FALSE(image.WriteString(VString("zz")));
  EXPECT_EQ(image.GetPos(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.file_buffer()), 8), "abcd1234");
  EXPECT_EQ(ReadRaw("w.bin"), "abcd1234");
}

// The message is a format that gets the full path as its one argument; a message without %s
// ignores it.
struct FailureCase {
  const char* name;       // created in the temporary folder when content is set
  const char* content;    // null: no file
  uint32_t flags;
  const char* message;    // expected in the error log; null: nothing
};

TEST_F(FileImageTest, FailuresWithAndWithoutTheErrorLog) {
  ASSERT_TRUE(tgtest::MakeDir(Path("Textures")));
  // Missing files in "Textures" or with a name starting "Tex_" are expected to fail silently,
  // while "textures_lower.dds" is expected to be reported, so the case of the letters matters.
  const FailureCase cases[] = {
      {"zero.bin", "", kScriptFlags, "VFileImage::Init The file [%s] is zero length!"},
      {"missing.txt", nullptr, kScriptFlags, "VFileImage::Can not open file [%s] from disk!"},
      {"Textures/gone.dds", nullptr, kScriptFlags, nullptr},
      {"Tex_gone.dds", nullptr, kScriptFlags, nullptr},
      {"textures_lower.dds", nullptr, kScriptFlags, "VFileImage::Can not open file [%s] from disk!"},
      {"write_only.txt", "data", VFO_WRITE,
       "VFileImage::Open Current we only support read flag to operate a file image"},
  };
  // The round without a log runs first, because the log file written by the other round would
  // contain the same paths and spoil the check that nothing was logged.
  for (bool with_log : {false, true}) {
    for (const FailureCase& c : cases) {
      FileModuleShutdown();
      if (with_log) {
        ASSERT_TRUE(FileModuleInit(dir_.c_str()));
      }
      if (c.content != nullptr) WriteRaw(c.name, c.content);
      const std::string path = Path(c.name);
      VFileImage image;
      EXPECT_FALSE(image.Open("", path.c_str(), c.flags)) << c.name;
      EXPECT_FALSE(image.is_opened());
      FileModuleShutdown();  // closes the log so all of it is on disk
      const std::string log = ErrorLogText();
      if (!with_log) {
        EXPECT_EQ(log.find(path), std::string::npos) << c.name << ": logged without a log";
        continue;
      }
      // The header and the closing line, and in between the message or nothing.
      const size_t header_end = log.find("\n\n");
      ASSERT_NE(header_end, std::string::npos) << log;
      const size_t closing = log.find("] Log file closed successfully!");
      ASSERT_NE(closing, std::string::npos);
      // The closing line starts with a bracketed prefix, so the search goes back from its end to
      // the '[' that opens it. What lies between that and the blank line after the header is the
      // body.
      const std::string body = log.substr(header_end + 2, log.rfind('[', closing) - header_end - 2);
      if (c.message == nullptr) {
        EXPECT_EQ(body, "") << c.name;
      } else {
        char expected[600];
        std::snprintf(expected, sizeof(expected), c.message, path.c_str());
        EXPECT_NE(body.find(std::string("] ") + expected + "\n"), std::string::npos)
            << c.name << "\n" << body;
        // The first line feed must also be the last character, which rules out a second message as
        // well as a missing line end.
        EXPECT_EQ(body.find('\n'), body.size() - 1) << "exactly one line";
      }
      if (c.content != nullptr) PlatRemoveFile(path.c_str());
    }
  }
}

// Runs one failing open with the error log and returns what it logged
// between the header and the closing line.
std::string LoggedBy(const std::string& dir, const std::string& path,
                     uint32_t flags) {
  // FileModuleInit keeps a log that already exists, so an earlier one is closed first; otherwise
  // the messages would not go to a log set up for dir.
  FileModuleShutdown();
  EXPECT_TRUE(FileModuleInit(dir.c_str()));
  {
    // The inner block destroys the image before the module shuts down, so anything logged during
    // its release is still part of the result.
    VFileImage image;
    EXPECT_FALSE(image.Open("", path.c_str(), flags)) << path;
  }
  FileModuleShutdown();
  FILE* f = tgtest::OpenFile((dir + "/Logs/VF.log").c_str(), "rb");
  // The bracketed texts returned here and below contain no real message, so the caller's search
  // fails and prints the reason.
  if (f == nullptr) return "<no log>";
  std::string log;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) log.append(buf, n);
  std::fclose(f);
  const size_t header_end = log.find("\n\n");
  const size_t closing = log.find("] Log file closed successfully!");
  if (header_end == std::string::npos || closing == std::string::npos) return "<bad log>";
  return log.substr(header_end + 2, log.rfind('[', closing) - header_end - 2);
}

TEST_F(FileImageTest, DirectoryIsNotAFile) {
  ASSERT_TRUE(tgtest::MakeDir(Path("plain_dir")));
  const std::string path = Path("plain_dir");
  const std::string body = LoggedBy(dir_, path, kScriptFlags);
  EXPECT_NE(body.find("] VFileImage::Can not open file [" + path + "] from disk!\n"),
            std::string::npos)
      << body;
  // Opening a directory for reading can succeed on POSIX systems and fail only at the first read.
  // Plain VFile must therefore refuse it at Open too, not just the image.
  VFile disk;
  EXPECT_FALSE(disk.Open(path.c_str(), VFO_READ));
}

TEST_F(FileImageTest, FileTooLargeForTheImage) {
  // A sparse file one byte past what a signed 32-bit size holds.
  const std::string path = Path("huge.bin");
  ASSERT_TRUE(tgtest::WriteFileText(path, ""));
  std::error_code ec;
  // Growing the file this way writes no data, so the test need not produce two gigabytes. The file
  // has 2147483648 bytes, while the expected message shows the largest signed 32-bit value,
  // 2147483647.
  std::filesystem::resize_file(tgtest::FsPath(path), uint64_t{INT32_MAX} + 1, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string body = LoggedBy(dir_, path, kScriptFlags);
  EXPECT_NE(body.find("] VFileImage::Init Not enough memory! FileName : " + path +
                      ", FileLength : 2147483647\n"),
            std::string::npos)
      << body;
}

TEST_F(FileImageTest, UnreadableFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX-only: mode 0 makes a file unreadable";
#else
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WriteRaw("locked.txt", "secret");
  // The mode is removed only after the content is written. Deleting a file needs rights on its
  // folder, not on the file, so this does not hinder cleaning up.
  ASSERT_EQ(chmod(Path("locked.txt").c_str(), 0), 0);
  const std::string body = LoggedBy(dir_, Path("locked.txt"), kScriptFlags);
  EXPECT_NE(body.find("Can not open file"), std::string::npos) << body;
#endif
}

TEST_F(FileImageTest, FailedOpenKeepsBytesUntilCloseOrNextOpen) {
  WriteRaw("a.txt", "abc");
  WriteRaw("b.txt", "MOXBxyz");
  VFileImage image;
  // The flags are refused only after the bytes are loaded, so a failed Open does not mean an empty
  // image: the three bytes stay reachable although no read flag was given.
  EXPECT_FALSE(image.Open(Path("a.txt").c_str(), VFO_WRITE));
  ASSERT_NE(image.file_buffer(), nullptr);
  EXPECT_EQ(image.GetFileLength(), 3);
  // Another open releases the held block first (the leak check of the
  // sanitizer build sees a lost block otherwise).
  EXPECT_TRUE(image.Open(Path("b.txt").c_str(), VFO_READ));
  EXPECT_EQ(image.GetFileLength(), 7);
  EXPECT_EQ(image.GetPos(), 4);
}

TEST_F(FileImageTest, InitLoadsWithoutLookingAtTheTag) {
  WriteRaw("i.bin", "MOXBxy");
  VFileImage image;
  ASSERT_TRUE(image.Init(Path("i.bin").c_str(), false));
  EXPECT_FALSE(image.is_opened());
  EXPECT_EQ(image.GetPos(), 0);
  EXPECT_EQ(image.GetFlags(), 0u);
  EXPECT_EQ(image.GetFileLength(), 6);
  // The first load used general memory and this one asks for temporary memory. The old block must
  // be released by the way it was allocated, not by the new argument, and a failed load leaves no
  // buffer behind.
  EXPECT_FALSE(image.Init(Path("none.bin").c_str(), true));
  EXPECT_EQ(image.file_buffer(), nullptr);
}

TEST_F(FileImageTest, FolderFormWithBaseDirectory) {
  ASSERT_TRUE(tgtest::MakeDir(Path("data")));
  WriteRaw("data/a.txt", "hello");
  FileModuleInit(dir_.c_str());
  VFileImage image;
  ASSERT_TRUE(image.Open("data", "a.txt", kScriptFlags));
  // The stored name is joined with backslashes on every platform, although the file was created
  // with '/'. Opening it shows that the disk side accepts both.
  EXPECT_EQ(std::string(image.file_name()), dir_ + "\\data\\a.txt");
  EXPECT_STREQ(image.relative_name(), "data\\a.txt");
  image.Close();
  // The folder may also be part of the name; both forms lead to the same file.
  ASSERT_TRUE(image.Open("", "data\\a.txt", kScriptFlags));
  EXPECT_EQ(image.GetFileLength(), 5);
}

TEST_F(FileImageTest, EmptyBaseDirectoryAndAbsoluteName) {
  // No module state at all, as in the region viewer.
  WriteRaw("abs.txt", "xyz");
  VFileImage image;
  ASSERT_TRUE(image.Open("", Path("abs.txt").c_str(), kScriptFlags));
  EXPECT_EQ(image.GetFileLength(), 3);
  EXPECT_EQ(std::string(image.file_name()), Path("abs.txt"));
}

TEST_F(FileImageTest, ChinesePathsIn936) {
  WriteRaw("\xE4\xB8\xAD\xE6\x96\x87.clt", "cn");  // 中文.clt on disk (UTF-8)
  WriteRaw("\xE0\xB8\x81.clt", "th");               // ก.clt
  VFileImage image;
  // Paths are passed in code page 936 while the names on disk are Unicode. The bytes D6 D0 CE C4
  // are the two characters of the first file, so the open converts them before it looks on disk.
  EXPECT_TRUE(image.Open("", Path("\xD6\xD0\xCE\xC4.clt").c_str(), kScriptFlags));
  image.Close();
  char narrow[32];
  // The Thai letter does not exist in code page 936. The conversion still returns a length, but
  // its result can no longer name the file written above, so the open has to fail.
  ASSERT_GT(PlatWideToMultiByte(936, u"\u0E01.clt", -1, narrow, sizeof(narrow)), 0);
  EXPECT_FALSE(image.Open("", Path(narrow).c_str(), kScriptFlags));
}

TEST_F(FileImageTest, OverlongPathReadsTheWholeNameFromDisk) {
  // The stored name is cut at 259 characters; the disk read uses the name as
  // given, and packages are not asked under the cut name.
  FakePackage package;
  ScopedFakeFinder finder(&package);
  std::string sub = dir_;
  // Each round adds 61 characters, so the loop ends with a folder path of at least 280, well
  // beyond what the stored name can hold.
  while (sub.size() < 280) {
    sub += "/" + std::string(60, 'd');
    ASSERT_TRUE(tgtest::MakeDir(sub));
  }
  const std::string path = sub + "/f.txt";
  FILE* f = tgtest::OpenFile(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("deep", f);
  std::fclose(f);
  VFileImage image;
  ASSERT_TRUE(image.Init(path.c_str(), false));
  EXPECT_EQ(image.GetFileLength(), 4);
  EXPECT_EQ(std::strlen(image.file_name()), 259u);
  EXPECT_TRUE(ScopedFakeFinder::Calls().empty());
}

TEST_F(FileImageTest, PackageRoadAndFallback) {
  FakePackage package;
  package.files["pk\\a.txt"] = "MOXBpacked";
  ScopedFakeFinder finder(&package);
  // The base directory lets the image derive the relative name "pk\a.txt", which is the key under
  // which the package lists the file.
  FileModuleInit(dir_.c_str());
  WriteRaw("disk.txt", "on disk");
  {
    VFileImage image;
    ASSERT_TRUE(image.Open("pk", "a.txt", kScriptFlags));
    EXPECT_EQ(image.package(), &package);
    // A packed file has no disk time, so its time stamp is 0.
    EXPECT_EQ(image.GetTimeStamp(), 0u);
    EXPECT_TRUE(package.last_temp);
    EXPECT_TRUE(image.IsBinary());
    EXPECT_EQ(image.GetPos(), 4);
    EXPECT_EQ(image.GetFileLength(), 10);
    ASSERT_EQ(ScopedFakeFinder::Calls().size(), 1u);
    EXPECT_EQ(ScopedFakeFinder::Calls()[0].first, "pk\\a.txt");
    EXPECT_TRUE(ScopedFakeFinder::Calls()[0].second);
    EXPECT_EQ(package.open_count, 1);
    // The handle stays open as long as the image lives, because reads are served straight from the
    // package's block.
    EXPECT_EQ(package.close_count, 0);
  }
  EXPECT_EQ(package.close_count, 1);  // the destructor gave the handle back
  // A package that cannot deliver the file: the image reads the disk.
  VFileImage image;
  ASSERT_TRUE(image.Open("", "disk.txt", VFO_READ));
  EXPECT_EQ(image.package(), nullptr);
  EXPECT_EQ(image.GetFileLength(), 7);
  // The finder still supplied the package and the package was asked, so the disk load came from
  // its refusal and not from skipping it.
  EXPECT_EQ(package.asked.back(), "disk.txt");
  EXPECT_TRUE(image.Close());
  // Closing a disk load must not give back a handle, so the count stays at the one from the packed
  // file.
  EXPECT_EQ(package.close_count, 1);
}

TEST_F(FileImageTest, TakeFileBufferHandsOverOnlyAnOwnGeneralBlock) {
  FakePackage package;
  package.files["pk\\a.txt"] = "MOXBpacked";
  ScopedFakeFinder finder(&package);
  FileModuleInit(dir_.c_str());
  WriteRaw("disk.txt", "on disk");
  struct Case {
    const char* folder;
    const char* name;
    uint32_t flags;
    bool taken;
  } cases[] = {
      {"", "disk.txt", VFO_READ | VFO_BINARY, true},
      {"", "disk.txt", VFO_READ, true},
      {"", "disk.txt", kScriptFlags, false},  // temporary memory is not MemAlloc's
      {"pk", "a.txt", VFO_READ | VFO_BINARY, false},  // the package's block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
    VFileImage image;
    ASSERT_TRUE(image.Open(c.folder, c.name, c.flags));
    const int32_t length = image.GetFileLength();
    const unsigned char* before = image.file_buffer();
    int32_t size = -1;
    unsigned char* taken = image.TakeFileBuffer(&size);
    if (!c.taken) {
      EXPECT_EQ(taken, nullptr);
      // A refusal leaves even the size argument alone, so callers must test the returned pointer
      // and not the size.
      EXPECT_EQ(size, -1);
      EXPECT_EQ(image.file_buffer(), before);
      EXPECT_EQ(image.GetFileLength(), length);
      continue;
    }
    // The same address proves that the block changes owner without being copied.
    ASSERT_EQ(taken, before);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(taken), 7), "on disk");
    // The image is empty now; its Close does not free the block.
    EXPECT_EQ(image.file_buffer(), nullptr);
    EXPECT_EQ(image.GetFileLength(), 0);
    EXPECT_EQ(image.GetPos(), 0);
    char byte = 0;
    int32_t got = -1;
    EXPECT_FALSE(image.Read(&byte, 1, &got));
    EXPECT_EQ(image.TakeFileBuffer(&size), nullptr);
    EXPECT_TRUE(image.Close());
    // Reading the block after Close shows that the image no longer frees it; from here the caller
    // has to release it with MemFree.
    EXPECT_EQ(taken[0], 'o');
    MemFree(taken);
  }
  // Each image of the loop is gone by now, so the refused package block must have been returned
  // through its handle.
  EXPECT_EQ(package.open_count, package.close_count);
}

TEST_F(FileImageTest, EmptySharedFileIsGivenBack) {
  FakePackage package;
  package.files["empty.txt"] = "";
  ScopedFakeFinder finder(&package);
  FileModuleInit(dir_.c_str());
  VFileImage image;
  // The package does open a handle for the empty file before the load fails, so it has to be
  // closed exactly once even though there were no bytes.
  EXPECT_FALSE(image.Open("", "empty.txt", VFO_READ));  // nothing to read
  image.Close();
  EXPECT_EQ(package.open_count, 1);
  EXPECT_EQ(package.close_count, 1);
}

}  // namespace
