// Runs the built tollgrove-dump binary on small region files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/pack/file_package.h"
#include "sdk/testing/program.h"
#include "sdk/testing/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Outcome of one run of the binary. The tests compare out and err with exact text, so the two
// streams are kept apart: a reason printed on the wrong one fails.
struct DumpRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the binary with args as they are (no shell), in cwd when given, with
// input as its standard input.
DumpRun RunDump(const std::vector<std::string>& args, const std::string& cwd = "",
                const std::string& input = "") {
  tgtest::ProgramOptions options;
  options.working_dir = cwd;
  options.input = input;
  const tgtest::ProgramResult r = tgtest::RunProgram(TOLLGROVE_DUMP_BINARY, args, options);
  // The tests expect a status of 0, 1 or 2, so -1 for a program that did not start can't pass for
  // a real exit code.
  return DumpRun{r.started ? r.exit_code : -1, r.out, r.err};
}

// Encodes lines as the bytes of a region file: byte-order mark, then UTF-16 with the low byte
// first, lines joined by CR LF. An empty list gives the mark alone.
std::string RegionFile(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The break goes between lines and not after the last, so the file ends exactly where the last
    // string ends. The tests that cut a file inside a region depend on this.
    if (i > 0) text += u"\r\n";
    text += lines[i];
  }
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    // Low byte first, to agree with the FF FE mark: U+5317 is written as 17 53. A character beyond
    // U+FFFF is already two units in the string, and each is written the same way.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

const std::vector<std::u16string> kWorkedExample = {
    u"version 7", u"3", u"(North Gate)", u"12 4 1 5 0 2 30 1 1 0 1", u"100.0 20.5 -40.0", u"0 0 0",
    u"200 0 0", u"200 0 200", u"0 0 200", u"(Old Well) 50 10 60", u"gate_theme.mp3",
    u"day_a.mp3, day_b.mp3", u"gate_night.mp3", u"(South_Field)", u"13 3 0 1 0 0 0 0 1 0 0", u"0 0 0",
    u"0 0 0", u"10 0 0", u"10 0 10", u"field.mp3", u"field_night.mp3"};

// The exact bytes expected for kWorkedExample under --json, line breaks included. The counts in
// the file show up as array lengths rather than fields, 100.0 is printed as 100, and the two music
// paths gain a "music\" prefix that the names in musicList don't get. Several tests compare
// against this string, so it must change together with kWorkedExample.
const char kWorkedExampleJson[] =
    "{\"complete\":true,\"version\":7,\"fileValue\":3,\"regions\":[\n"
    "{\"name\":\"North Gate\",\"number\":12,\"priority\":5,\"targetInstance\":0,\"musicInterval\":30,"
    "\"loopType\":1,\"instance\":1,\"domain\":0,\"pkProtect\":true,\"respawn\":[100,20.5,-40],"
    "\"points\":[[0,0,0],[200,0,0],[200,0,200],[0,0,200]],"
    "\"marks\":[{\"name\":\"Old Well\",\"pos\":[50,10,60]}],"
    "\"musicPath\":\"music\\\\gate_theme.mp3\",\"musicPath2\":\"music\\\\gate_night.mp3\","
    "\"musicList\":[\"day_a.mp3\",\"day_b.mp3\"]},\n"
    "{\"name\":\"South_Field\",\"number\":13,\"priority\":1,\"targetInstance\":0,\"musicInterval\":0,"
    "\"loopType\":0,\"instance\":1,\"domain\":0,\"pkProtect\":false,\"respawn\":[0,0,0],"
    "\"points\":[[0,0,0],[10,0,0],[10,0,10]],\"marks\":[],"
    "\"musicPath\":\"music\\\\field.mp3\",\"musicPath2\":\"music\\\\field_night.mp3\","
    "\"musicList\":[]}]}\n";

