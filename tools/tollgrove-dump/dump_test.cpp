// Runs the built tollgrove-dump binary on small region files.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
