// Runs the built tollgrove-dump binary on small region files.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/pack/file_package.h"

namespace {

struct DumpRun {
  int status;
  std::string out;
};

DumpRun RunDump(const std::string& args, const std::string& cwd = "") {
  std::string cmd = std::string("'") + TOLLGROVE_DUMP_BINARY + "' " + args + " 2>/dev/null";
  if (!cwd.empty()) cmd = "cd '" + cwd + "' && " + cmd;
  DumpRun run{-1, ""};
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) run.out.append(buf, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string RegionFile(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += u"\r\n";
    text += lines[i];
  }
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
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

const char kWorkedExampleJson[] =
    "{\"complete\":true,\"fileValue\":3,\"regions\":[\n"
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

class DumpTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "dump_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return "'" + path + "'";
  }
  std::string dir_;
};

TEST_F(DumpTest, UsageErrors) {
  std::string file = Write("precinct.clt", RegionFile(kWorkedExample));
  EXPECT_EQ(2, RunDump("").status);
  EXPECT_EQ(2, RunDump("--json").status);
  EXPECT_EQ(2, RunDump(file + " " + file).status);
  EXPECT_EQ(2, RunDump("--frobnicate " + file).status);
  DumpRun help = RunDump("--help");
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.out.find("Usage: tollgrove-dump FILE [--json]"));
  EXPECT_NE(std::string::npos, help.out.find("--json"));
}

TEST_F(DumpTest, WorkedExampleAsJson) {
  DumpRun run = RunDump(Write("precinct.clt", RegionFile(kWorkedExample)) + " --json");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kWorkedExampleJson, run.out);
  // The option may come first.
  EXPECT_EQ(kWorkedExampleJson, RunDump("--json " + Write("b.clt", RegionFile(kWorkedExample))).out);
}

TEST_F(DumpTest, RelativePathIsTakenFromCurrentDirectory) {
  Write("precinct.clt", RegionFile(kWorkedExample));
  DumpRun run = RunDump("--json precinct.clt", dir_);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kWorkedExampleJson, run.out);
}

TEST_F(DumpTest, ShippedExampleIsTheWorkedExample) {
  std::string path = std::string(TOLLGROVE_EXAMPLES_DIR) + "/precinct.clt";
  if (!std::ifstream(path).good()) GTEST_SKIP() << "examples/precinct.clt not generated";
  DumpRun run = RunDump("--json '" + path + "'");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kWorkedExampleJson, run.out);
}

TEST_F(DumpTest, WorkedExampleAsText) {
  DumpRun run = RunDump(Write("precinct.clt", RegionFile(kWorkedExample)));
  EXPECT_EQ(0, run.status);
  const char* expected[] = {
      "Complete: yes\n",          "File value: 3\n",           "Regions: 2\n",
      "Region 1: North Gate\n",   "  Number:          12\n",   "  PK protection:   on\n",
      "  Respawn:         100 20.5 -40\n",                        "  Points (4):\n    0 0 0\n    200 0 0\n",
      "  Marks (1):\n    Old Well: 50 10 60\n",                   "  Music path:      music\\gate_theme.mp3\n",
      "  Music list (2):\n    day_a.mp3\n    day_b.mp3\n",      "Region 2: South_Field\n",
      "  PK protection:   off\n", "  Music path 2:    music\\field_night.mp3\n",
  };
  for (const char* e : expected) EXPECT_NE(std::string::npos, run.out.find(e)) << e << "\n" << run.out;
}

TEST_F(DumpTest, IncompleteFileStillPrints) {
  std::string file = Write("cut.clt", RegionFile({u"version 7", u"9", u"Whole 1 0 0 0 0 1 0 0 0 0 0",
                                                   u"0 0 0", u"x.mp3", u"y.mp3", u"z.mp3",
                                                   u"Cut 2 0 0 0 0 3 0 0 0 0 0", u"0 0 0", u"p.mp3"}));
  DumpRun run = RunDump(file + " --json");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(0u, run.out.find("{\"complete\":false,\"fileValue\":9,\"regions\":[\n{\"name\":\"Whole\""))
      << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("\"Cut\""));
  DumpRun text = RunDump(file);
  EXPECT_EQ(1, text.status);
  EXPECT_NE(std::string::npos, text.out.find("Region 1: Whole\n"));

  DumpRun missing = RunDump("--json '" + dir_ + "/none.clt'");
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("{\"complete\":false,\"fileValue\":0,\"regions\":[]}\n", missing.out);
}