// Gives each test a folder of its own, since googletest builds a new fixture object per test. File
// names such as cut.clt can therefore be used again in another test.
class DumpTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    // A fatal failure here keeps the test body from running. With an empty dir_, Write would build
    // paths such as "/precinct.clt" at the root of the file system.
    ASSERT_FALSE(dir_.empty());
  }
  // A folder that can't be removed fails the test instead of being left behind unnoticed.
  void TearDown() override { EXPECT_TRUE(temp_.Remove()); }
  // Writes name in the folder; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't be used in
    // a function that returns a string.
    EXPECT_TRUE(tgtest::WriteFileText(path, bytes));
    return path;
  }
  tgtest::TempDir temp_{"dump_"};
  std::string dir_;
};

// The program answers a usage error with 2 before it loads anything, which keeps it apart from the
// 1 given for a file that can't be read.
TEST_F(DumpTest, UsageErrors) {
  std::string file = Write("precinct.clt", RegionFile(kWorkedExample));
  EXPECT_EQ(2, RunDump({}).status);
  EXPECT_EQ(2, RunDump({"--json"}).status);
  // Two operands are accepted when the first names a package. A .clt file there makes the second
  // operand an error.
  EXPECT_EQ(2, RunDump({file, file}).status);
  EXPECT_EQ(2, RunDump({"--frobnicate", file}).status);
  DumpRun help = RunDump({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.out.find("Usage: tollgrove-dump FILE [--json]"));
  EXPECT_NE(std::string::npos, help.out.find("--json"));
}

TEST_F(DumpTest, WorkedExampleAsJson) {
  // Here the option follows the file: the program sorts options from operands as it walks the
  // arguments, so both orders must give the same bytes.
  DumpRun run = RunDump({Write("precinct.clt", RegionFile(kWorkedExample)), "--json"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kWorkedExampleJson, run.out);
  // The option may come first.
  EXPECT_EQ(kWorkedExampleJson, RunDump({"--json", Write("b.clt", RegionFile(kWorkedExample))}).out);
}

TEST_F(DumpTest, RelativePathIsTakenFromCurrentDirectory) {
  Write("precinct.clt", RegionFile(kWorkedExample));
  // The child runs with dir_ as its current directory and gets the bare name, so it can find the
  // file only by resolving the name from there.
  DumpRun run = RunDump({"--json", "precinct.clt"}, dir_);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kWorkedExampleJson, run.out);
}

// Ties the example in the examples folder to kWorkedExample through the program's output: if one
// of them changes in a way the JSON shows, this test fails until the other follows.
TEST_F(DumpTest, ShippedExampleIsTheWorkedExample) {
  std::string path = std::string(TOLLGROVE_EXAMPLES_DIR) + "/precinct.clt";
  // The example is generated, so a build tree without it skips the test instead of failing.
  if (!std::ifstream(path).good()) GTEST_SKIP() << "examples/precinct.clt not generated";
  DumpRun run = RunDump({"--json", path});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kWorkedExampleJson, run.out);
}

TEST_F(DumpTest, WorkedExampleAsText) {
  DumpRun run = RunDump({Write("precinct.clt", RegionFile(kWorkedExample))});
  EXPECT_EQ(0, run.status);
  // Fragments rather than the whole text, so lines not listed may change freely. The spaces are
  // part of each fragment, which pins the column where values start and the indent of nested
  // lists.
  const char* expected[] = {
      "Complete: yes\n",          "File value: 3\n",           "Regions: 2\n",
      "Region 0: North Gate\n",   "  Number:          12\n",   "  PK protection:   on\n",
      "  Respawn:         100 20.5 -40\n",                        "  Points (4):\n    0 0 0\n    200 0 0\n",
      "  Marks (1):\n    Old Well: 50 10 60\n",                   "  Music path:      music\\gate_theme.mp3\n",
      "  Music list (2):\n    day_a.mp3\n    day_b.mp3\n",      "Region 1: South_Field\n",
      "  PK protection:   off\n", "  Music path 2:    music\\field_night.mp3\n",
  };
  for (const char* e : expected) EXPECT_NE(std::string::npos, run.out.find(e)) << e << "\n" << run.out;
}

