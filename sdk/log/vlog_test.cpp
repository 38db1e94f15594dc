/*
 * Runs the log functions against real files and compares what lands on disk, line by line. The
 * fixture gives a test its own temporary current directory, so the relative "Logs" directory
 * starts out missing. The usual path is Create, some Log or LogPrintf calls and Close, after which
 * the file is read back and split into lines. Time stamps are checked by shape and range, as their
 * values cannot be predicted. The log directory is process-wide state, so tear-down puts it back
 * for the next test.
 */
#include "sdk/log/vlog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "sdk/log/counter.h"
#include "sdk/testing/temp_dir.h"
#include "sdk/testing/environment.h"

namespace {

namespace fs = std::filesystem;

// The final line feed adds no empty entry, so the sizes asserted below count written lines. A file
// that cannot be opened gives an empty vector, which those size checks catch.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// True when text has the shape of pattern, in which '9' stands for a digit.
bool HasShape(const std::string& text, const std::string& pattern) {
  // Equal sizes keep pattern[i] in range in the loop.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == '9' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) {
      return false;
    }
  }
  return true;
}

// The characters must be digits, since std::stoi throws on text without a number. Callers check
// the shape first and rely on short-circuit evaluation for that.
int Number(const std::string& text, size_t pos, size_t length) {
  return std::stoi(text.substr(pos, length));
}

// Text of a log line, checking the time stamp "[hh:mm:ss.mmm] " by its shape.
std::string LineText(const std::string& line) {
  // The stamp takes 15 characters, counting the space after the bracket. A shorter line gives a
  // shorter stamp, which HasShape rejects before a number is read.
  const std::string stamp = line.substr(0, 15);
  if (!HasShape(stamp, "[99:99:99.999] ") || Number(stamp, 1, 2) > 23 ||
      Number(stamp, 4, 2) > 59 || Number(stamp, 7, 2) > 59) {
    // A marked text instead of an exception makes the caller's comparison fail and print the whole
    // line.
    return "<bad line: " + line + ">";
  }
  return line.substr(15);
}

// Day, month and year of a creation line, or false when it has another shape.
bool ParseCreated(const std::string& line, int* day, int* month, int* year) {
  const std::string prefix = "Created(or opened) on ";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = line.substr(prefix.size());
  // With the shape settled, the fields start at fixed offsets: day 0, month 3, year 6, hour 11,
  // minute 14, second 17.
  if (!HasShape(rest, "99/99/9999 99:99:99")) return false;
  *day = Number(rest, 0, 2);
  *month = Number(rest, 3, 2);
  *year = Number(rest, 6, 4);
  return *day >= 1 && *day <= 31 && *month >= 1 && *month <= 12 &&
         Number(rest, 11, 2) <= 23 && Number(rest, 14, 2) <= 59 && Number(rest, 17, 2) <= 59;
}

// Each test runs in a fresh temporary current directory; the log directory
// goes back to the relative "Logs" afterwards (created inside the temporary
// folder, so nothing is left in the build tree).
class VLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // Saved before the switch so that TearDown can return to it.
    old_cwd_ = fs::current_path();
    temp_ = std::make_unique<tgtest::TempDir>("vlog_test_");
    ASSERT_FALSE(temp_->path().empty());
    dir_ = tgtest::FsPath(temp_->path());
    fs::current_path(dir_);
  }
  void TearDown() override {
    SetLogDir("Logs");
    // The process leaves the temporary folder before it is removed, so its current directory does
    // not vanish under it.
    fs::current_path(old_cwd_);
    temp_->Remove();
  }

  std::unique_ptr<tgtest::TempDir> temp_;
  fs::path old_cwd_;
  fs::path dir_;
};