TEST_F(DumpTest, EscapingAndUnicode) {
  std::string file = Write("names.clt", RegionFile({u"version 7", u"0", u"(a\"b\\c\td\x01)",
                                                    u"1 0 1 0 0 1 0 0 0 0 0", u"0 0 0", u"北门 1 2 3",
                                                    u"主题.mp3", u"夜曲.mp3", u"\U0001F600"}));
  DumpRun run = RunDump(file + " --json");
  EXPECT_EQ(0, run.status);
  EXPECT_NE(std::string::npos, run.out.find("\"name\":\"a\\\"b\\\\c\\td\\u0001\"")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\"marks\":[{\"name\":\"北门\",\"pos\":[1,2,3]}]"));
  EXPECT_NE(std::string::npos, run.out.find("\"musicPath\":\"music\\\\主题.mp3\""));
  EXPECT_NE(std::string::npos, run.out.find("\"musicList\":[\"夜曲.mp3\"]"));
  // Code page 936 has no emoji: the narrow music path holds "?".
  EXPECT_NE(std::string::npos, run.out.find("\"musicPath2\":\"music\\\\?")) << run.out;
}

TEST_F(DumpTest, FloatsReadBackExactly) {
  std::string file = Write("floats.clt", RegionFile({u"version 7", u"0", u"F 1 2 0 0 0 0 0 0 0 0 0",
                                                     u"0.1 16777217 1e999", u"3.4028235e38 -0.5 1e-45",
                                                     u"-1e999 123456.789 7", u"a", u"b"}));
  DumpRun run = RunDump(file + " --json");
  EXPECT_EQ(0, run.status);
  EXPECT_NE(std::string::npos, run.out.find("\"respawn\":[0.1,16777216,1e999]")) << run.out;
  size_t at = run.out.find("\"points\":[[");
  ASSERT_NE(std::string::npos, at);
  // Every printed number reads back to the float it came from.
  const float expected[] = {3.4028235e38f, -0.5f, 1e-45f, -INFINITY, 123456.789f, 7.0f};
  const char* p = run.out.c_str() + at + 11;
  for (float e : expected) {
    char* end = nullptr;
    float f = std::strtof(p, &end);
    ASSERT_NE(p, end);
    EXPECT_EQ(e, f);
    p = end;
    while (*p == ',' || *p == '[' || *p == ']') ++p;
  }
}

}  // namespace