TEST_F(DumpTest, IncompleteFileStillPrints) {
  // The second region announces 3 music list names in its sixth number, but the text stops after
  // its first music path. The first region is whole, with 1 list name (y.mp3) between its two
  // paths.
  std::string file = Write("cut.clt", RegionFile({u"version 7", u"9", u"Whole 1 0 0 0 0 1 0 0 0 0 0",
                                                   u"0 0 0", u"x.mp3", u"y.mp3", u"z.mp3",
                                                   u"Cut 2 0 0 0 0 3 0 0 0 0 0", u"0 0 0", u"p.mp3"}));
  DumpRun run = RunDump({file, "--json"});
  EXPECT_EQ(1, run.status);
  // Position 0 is required, so the document must open with complete set to false and go straight
  // on to the whole region.
  EXPECT_EQ(0u, run.out.find("{\"complete\":false,\"version\":7,\"fileValue\":9,\"regions\":[\n{\"name\":\"Whole\""))
      << run.out;
  // A region that was only partly read is left out of the output, not printed with gaps.
  EXPECT_EQ(std::string::npos, run.out.find("\"Cut\""));
  DumpRun text = RunDump({file});
  EXPECT_EQ(1, text.status);
  EXPECT_NE(std::string::npos, text.out.find("Region 0: Whole\n"));

  // Even a file that can't be opened yields a well-formed JSON document. It has no version key,
  // since no version was ever read.
  DumpRun missing = RunDump({"--json", dir_ + "/none.clt"});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("{\"complete\":false,\"fileValue\":0,\"regions\":[]}\n", missing.out);
}

// A file whose text ends inside a region reads as incomplete in every form:
// exit 1, the reason on standard error, and under --check a finding for the
// region where it ended. Cutting the worked example inside its second
// region's name, after it, and inside its points; the whole example is 0.
TEST_F(DumpTest, TextEndingInsideARegionIsIncomplete) {
  struct Case {
    size_t lines;          // of the worked example, kept whole
    std::u16string tail;   // then this much more
    const char* reason;
    const char* finding;
  };
  // The cuts are counted in lines of the worked example. 13 lines end with North Gate, so "(So"
  // begins the second region's name. 14 lines end with the full name, before the numbers. 17 lines
  // take in the first of three points, and "10 0" leaves the second one short of a coordinate.
  // Regions are counted from 0, hence region 1.
  const Case cases[] = {
      {13, u"\r\n(So", "the text ends inside region 1 (at its number)",
       "region 1 \"So\": text-ends-early\n"},
      {14, u"", "the text ends inside region 1 (at its number)",
       "region 1 \"South_Field\": text-ends-early\n"},
      {17, u"\r\n10 0", "the text ends inside region 1 (at its points)",
       "region 1 \"South_Field\": text-ends-early\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // The count must lie between 1 and 21, the length of the worked example: more would run past
    // its end, and 0 would leave no last line for the tail to be added to.
    std::vector<std::u16string> lines(kWorkedExample.begin(), kWorkedExample.begin() + c.lines);
    lines.back() += c.tail;
    const std::string file = Write("cut.clt", RegionFile(lines));
    const std::string shown = "tollgrove-dump: " + file + ": " + c.reason + "\n";
    DumpRun text = RunDump({file});
    EXPECT_EQ(1, text.status);
    // Compared whole, so the reason must be the one thing on standard error.
    EXPECT_EQ(shown, text.err);
    EXPECT_NE(std::string::npos, text.out.find("Complete: no")) << text.out;
    DumpRun json = RunDump({"--json", file});
    EXPECT_EQ(1, json.status);
    EXPECT_EQ(0u, json.out.find("{\"complete\":false,")) << json.out;
    DumpRun check = RunDump({"--check", file});
    EXPECT_EQ(1, check.status);
    EXPECT_EQ(shown, check.err);
    // The cut file also has findings from the ordinary rules, so the report is searched for this
    // one. The program adds it after those rules have run, which is why it comes last.
    const size_t at = check.out.find(c.finding);
    EXPECT_NE(std::string::npos, at) << check.out;
    // The last finding: only the summary follows it.
    EXPECT_EQ(at + std::strlen(c.finding), check.out.find("summary: ", at)) << "listed last: " << check.out;
    DumpRun check_json = RunDump({"--check", "--json", file});
    EXPECT_NE(std::string::npos, check_json.out.find("\"problem\":\"text-ends-early\",\"other\":null}"))
        << check_json.out;
  }
  // The worked example's respawn lies outside North Gate, and North Gate
  // covers South_Field: the rules of meaning say so; the file is whole.
  DumpRun whole = RunDump({"--check", "--skip", "respawn-outside,hidden-region",
                           Write("whole.clt", RegionFile(kWorkedExample))});
  EXPECT_EQ(0, whole.status) << whole.out << whole.err;
  EXPECT_EQ("", whole.err);
}

TEST_F(DumpTest, EscapingAndUnicode) {
  // The name holds a quote, a backslash, a tab and the control character 1, each of which JSON
  // must escape. The numbers announce no points, 1 mark and 1 music list name.
  std::string file = Write("names.clt", RegionFile({u"version 7", u"0", u"(a\"b\\c\td\x01)",
                                                    u"1 0 1 0 0 1 0 0 0 0 0", u"0 0 0", u"北门 1 2 3",
                                                    u"主题.mp3", u"夜曲.mp3", u"\U0001F600"}));
  DumpRun run = RunDump({file, "--json"});
  EXPECT_EQ(0, run.status);
  EXPECT_NE(std::string::npos, run.out.find("\"name\":\"a\\\"b\\\\c\\td\\u0001\"")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\"marks\":[{\"name\":\"北门\",\"pos\":[1,2,3]}]"));
  EXPECT_NE(std::string::npos, run.out.find("\"musicPath\":\"music\\\\主题.mp3\""));
  EXPECT_NE(std::string::npos, run.out.find("\"musicList\":[\"夜曲.mp3\"]"));
  // Code page 936 has no emoji: the narrow music path holds "?".
  EXPECT_NE(std::string::npos, run.out.find("\"musicPath2\":\"music\\\\?")) << run.out;
}

