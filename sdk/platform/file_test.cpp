// Files area of the platform layer: path conversion from the path code page,
// separators, attributes, directories, sizes and times.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sdk/platform/platform.h"
#include "sdk/testing/temp_dir.h"

namespace {

// Checks the file calls against real files in a temporary directory. The tests mostly create a
// file or directory through the tgtest helpers under its UTF-8 name, then reach it through the
// Plat calls with a narrow path, so a wrong conversion shows up as a file that is not found. The
// path code page is shared by the whole process, so the fixture saves it, sets 936 for the test
// body and puts the old value back afterwards.
class PlatFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<tgtest::TempDir>("platfile");
    ASSERT_FALSE(temp_->path().empty());
    dir_ = temp_->path();
    saved_code_page_ = PlatGetPathCodePage();
    PlatSetPathCodePage(936);
  }
  void TearDown() override {
    // Restored before the directory is removed, because a failed ASSERT returns at once and would
    // leave the code page changed for later tests.
    PlatSetPathCodePage(saved_code_page_);
    ASSERT_TRUE(temp_->Remove());
  }
  std::unique_ptr<tgtest::TempDir> temp_;
  // Creates a file under its UTF-8 system name.
  void MakeFile(const std::string& utf8_name, const std::string& content) {
    FILE* f = tgtest::OpenFile((dir_ + "/" + utf8_name).c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  // Reads from the current position to the end and leaves the stream open for the caller to close.
  std::string ReadAll(FILE* f) {
    std::string s;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    return s;
  }

  std::string dir_;
  // The initial value matters when SetUp stops early: TearDown still runs and stores it.
  uint32_t saved_code_page_ = 936;
};

TEST_F(PlatFileTest, PathCodePageDefaultsTo936) {
  // The fixture restores whatever it found; the process starts with 936.
  EXPECT_EQ(saved_code_page_, 936u);
  PlatSetPathCodePage(65001);
  EXPECT_EQ(PlatGetPathCodePage(), 65001u);
}

TEST_F(PlatFileTest, BackslashesBecomeSlashes) {
  ASSERT_TRUE(tgtest::MakeDir((dir_ + "/sub")));
  FILE* f = tgtest::OpenFile((dir_ + "/sub/a.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  std::string path = dir_ + "\\sub\\a.txt";
  // The file was made with '/' and is opened with '\\'; on POSIX an unconverted backslash would be
  // an ordinary character of the name.
  FILE* g = PlatOpenFile(path.c_str(), "rb");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(ReadAll(g), "hello");
  std::fclose(g);
}

TEST_F(PlatFileTest, ChinesePathInCodePage936Opens) {
  MakeFile("\xE4\xB8\xAD\xE6\x96\x87.txt", "cn");  // 中文.txt in UTF-8
  // D6 D0 is the first character and CE C4 the second, so four bytes here must lead to the
  // six-byte UTF-8 name on disk.
  std::string path = dir_ + "/\xD6\xD0\xCE\xC4.txt";  // the same name in code page 936
  FILE* f = PlatOpenFile(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "cn");
  std::fclose(f);
  EXPECT_EQ(PlatGetFileAttributes(path.c_str()), PLAT_ATTR_NORMAL);
}

TEST_F(PlatFileTest, TrailByteEqualToBackslashIsNotASeparator) {
  // 昞 is 95 5C in code page 936: its second byte must not turn into '/'.
  MakeFile("\xE6\x98\x9E.txt", "x");
  // Replacing separators in the raw bytes would turn 95 5C into 95 2F and miss the file.
  std::string path = dir_ + "/\x95\x5C.txt";
  FILE* f = PlatOpenFile(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST_F(PlatFileTest, CharacterOutside936Fails) {
  // ก (U+0E01) has no form in code page 936; the narrow name holds '?' instead.
  MakeFile("\xE0\xB8\x81.txt", "th");
  const char16_t wide_name[] = u"\u0E01.txt";
  char narrow[32];
  ASSERT_GT(PlatWideToMultiByte(936, wide_name, -1, narrow, sizeof(narrow)), 0);
  EXPECT_STREQ(narrow, "?.txt");
  std::string path = dir_ + "/" + narrow;
  // '?' decodes as an ordinary character, so the conversion accepts this path; the open fails
  // because no file has that name.
  EXPECT_EQ(PlatOpenFile(path.c_str(), "rb"), nullptr);
  EXPECT_EQ(PlatGetFileAttributes(path.c_str()), PLAT_ATTR_INVALID);
}

TEST_F(PlatFileTest, InvalidSequenceInCodePageIsRefused) {
  // A lead byte with no trail byte cannot name any file.
  MakeFile("\xEF\xBF\xBD", "r");  // U+FFFD itself, which the bad byte would decode to
  std::string path = dir_ + "/\x81";
  // The file above exists on purpose: if the replacement character were let through, this open
  // would succeed.
  EXPECT_EQ(PlatOpenFile(path.c_str(), "rb"), nullptr);
}

TEST_F(PlatFileTest, ModeLetterTIsAccepted) {
  std::string path = dir_ + "/t.txt";
  // FilterOpenMode drops the 't', so the runtime sees "w" on POSIX and "wb" on Windows.
  FILE* f = PlatOpenFile(path.c_str(), "wt");
  ASSERT_NE(f, nullptr);
  std::fputs("a\n", f);
  std::fclose(f);
  f = PlatOpenFile(path.c_str(), "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "a\n");
  std::fclose(f);
}

TEST_F(PlatFileTest, NullEmptyAndDirectoryPathsDoNotOpen) {
  EXPECT_EQ(PlatOpenFile(nullptr, "rb"), nullptr);
  EXPECT_EQ(PlatOpenFile("", "rb"), nullptr);
  // On POSIX fopen accepts a directory for reading, so PlatOpenFile has to detect it with fstat
  // and close it again.
  EXPECT_EQ(PlatOpenFile(dir_.c_str(), "rb"), nullptr);
  EXPECT_EQ(PlatOpenFile((dir_ + "/missing").c_str(), "rb"), nullptr);
}

TEST_F(PlatFileTest, AttributesAndDirectories) {
  const std::string sub = dir_ + "\\made";
  EXPECT_EQ(PlatGetFileAttributes(sub.c_str()), PLAT_ATTR_INVALID);
  EXPECT_TRUE(PlatCreateDirectory(sub.c_str()));
  EXPECT_FALSE(PlatCreateDirectory(sub.c_str()));  // already there
  EXPECT_EQ(PlatGetFileAttributes(sub.c_str()), PLAT_ATTR_DIRECTORY);
  // Only the last level is created; missing parents make the call fail.
  EXPECT_FALSE(PlatCreateDirectory((dir_ + "/no/such/level").c_str()));
  MakeFile("f", "1");
  EXPECT_EQ(PlatGetFileAttributes((dir_ + "/f").c_str()), PLAT_ATTR_NORMAL);
}

TEST_F(PlatFileTest, SizeSeekTellRemoveAndTimes) {
  std::string path = dir_ + "/s.bin";
  FILE* f = PlatOpenFile(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  std::fwrite("0123456789", 1, 10, f);
  // The ten bytes may still be in the stream's buffer. PlatSetFileSize flushes them before cutting
  // the file to 4; otherwise a later flush could make it longer again.
  EXPECT_TRUE(PlatSetFileSize(f, 4));
  EXPECT_TRUE(PlatSeekFile(f, 0, 2));
  EXPECT_EQ(PlatTellFile(f), 4);
  EXPECT_TRUE(PlatSeekFile(f, 1, 0));
  // Origin 1 counts from the current position: 1 + 2 gives the 3 expected below.
  EXPECT_TRUE(PlatSeekFile(f, 2, 1));
  EXPECT_EQ(PlatTellFile(f), 3);
  EXPECT_FALSE(PlatSeekFile(f, 0, 3));
  EXPECT_FALSE(PlatSetFileSize(f, -1));

  struct stat st;
  // The data was flushed earlier and nothing was written since, so closing the stream does not
  // alter the time and all three readings agree.
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  int64_t by_stream = 0;
  int64_t by_name = 0;
  EXPECT_TRUE(PlatGetStreamModificationTime(f, &by_stream));
  std::fclose(f);
  EXPECT_TRUE(PlatGetFileModificationTime(path.c_str(), &by_name));
  EXPECT_EQ(by_name, static_cast<int64_t>(st.st_mtime));
  EXPECT_EQ(by_stream, by_name);

  EXPECT_TRUE(PlatRemoveFile(path.c_str()));
  EXPECT_FALSE(PlatRemoveFile(path.c_str()));
  EXPECT_FALSE(PlatGetFileModificationTime(path.c_str(), &by_name));
}

TEST_F(PlatFileTest, CurrentDirectoryComesBackInCodePage) {
  ASSERT_TRUE(tgtest::MakeDir(dir_ + "/\xE4\xB8\xAD"));  // 中
  char buffer[4096];
  size_t n = 0;
  char tiny[4];
  size_t none = 0;
  {
    tgtest::ScopedCurrentDir in_dir(dir_ + "/\xE4\xB8\xAD");
    ASSERT_TRUE(in_dir.ok());
    n = PlatGetCurrentDirectory(buffer, sizeof(buffer));
    // A buffer too small for the whole path yields 0, not a shortened path.
    none = PlatGetCurrentDirectory(tiny, sizeof(tiny));
  }
  std::error_code ec;
  // The system may report the current directory with symbolic links resolved, so the expected
  // prefix is made canonical too.
  const std::u8string real_text =
      std::filesystem::canonical(tgtest::FsPath(dir_), ec).make_preferred().u8string();
  ASSERT_FALSE(ec);
  // These bytes are UTF-8 while the result is in code page 936, so the comparison relies on the
  // temporary directory's own path being ASCII.
  const std::string real(real_text.begin(), real_text.end());
#ifdef _WIN32
  const std::string expected = std::string(real) + "\\\xD6\xD0";  // the system's separator
#else
  const std::string expected = std::string(real) + "/\xD6\xD0";
#endif
  EXPECT_EQ(std::string(buffer), expected);
  // The returned length leaves out the terminator.
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(none, 0u);
}

}  // namespace
