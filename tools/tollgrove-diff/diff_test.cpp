// Runs the built tollgrove-diff on small region files: exit statuses as diff
// and cmp give them, every refusal one line naming the input and the reason,
// the inputs a user names (a file, standard input, a package entry) and
// git's external-diff calling form.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sdk/pack/file_package.h"
#include "sdk/testing/program.h"
#include "sdk/testing/temp_dir.h"

namespace {

// Starts the built tollgrove-diff with small inputs and compares its exit status, output and error
// text with what is expected. RegionFile turns lines of text into the bytes of a region file, and
// the fixture writes two such files that differ only in the first region's priority. The tests
// pass these, or altered copies made from Example by line index, to RunDiff. Inserting or removing
// a line in Example therefore shifts what the altered copies change.
struct DiffRun {
  int status;
  std::string out;
  std::string err;
};

DiffRun RunDiff(const std::vector<std::string>& args, const std::string& input = "") {
  tgtest::ProgramOptions options;
  options.input = input;
  const tgtest::ProgramResult r = tgtest::RunProgram(TOLLGROVE_DIFF_BINARY, args, options);
  // A program that did not start gives -1, which no test expects, so it shows up as a wrong
  // status.
  return DiffRun{r.started ? r.exit_code : -1, r.out, r.err};
}

std::string RegionFile(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (const std::u16string& line : lines) text += line + u"\r\n";
  // The byte-order mark for little-endian UTF-16. The loop then writes the low byte of each unit
  // first whatever the host's byte order: 'v' (0x0076) becomes 76 00.
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// The worked example, with the first region's priority given.
std::vector<std::u16string> Example(const std::u16string& priority = u"5") {
  return {u"version 7", u"3", u"(North Gate)", u"12 4 1 " + priority + u" 0 2 30 1 1 0 1",
          u"100.0 20.5 -40.0", u"0 0 0", u"200 0 0", u"200 0 200", u"0 0 200",
          u"(Old Well) 50 10 60", u"gate_theme.mp3", u"day_a.mp3, day_b.mp3", u"gate_night.mp3",
          u"(South_Field)", u"13 3 0 1 0 0 0 0 1 0 0", u"0 0 0", u"0 0 0", u"10 0 0", u"10 0 10",
          u"field.mp3", u"field_night.mp3"};
}

class DiffToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    a_ = Write("a.clt", RegionFile(Example()));
    b_ = Write("b.clt", RegionFile(Example(u"6")));
  }
  // The file is closed when the statement ends, so the returned path can go straight to RunDiff.
  // An existing file of that name is replaced.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(tgtest::FsPath(path), std::ios::binary) << bytes;
    return path;
  }

  tgtest::TempDir temp_;
  std::string dir_, a_, b_;
};

// The one changed field of the one changed region, as text.
const char kPriorityChange[] =
    "@@ -0 +0 @@ region \"North Gate\" (number 12)\n"
    "-  Priority:        5\n"
    "+  Priority:        6\n";

TEST_F(DiffToolTest, ExitStatusAsDiffGivesIt) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{a_, a_}, 0, ""},
      {{a_, b_}, 1, "--- " + a_ + "\n+++ " + b_ + "\n" + kPriorityChange},
      {{"-q", a_, b_}, 1, "Files " + a_ + " and " + b_ + " differ\n"},
      {{"--brief", a_, a_}, 0, ""},
  };
  for (const Case& c : cases) {
    const DiffRun run = RunDiff(c.args);
    EXPECT_EQ(c.status, run.status) << c.args[0];
    EXPECT_EQ(c.out, run.out);
    // Differing files are a result and not trouble, so standard error stays empty for status 1 as
    // well.
    EXPECT_EQ("", run.err);
  }
  const DiffRun json = RunDiff({"--json", a_, b_});
  EXPECT_EQ(1, json.status);
  EXPECT_NE(std::string::npos,
            json.out.find("\"fields\":{\"priority\":{\"old\":5,\"new\":6}}"))
      << json.out;
}

TEST_F(DiffToolTest, EveryRefusalIsOneLineWithExitTwo) {
  std::vector<std::u16string> cut = Example();
  cut.resize(11);  // the first region ends inside its music names
  const std::string cut_path = Write("cut.clt", RegionFile(cut));
  std::vector<std::u16string> short_text = Example();
  short_text.resize(17);  // the text ends inside region 1's points
  const std::string short_path = Write("short.clt", RegionFile(short_text));
  const std::string plain = Write("plain.txt", "version 7\n");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{a_, dir_ + "/none.clt"}, dir_ + "/none.clt: No such file or directory"},
      {{plain, a_}, plain + ": no UTF-16 byte-order mark"},
      {{a_, dir_}, dir_ + ": is a folder, not a region file"},
      {{cut_path, a_}, cut_path + ": region 0 could not be read, 0 regions read"},
      {{a_, short_path}, short_path + ": the text ends inside region 1 (at its points)"},
      {{"-", a_}, "(standard input): empty file"},
  };
  for (const Case& c : cases) {
    // The empty string stands for the plain text form. Both inputs are loaded before any output is
    // written, so standard output must stay empty in all three forms, JSON included.
    for (const char* form : {"", "-q", "--json"}) {
      std::vector<std::string> args = c.args;
      if (*form != '\0') args.insert(args.begin(), form);
      const DiffRun run = RunDiff(args);
      EXPECT_EQ(2, run.status) << c.line;
      EXPECT_EQ("tollgrove-diff: " + c.line + "\n", run.err);
      EXPECT_EQ("", run.out);
    }
  }
  // Usage errors: one line too, naming what is wrong.
  const std::vector<std::vector<std::string>> usages = {
      {"--frobnicate", a_, b_}, {a_},          {a_, b_, a_},       {"-", "-"},
      {"--epsilon", "-1", a_, b_}, {"--epsilon"}, {"--json", "--svg", a_, b_},
      {dir_ + "/maps.pck"},
  };
  // In the list above, "-1" is taken as the value of --epsilon and refused for being negative, not
  // read as an option. The two hyphens are refused because standard input can serve only one side.
  for (const std::vector<std::string>& args : usages) {
    const DiffRun run = RunDiff(args);
    EXPECT_EQ(2, run.status) << args[0];
    EXPECT_EQ(0u, run.err.find("tollgrove-diff: ")) << run.err;
    // The first newline must be the last character, which means exactly one line. Empty text would
    // pass here, as its size minus one wraps round to npos, but the check before this one rejects
    // it.
    EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
    EXPECT_EQ("", run.out);
  }
}