TEST_F(DumpTest, FloatsReadBackExactly) {
  // Values at the edges of a 32-bit float: 16777217 is 2^24 + 1, which a float can't hold and
  // rounds to 16777216. 1e999 overflows to infinity, 3.4028235e38 is the largest finite value, and
  // 1e-45 becomes the smallest one above zero.
  std::string file = Write("floats.clt", RegionFile({u"version 7", u"0", u"F 1 2 0 0 0 0 0 0 0 0 0",
                                                     u"0.1 16777217 1e999", u"3.4028235e38 -0.5 1e-45",
                                                     u"-1e999 123456.789 7", u"a", u"b"}));
  DumpRun run = RunDump({file, "--json"});
  EXPECT_EQ(0, run.status);
  EXPECT_NE(std::string::npos, run.out.find("\"respawn\":[0.1,16777216,\"Infinity\"]")) << run.out;
  size_t at = run.out.find("\"points\":[[");
  ASSERT_NE(std::string::npos, at);
  // Every printed number reads back to the float it came from.
  const float expected[] = {3.4028235e38f, -0.5f, 1e-45f, -INFINITY, 123456.789f, 7.0f};
  // 11 is the length of the searched text "points":[[ with its quotes, so p starts on the first
  // digit of the first point.
  const char* p = run.out.c_str() + at + 11;
  for (float e : expected) {
    char* end = nullptr;
    // Infinities are the strings "Infinity" and "-Infinity".
    const bool quoted = *p == '"';
    // strtof reads the word Infinity, with or without a minus sign, once the opening quote is
    // stepped over. The closing quote is then skipped by hand.
    float f = std::strtof(p + (quoted ? 1 : 0), &end);
    if (quoted && end != nullptr && *end == '"') ++end;
    // If nothing could be parsed, end equals p, and the test stops here instead of comparing a
    // meaningless value.
    ASSERT_NE(p, end);
    EXPECT_EQ(e, f);
    p = end;
    while (*p == ',' || *p == '[' || *p == ']') ++p;
  }
}

}  // namespace