TEST_F(VLogTest, CreateMakesLogDirectoryAndWritesHeaderLinesAndClose) {
  ASSERT_STREQ(GetLogDir(), "Logs");
  // Shows that it is Create below, not the set-up, that makes the directory.
  ASSERT_FALSE(fs::exists(dir_ / "Logs"));
  uint16_t y0, m0, d0, y1, m1, d1;
  // The date is read before and after Create. The header's date is compared only when both
  // readings agree, so a run across midnight does not fail.
  GetLocalDateTime(&y0, &m0, &d0, nullptr, nullptr, nullptr, nullptr);
  VLog log;
  EXPECT_TRUE(log.Create("VF.log", "Velkaris File Module Error Log", false));
  GetLocalDateTime(&y1, &m1, &d1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(fs::is_directory(dir_ / "Logs"));
  EXPECT_TRUE(log.Log("first message"));
  // Log adds its own line feed to the two in the message, giving one stamped line and two empty
  // ones without a stamp.
  EXPECT_TRUE(log.Log("two line feeds\n\n"));
  EXPECT_TRUE(log.Close());
  EXPECT_FALSE(log.IsOpen());

  std::vector<std::string> lines = ReadLines(dir_ / "Logs" / "VF.log");
  // Three header lines (title, creation line, empty line), one for the first message, three for
  // the second and one from Close make 8.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Velkaris File Module Error Log");
  int day, month, year;
  ASSERT_TRUE(ParseCreated(lines[1], &day, &month, &year)) << lines[1];
  if (y0 == y1 && m0 == m1 && d0 == d1) {
    // Day first, then month, then the four-digit year.
    EXPECT_EQ(day, d0);
    EXPECT_EQ(month, m0);
    EXPECT_EQ(year, y0);
  }
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(LineText(lines[3]), "first message");
  EXPECT_EQ(LineText(lines[4]), "two line feeds");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(LineText(lines[7]), "Log file closed successfully!");

  // After Close nothing more is written.
  const std::string before = ReadAll(dir_ / "Logs" / "VF.log");
  // Log returns true without a stream too, so the unchanged file content is the real evidence
  // here.
  EXPECT_TRUE(log.Log("late"));
  EXPECT_EQ(ReadAll(dir_ / "Logs" / "VF.log"), before);
}

TEST_F(VLogTest, AppendKeepsOldContentAndReplaceDropsIt) {
  {
    VLog log;
    log.Create("a.log", "Title A", false);
    log.Log("one");
    log.Close();
  }
  const std::string first = ReadAll(dir_ / "Logs" / "a.log");
  {
    VLog log;
    log.Create("a.log", "Title B", true);
    log.Log("two");
    log.Close();
  }
  const std::string appended = ReadAll(dir_ / "Logs" / "a.log");
  // The old bytes must be an exact prefix of the new file, so appending altered none of them.
  ASSERT_EQ(appended.compare(0, first.size(), first), 0);
  std::vector<std::string> lines = ReadLines(dir_ / "Logs" / "a.log");
  // Each session writes three header lines, one message and the closing line. Two sessions make
  // 10, and the second title sits at index 5.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[5], "Title B");
  int day, month, year;
  EXPECT_TRUE(ParseCreated(lines[6], &day, &month, &year)) << lines[6];
  EXPECT_EQ(LineText(lines[8]), "two");
  {
    VLog log;
    log.Create("a.log", "Title C", false);
    log.Close();
  }
  lines = ReadLines(dir_ / "Logs" / "a.log");
  // Replacing leaves just the new header's three lines and the closing line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Title C");
}

TEST_F(VLogTest, HeaderIsWrittenWithTheFirstLine) {
  VLog log;
  log.Create("h.log", "Header", false);
  // The file is read while the stream is still open, so the lines can be there only because Log
  // flushed them.
  log.Log("x");
  // The line flush also flushes the header ahead of it.
  std::vector<std::string> lines = ReadLines(dir_ / "Logs" / "h.log");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Header");
  log.Close();
}

TEST_F(VLogTest, LogPrintfFormatsAndCutsAt2047Characters) {
  VLog log;
  log.Create("p.log", "P", false);
  EXPECT_TRUE(LogPrintf(&log, "VFileImage::Init The file [%s] is zero length!", "a.txt"));
  // LogPrintf formats into 2048 bytes including the terminator. 3000 characters are therefore cut
  // to 2047, while the text of exactly 2047 below must survive whole.
  const std::string long_text(3000, 'x');
  EXPECT_TRUE(LogPrintf(&log, "%s", long_text.c_str()));
  const std::string exact(2047, 'y');
  LogPrintf(&log, "%s", exact.c_str());
  log.Close();
  std::vector<std::string> lines = ReadLines(dir_ / "Logs" / "p.log");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(LineText(lines[3]), "VFileImage::Init The file [a.txt] is zero length!");
  EXPECT_EQ(LineText(lines[4]), std::string(2047, 'x'));
  EXPECT_EQ(LineText(lines[5]), exact);
}

TEST_F(VLogTest, NumbersUseTheCLocaleWhateverTheProcessLocale) {
  const char* set = std::setlocale(LC_ALL, tgtest::DecimalCommaLocale());
  if (set == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  char probe[32];
  // Without this probe the test could pass under a locale that already writes a decimal point.
  std::snprintf(probe, sizeof(probe), "%f", 1.5);
  EXPECT_STREQ(probe, "1,500000");  // the locale is really active
  VLog log;
  log.Create("n.log", "N", false);
  LogPrintf(&log, "%d %f %.2f %g", 1234567, 100.0, -2.5, 0.125);
  log.Close();
  // Restored before the assertions, because a failing ASSERT returns at once and would leave the
  // comma locale to later tests.
  std::setlocale(LC_ALL, "C");
  std::vector<std::string> lines = ReadLines(dir_ / "Logs" / "n.log");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(LineText(lines[3]), "1234567 100.000000 -2.50 0.125");
}

TEST_F(VLogTest, SetLogDirDropsOneTrailingBackslashAndCreatesTheFolder) {
  const std::string target = (dir_ / "custom").string();
  SetLogDir((target + "\\").c_str());
  EXPECT_EQ(std::string(GetLogDir()), target);
  EXPECT_TRUE(fs::is_directory(target));
  VLog log;
  log.Create("c.log", "C", false);
  log.Log("here");
  log.Close();
  // The log path is joined with a backslash, so this also shows that the open call takes it as a
  // separator.
  EXPECT_TRUE(fs::exists(fs::path(target) / "c.log"));
  EXPECT_FALSE(fs::exists(dir_ / "Logs"));

  // Relative directories are taken from the current directory.
  SetLogDir("rel\\");
  EXPECT_STREQ(GetLogDir(), "rel");
  EXPECT_TRUE(fs::is_directory(dir_ / "rel"));

  // Only one backslash goes; an empty text stays empty.
  SetLogDir("two\\\\");
  // The C++ literal above holds two backslashes and this one holds one.
  EXPECT_STREQ(GetLogDir(), "two\\");
}

TEST_F(VLogTest, SetLogDirKeeps259Characters) {
  const std::string long_dir(300, 'd');
  SetLogDir(long_dir.c_str());
  // The text is stored before the directory is created, and the outcome of creation is ignored.
  // The stored name is thus checked whether or not such a long folder can exist.
  EXPECT_EQ(std::string(GetLogDir()), std::string(259, 'd'));
}

TEST_F(VLogTest, NestedMissingDirectoryIsNotCreatedAndLogStaysSilent) {
  const std::string nested = (dir_ / "a" / "b").string();
  // Creation covers one level, and the parent "a" is missing too, so neither folder appears.
  SetLogDir(nested.c_str());
  EXPECT_FALSE(fs::exists(dir_ / "a"));
  VLog log;
  EXPECT_TRUE(log.Create("s.log", "S", false));
  // IsOpen is what reveals the failure, as the other calls still return true.
  EXPECT_FALSE(log.IsOpen());
  EXPECT_TRUE(log.Log("nothing"));
  EXPECT_TRUE(LogPrintf(&log, "%d", 1));
  EXPECT_TRUE(log.Close());
  EXPECT_FALSE(fs::exists(dir_ / "a"));
}

TEST_F(VLogTest, LogDirectoryThatIsAFileMakesLogsSilent) {
  // The temporary stream closes at the end of the statement, so the file exists before Create. Its
  // name then counts as accessible, no directory is made, and opening a path beneath it fails.
  std::ofstream(dir_ / "Logs") << "not a folder";
  VLog log;
  EXPECT_TRUE(log.Create("f.log", "F", false));
  EXPECT_FALSE(log.IsOpen());
  EXPECT_TRUE(log.Close());
}

}  // namespace