TEST_F(DiffToolTest, EpsilonHidesSmallMoves) {
  std::vector<std::u16string> moved = Example();
  moved[6] = u"200.25 0 0";  // a boundary point a quarter unit away
  const std::string path = Write("moved.clt", RegionFile(moved));
  const DiffRun exact = RunDiff({a_, path});
  EXPECT_EQ(1, exact.status);
  EXPECT_NE(std::string::npos, exact.out.find("-    1: 200 0 0\n+    1: 200.25 0 0\n")) << exact.out;
  // The move of 0.25 lies within 0.5 but not within 0.1. The two calls also cover both spellings
  // of the option, with the value as a separate argument and after an equals sign.
  EXPECT_EQ(0, RunDiff({"--epsilon", "0.5", a_, path}).status);
  EXPECT_EQ(1, RunDiff({"--epsilon=0.1", a_, path}).status);
}

TEST_F(DiffToolTest, StandardInputAndPackageEntry) {
  const DiffRun in = RunDiff({a_, "-"}, RegionFile(Example(u"6")));
  EXPECT_EQ(1, in.status);
  EXPECT_EQ("--- " + a_ + "\n+++ (standard input)\n" + kPriorityChange, in.out);

  const std::string package = dir_ + "/maps.pck";
  {
    // The block ends the package object's life before the tool opens the file.
    VFilePackage p;
    ASSERT_TRUE(p.Open(package.c_str(), "", 1, true));
    std::string bytes = RegionFile(Example(u"6"));
    ASSERT_TRUE(p.AppendFile("maps\\precinct.clt", reinterpret_cast<uint8_t*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()), true));
    ASSERT_TRUE(p.Close());
  }
  // The entry was stored as maps\precinct.clt, so finding it depends on a lookup that ignores case
  // and the kind of slash. The heading repeats the name as it was typed.
  const DiffRun entry = RunDiff({a_, package, "MAPS/precinct.clt"});
  EXPECT_EQ(1, entry.status) << entry.err;
  EXPECT_EQ("--- " + a_ + "\n+++ " + package + ": MAPS/precinct.clt\n" + kPriorityChange, entry.out);
  // A package takes the operand after it as its entry, so four operands make two inputs here, and
  // three do in the next call.
  const DiffRun both = RunDiff({package, "maps/precinct.clt", package, "maps/precinct.clt"});
  EXPECT_EQ(0, both.status) << both.err;
  const DiffRun missing = RunDiff({package, "none.clt", a_});
  EXPECT_EQ(2, missing.status);
  EXPECT_EQ("tollgrove-diff: " + package + ": none.clt: no such entry in the package\n",
            missing.err);
}

TEST_F(DiffToolTest, GitExternalDiffForm) {
  // Git's form is recognised by the shape of its arguments: a hex name needs 40 or 64 lower-case
  // digits and a mode six octal digits. A shorter name here would turn the call into a usage error
  // for too many operands.
  const std::string hex_a(40, 'a');
  const std::string hex_b(40, 'b');
  // A changed file: shown by its path, and exit 0 for git, which stops at
  // any other status.
  const DiffRun changed = RunDiff({"maps/precinct.clt", a_, hex_a, "100644", b_, hex_b, "100644"});
  EXPECT_EQ(0, changed.status) << changed.err;
  EXPECT_EQ(std::string("--- a/maps/precinct.clt\n+++ b/maps/precinct.clt\n") + kPriorityChange,
            changed.out);
  // A new file: git gives /dev/null, "." and "." for the side it lacks.
  const DiffRun added = RunDiff({"p.clt", "/dev/null", ".", ".", a_, hex_a, "100644"});
  EXPECT_EQ(0, added.status) << added.err;
  EXPECT_NE(std::string::npos, added.out.find("@@ +0 @@ added region \"North Gate\" (number 12)\n"));
  EXPECT_NE(std::string::npos, added.out.find("@@ +1 @@ added region \"South_Field\" (number 13)\n"));
  // A rename: nine arguments, the new path shown on the new side.
  const DiffRun renamed = RunDiff({"old.clt", a_, hex_a, "100644", b_, hex_b, "100644", "new.clt",
                               "similarity index 90%\nrename from old.clt\nrename to new.clt\n"});
  EXPECT_EQ(0, renamed.status) << renamed.err;
  EXPECT_EQ(0u, renamed.out.find("--- a/old.clt\n+++ b/new.clt\n")) << renamed.out;
  // Trouble is still trouble, named by the path.
  const std::string plain = Write("plain.clt", "not UTF-16");
  // The unreadable file is on the new side, hence the "b/" in the message. Loading fails before
  // the point where git's form turns the status into 0, so 2 still comes through.
  const DiffRun bad = RunDiff({"p.clt", a_, hex_a, "100644", plain, hex_b, "100644"});
  EXPECT_EQ(2, bad.status);
  EXPECT_EQ("tollgrove-diff: b/p.clt: no UTF-16 byte-order mark\n", bad.err);
}

}  // namespace