namespace {

using FullRun = DumpRun;

// Runs the binary in dir with args, standard input holding input.
FullRun RunDumpFull(const std::string& dir, const std::vector<std::string>& args,
                    const std::string& input = "") {
  return RunDump(args, dir, input);
}

// Adds nothing to DumpTest; it gives the tests on messages and exit codes a suite name of their
// own, which can be filtered on.
class DumpErrorTest : public DumpTest {};

TEST_F(DumpErrorTest, EveryFailureNamesTheFileAndTheReason) {
  Write("ok.clt", RegionFile(kWorkedExample));
  Write("empty.clt", "");
  // Written as plain bytes and not through RegionFile, so the text has no byte-order mark.
  Write("nobom.clt", "version 7\r\n3\r\n");
  Write("v8.clt", RegionFile({u"version 8", u"3"}));
  Write("noversion.clt", RegionFile({u"edition 7"}));
  // The length is given because the bytes include a zero, at which a string built from the bare
  // literal would end after 3 bytes.
  Write("random.clt", std::string("\x13\x9a\xff\x00\x41\xfe\x22\x07", 8));
  Write("cut.clt", RegionFile({u"version 7", u"9", u"Whole 1 0 0 0 0 1 0 0 0 0 0", u"0 0 0",
                               u"x.mp3", u"y.mp3", u"z.mp3", u"Cut 2 0 0 0 0 3 0 0 0 0 0",
                               u"0 0 0", u"p.mp3"}));
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/folder.clt"));
  struct Case {
    const char* name;
    const char* reason;
  };
  // Reasons are matched to the letter. For cut.clt, "region 1" is an index from 0 while "1 regions
  // read" is a count, so both numbers refer to the same stop after the first region.
  const Case cases[] = {
      {"none.clt", "No such file or directory"},
      {"folder.clt", "is a folder, not a region file"},
      {"empty.clt", "empty file"},
      {"nobom.clt", "no UTF-16 byte-order mark"},
      {"random.clt", "no UTF-16 byte-order mark"},
      {"noversion.clt", "no version line"},
      {"v8.clt", "unsupported version 8 (at most 7)"},
      {"cut.clt", "region 1 could not be read, 1 regions read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* form : {"", "--json", "--check"}) {
      std::vector<std::string> args;
      // The empty form stands for no option at all. Passed on as an argument, an empty string
      // would be taken as an operand and turn the run into a usage error.
      if (*form != '\0') args.push_back(form);
      args.push_back(dir_ + "/" + c.name);
      FullRun run = RunDumpFull(dir_, args);
      EXPECT_EQ(1, run.status);
      // The same line is expected in all three forms, so the choice of output format must not
      // alter or repeat the reason.
      EXPECT_EQ("tollgrove-dump: " + dir_ + "/" + c.name + ": " + c.reason + "\n", run.err);
    }
  }
  FullRun ok = RunDumpFull(dir_, {dir_ + "/ok.clt"});
  EXPECT_EQ(0, ok.status);
  EXPECT_EQ("", ok.err);
  // The leading line break makes Version start a line of its own, after the line that names the
  // file.
  EXPECT_NE(std::string::npos, ok.out.find("\nVersion: 7\nComplete: yes\n")) << ok.out;
}

TEST_F(DumpErrorTest, StandardInputVersionAndUsage) {
  const std::string file = dir_ + "/precinct.clt";
  Write("precinct.clt", RegionFile(kWorkedExample));
  const std::string bytes = RegionFile(kWorkedExample);
  FullRun in = RunDumpFull(dir_, {"--json", "-"}, bytes);
  EXPECT_EQ(0, in.status);
  EXPECT_EQ(kWorkedExampleJson, in.out);
  FullRun text = RunDumpFull(dir_, {"-"}, bytes);
  // With no file name to show, the text output and the error messages both use "(standard input)"
  // in its place.
  EXPECT_EQ(0u, text.out.find("File: (standard input)\nVersion: 7\n")) << text.out;
  FullRun empty = RunDumpFull(dir_, {"-"}, "");
  EXPECT_EQ(1, empty.status);
  EXPECT_EQ("tollgrove-dump: (standard input): empty file\n", empty.err);

  FullRun version = RunDumpFull(dir_, {"--version"});
  EXPECT_EQ(0, version.status);
  // Only the beginning is compared, since what follows is set by the build.
  EXPECT_EQ(0u, version.out.find("tollgrove-dump (Tollgrove) ")) << version.out;

  struct Usage {
    std::vector<std::string> args;
    // A part of the message that must appear on standard error, so that the user learns which
    // argument was refused.
    const char* names;
  };
  const Usage usages[] = {
      {{"--frobnicate", file}, "'--frobnicate'"},
      {{file, file}, "which is not a .pck package"},
      {{"--geojson", "--svg", file}, "--geojson and --svg"},
      {{"--json", "--svg", file}, "--json and --svg"},
      {{"--check", "--geojson", file}, "--check and --geojson"},
      {{}, "no FILE given"},
  };
  for (const Usage& u : usages) {
    SCOPED_TRACE(u.names);
    FullRun run = RunDumpFull(dir_, u.args);
    EXPECT_EQ(2, run.status);
    EXPECT_NE(std::string::npos, run.err.find(u.names)) << run.err;
    // Usage errors are found before any output begins, so a script reading standard output gets
    // nothing rather than half a document.
    EXPECT_EQ("", run.out);
  }
  // "--" ends the options: a file named like an option is read.
  Write("--json", RegionFile(kWorkedExample));
  FullRun dashed = RunDumpFull(dir_, {"--json", "--", dir_ + "/--json"});
  EXPECT_EQ(0, dashed.status);
  EXPECT_EQ(kWorkedExampleJson, dashed.out);
}

TEST_F(DumpErrorTest, WriteErrorIsExitOneWithAMessage) {
  Write("precinct.clt", RegionFile(kWorkedExample));
  // On Linux, writes to /dev/full fail as if the disk were full. Systems without it skip the rest
  // of the test, the pipe part included.
  if (!std::ifstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full";
  tgtest::ProgramOptions to_full;
  to_full.output_path = "/dev/full";
  const tgtest::ProgramResult full =
      tgtest::RunProgram(TOLLGROVE_DUMP_BINARY, {dir_ + "/precinct.clt"}, to_full);
  ASSERT_TRUE(full.started);
  EXPECT_EQ(1, full.exit_code);
  // The program must end by itself with 1; being killed by a signal would not count as reporting
  // the error.
  EXPECT_EQ(0, full.signal);
  // Takes the first line, or the whole text if there is no line break.
  std::string line = full.err.substr(0, full.err.find('\n'));
  EXPECT_EQ("tollgrove-dump: write error: No space left on device", line);

#ifndef _WIN32
  // A reader that stops early: the dump reports it instead of dying silently.
  // POSIX by nature (a pipe whose reader goes, SIGPIPE), so a pipe of our own.
  std::vector<std::u16string> big = {u"version 7", u"0"};
  // 20000 regions give more than 2 MB of JSON, far beyond what a pipe buffers by default on Linux.
  // The program is therefore still writing when the reader goes; a small file would fit in the
  // buffer and finish without an error.
  for (int i = 0; i < 20000; ++i) {
    big.insert(big.end(), {u"R 1 1 0 0 0 0 0 0 0 0 0", u"0 0 0", u"1 2 3", u"a", u"b"});
  }
  const std::string big_path = Write("big.clt", RegionFile(big));
  const std::string err2_path = dir_ + "/err2.txt";
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Standard output is the pipe under test, so the message is caught in a file that the parent
    // reads after the child has ended.
    const int err2 = open(err2_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // After fork the child leaves with _exit, which runs no exit handlers and doesn't flush stdio
    // buffers copied from the test process. 127 can't be mistaken for the expected 1.
    if (err2 < 0 || dup2(fds[1], 1) < 0 || dup2(err2, 2) < 0) _exit(127);
    // The child's copy of the read end must go too. If it stayed open the pipe would still have a
    // reader, and the program would block on a full pipe instead of getting the write error.
    close(fds[0]);
    close(fds[1]);
    execl(TOLLGROVE_DUMP_BINARY, TOLLGROVE_DUMP_BINARY, "--json", big_path.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails, since on success it doesn't return.
    _exit(127);
  }
  // As long as the parent holds a write end, the read below would never see the end of the data,
  // and a child that died early would hang the test.
  close(fds[1]);
  char head[10];
  size_t got = 0;
  // One read may return fewer bytes than asked for, so the loop goes on until 10 have come. Having
  // them proves that the program had begun to write before the pipe is closed.
  while (got < sizeof(head)) {
    const ssize_t n = read(fds[0], head + got, sizeof(head) - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(sizeof(head), got);
  close(fds[0]);  // the reader goes before the dump is done
  int piped_status = 0;
  ASSERT_EQ(child, waitpid(child, &piped_status, 0));
  // Death by SIGPIPE would fail here. The program ignores that signal, so the failed write comes
  // back to it as an error it can report.
  ASSERT_TRUE(WIFEXITED(piped_status));
  EXPECT_EQ(1, WEXITSTATUS(piped_status));
  const std::string err2 = tgtest::ReadFileText(err2_path);
  line = err2.substr(0, err2.find('\n'));
  EXPECT_EQ("tollgrove-dump: write error: Broken pipe", line);
#endif
}

}  // namespace

namespace {

TEST_F(DumpErrorTest, EntryOfAPackageIsReadInPlace) {
  const std::string package = dir_ + "/maps.pck";
  {
    // The package is closed and its object destroyed at the end of this block, before the program
    // opens the same file.
    VFilePackage p;
    ASSERT_TRUE(p.Open(package.c_str(), "", 1, true));
    std::string bytes = RegionFile(kWorkedExample);
    ASSERT_TRUE(p.AppendFile("maps\\world\\precinct.clt", reinterpret_cast<uint8_t*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()), true));
    std::string other = "not a region file";
    ASSERT_TRUE(p.AppendFile("readme.txt", reinterpret_cast<uint8_t*>(other.data()),
                             static_cast<uint32_t>(other.size()), false));
    ASSERT_TRUE(p.Close());
  }
  // The entry was stored as maps\world\precinct.clt. Asking for it with other letter case and with
  // forward slashes must still find it.
  FullRun run = RunDumpFull(dir_, {"--json", package, "MAPS/World/precinct.clt"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(kWorkedExampleJson, run.out);

  FullRun missing = RunDumpFull(dir_, {package, "maps/none.clt"});
  EXPECT_EQ(1, missing.status);
  // Messages about an entry name the package first and then the entry, spelled as it was typed.
  EXPECT_EQ("tollgrove-dump: " + package + ": maps/none.clt: no such entry in the package\n",
            missing.err);
  // This entry exists but isn't region text, so the reason is the one a loose file without the
  // mark would get.
  FullRun text = RunDumpFull(dir_, {package, "readme.txt"});
  EXPECT_EQ("tollgrove-dump: " + package + ": readme.txt: no UTF-16 byte-order mark\n", text.err);

  // The package alone: a usage error that lists its region files.
  FullRun alone = RunDumpFull(dir_, {package});
  // Status 2, not 1: the package can be opened, but the command line doesn't say which entry to
  // read.
  EXPECT_EQ(2, alone.status);
  EXPECT_NE(std::string::npos, alone.err.find("its region files: maps\\world\\precinct.clt"))
      << alone.err;
}

}  // namespace