namespace {

struct FullRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the binary with `args` (shell words), standard input from `input`
// when given, standard error captured apart from standard output.
FullRun RunDumpFull(const std::string& dir, const std::string& args,
                    const std::string& input = "") {
  const std::string err_path = dir + "/stderr.txt";
  std::string cmd = std::string("'") + TOLLGROVE_DUMP_BINARY + "' " + args + " 2>'" + err_path + "'";
  if (!input.empty()) cmd += " <'" + input + "'";
  FullRun run{-1, "", ""};
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) run.out.append(buf, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(err_path, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return run;
}

class DumpErrorTest : public DumpTest {};

TEST_F(DumpErrorTest, EveryFailureNamesTheFileAndTheReason) {
  Write("ok.clt", RegionFile(kWorkedExample));
  Write("empty.clt", "");
  Write("nobom.clt", "version 7\r\n3\r\n");
  Write("v8.clt", RegionFile({u"version 8", u"3"}));
  Write("noversion.clt", RegionFile({u"edition 7"}));
  Write("random.clt", std::string("\x13\x9a\xff\x00\x41\xfe\x22\x07", 8));
  Write("cut.clt", RegionFile({u"version 7", u"9", u"Whole 1 0 0 0 0 1 0 0 0 0 0", u"0 0 0",
                               u"x.mp3", u"y.mp3", u"z.mp3", u"Cut 2 0 0 0 0 3 0 0 0 0 0",
                               u"0 0 0", u"p.mp3"}));
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/folder.clt"));
  struct Case {
    const char* name;
    const char* reason;
  };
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
    for (const char* form : {"", "--json ", "--check "}) {
      FullRun run = RunDumpFull(dir_, std::string(form) + "'" + dir_ + "/" + c.name + "'");
      EXPECT_EQ(1, run.status);
      EXPECT_EQ("tollgrove-dump: " + dir_ + "/" + c.name + ": " + c.reason + "\n", run.err);
    }
  }
  FullRun ok = RunDumpFull(dir_, "'" + dir_ + "/ok.clt'");
  EXPECT_EQ(0, ok.status);
  EXPECT_EQ("", ok.err);
  EXPECT_NE(std::string::npos, ok.out.find("\nVersion: 7\nComplete: yes\n")) << ok.out;
}

TEST_F(DumpErrorTest, StandardInputVersionAndUsage) {
  const std::string file = dir_ + "/precinct.clt";
  Write("precinct.clt", RegionFile(kWorkedExample));
#ifndef _WIN32
  // The Windows test shell has no input redirection.
  FullRun in = RunDumpFull(dir_, "--json -", file);
  EXPECT_EQ(0, in.status);
  EXPECT_EQ(kWorkedExampleJson, in.out);
  FullRun text = RunDumpFull(dir_, "-", file);
  EXPECT_EQ(0u, text.out.find("File: (standard input)\nVersion: 7\n")) << text.out;
  FullRun empty = RunDumpFull(dir_, "-", "/dev/null");
  EXPECT_EQ(1, empty.status);
  EXPECT_EQ("tollgrove-dump: (standard input): empty file\n", empty.err);
#endif

  FullRun version = RunDumpFull(dir_, "--version");
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(0u, version.out.find("tollgrove-dump (Tollgrove) ")) << version.out;

  struct Usage {
    std::string args;
    const char* names;
  };
  const Usage usages[] = {
      {"--frobnicate '" + file + "'", "'--frobnicate'"},
      {"'" + file + "' '" + file + "'", "which is not a .pck package"},
      {"--geojson --svg '" + file + "'", "--geojson and --svg"},
      {"--json --svg '" + file + "'", "--json and --svg"},
      {"--check --geojson '" + file + "'", "--check and --geojson"},
      {"", "no FILE given"},
  };
  for (const Usage& u : usages) {
    SCOPED_TRACE(u.args);
    FullRun run = RunDumpFull(dir_, u.args);
    EXPECT_EQ(2, run.status);
    EXPECT_NE(std::string::npos, run.err.find(u.names)) << run.err;
    EXPECT_EQ("", run.out);
  }
  // "--" ends the options: a file named like an option is read.
  Write("--json", RegionFile(kWorkedExample));
  FullRun dashed = RunDumpFull(dir_, "--json -- '" + dir_ + "/--json'");
  EXPECT_EQ(0, dashed.status);
  EXPECT_EQ(kWorkedExampleJson, dashed.out);
}

TEST_F(DumpErrorTest, WriteErrorIsExitOneWithAMessage) {
  Write("precinct.clt", RegionFile(kWorkedExample));
  if (!std::ifstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full";
  const std::string cmd = std::string("'") + TOLLGROVE_DUMP_BINARY + "' '" + dir_ +
                          "/precinct.clt' >/dev/full 2>'" + dir_ + "/err.txt'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  std::ifstream err(dir_ + "/err.txt");
  std::string line;
  std::getline(err, line);
  EXPECT_EQ("tollgrove-dump: write error: No space left on device", line);

#ifndef _WIN32
  // A reader that stops early: the dump reports it instead of dying silently.
  const std::string piped = "set -o pipefail; '" + std::string(TOLLGROVE_DUMP_BINARY) + "' --json '" +
                            dir_ + "/big.clt' 2>'" + dir_ + "/err2.txt' | head -c 10 >/dev/null";
  std::vector<std::u16string> big = {u"version 7", u"0"};
  for (int i = 0; i < 20000; ++i) {
    big.insert(big.end(), {u"R 1 1 0 0 0 0 0 0 0 0 0", u"0 0 0", u"1 2 3", u"a", u"b"});
  }
  Write("big.clt", RegionFile(big));
  const int piped_status = std::system(("bash -c \"" + piped + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(piped_status));
  EXPECT_EQ(1, WEXITSTATUS(piped_status));
  std::ifstream err2(dir_ + "/err2.txt");
  std::getline(err2, line);
  EXPECT_EQ("tollgrove-dump: write error: Broken pipe", line);
#endif
}

}  // namespace

namespace {

TEST_F(DumpErrorTest, EntryOfAPackageIsReadInPlace) {
  const std::string package = dir_ + "/maps.pck";
  {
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
  FullRun run = RunDumpFull(dir_, "--json '" + package + "' MAPS/World/precinct.clt");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(kWorkedExampleJson, run.out);

  FullRun missing = RunDumpFull(dir_, "'" + package + "' maps/none.clt");
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("tollgrove-dump: " + package + ": maps/none.clt: no such entry in the package\n",
            missing.err);
  FullRun text = RunDumpFull(dir_, "'" + package + "' readme.txt");
  EXPECT_EQ("tollgrove-dump: " + package + ": readme.txt: no UTF-16 byte-order mark\n", text.err);

  // The package alone: a usage error that lists its region files.
  FullRun alone = RunDumpFull(dir_, "'" + package + "'");
  EXPECT_EQ(2, alone.status);
  EXPECT_NE(std::string::npos, alone.err.find("its region files: maps\\world\\precinct.clt"))
      << alone.err;
}

}  // namespace
