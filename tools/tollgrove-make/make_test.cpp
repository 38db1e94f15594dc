// tollgrove-make: round trips through the real binaries, and what a refused
// run leaves behind. The JSON reader and the region file writer have their
// own tests beside them in region/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "region/clt_format.h"
#include "region/precinct.h"
#include "region/region_fields.h"
#include "region/region_test_util.h"
#include "sdk/file/file_module.h"
#include "sdk/testing/program.h"
#include "sdk/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a built program with args (and input on standard input); its exit
// status, -1 when it could not be run. Its output goes into *out when given.
int RunTool(const char* program, const std::vector<std::string>& args, std::string* out = nullptr,
            const std::string& input = "", std::string* err = nullptr) {
  tgtest::ProgramOptions options;
  options.input = input;
  const tgtest::ProgramResult result = tgtest::RunProgram(program, args, options);
  if (out != nullptr) *out = result.out;
  if (err != nullptr) *err = result.err;
  return result.started ? result.exit_code : -1;
}

// Runs tollgrove-dump --json on path and writes what it printed to json_path.
int DumpJson(const std::string& path, const std::string& json_path) {
  std::string out;
  const int status = RunTool(TOLLGROVE_DUMP_BINARY, {"--json", path}, &out);
  WriteFile(json_path, out);
  return status;
}

class MakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    FileModuleInitFromCurrentDir();
  }

  // A region set of some kilobytes as tollgrove-dump's JSON at json_path.
  void WriteGeneratedJson(const std::string& json_path) {
    Precinct set;
    for (int i = 0; i < 50; ++i) {
      Precinct& r = region_test::AddRegion(&set, u"(R)");
      r.number = i;
      region_test::AddMusic(&r, u"曲.mp3");
    }
    std::string bytes;
    std::string error;
    ASSERT_TRUE(EncodeRegionFile(set, SetInfo(), &bytes, &error)) << error;
    WriteFile(dir_ + "/generated.clt", bytes);
    ASSERT_EQ(0, DumpJson(dir_ + "/generated.clt", json_path));
    fs::remove(dir_ + "/generated.clt");
  }

  // The names in the folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  tgtest::TempDir temp_{"make"};
  std::string dir_;
};

TEST_F(MakeTest, BinaryRoundTripOnTheExample) {
  const std::string example = std::string(TOLLGROVE_EXAMPLES_DIR) + "/precinct.clt";
  if (!fs::exists(example)) GTEST_SKIP() << "examples/precinct.clt not generated";
  ASSERT_EQ(0, DumpJson(example, dir_ + "/x.json"));
  ASSERT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {dir_ + "/x.json", dir_ + "/y.clt"}));
  ASSERT_EQ(0, DumpJson(dir_ + "/y.clt", dir_ + "/y.json"));
  EXPECT_EQ(ReadFile(dir_ + "/x.json"), ReadFile(dir_ + "/y.json"));
  // The written file is version 7, UTF-16 LE with byte-order mark and CR LF.
  const std::string bytes = ReadFile(dir_ + "/y.clt");
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 24), std::string("\xFF\xFEv\0e\0r\0s\0i\0o\0n\0 \0" "7\0\r\0\n\0", 24));
  // Standard input works too.
  ASSERT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {"-", dir_ + "/z.clt"}, nullptr, ReadFile(dir_ + "/x.json")));
  EXPECT_EQ(bytes, ReadFile(dir_ + "/z.clt"));
}

TEST_F(MakeTest, BinaryRoundTripOnAGeneratedSet) {
  Precinct set;
  for (int i = 0; i < 200; ++i) {
    Precinct& r = region_test::AddRegion(
        &set, i % 3 == 0 ? u"名 " + std::u16string(1, u'A' + i % 26) : u"(R)");
    r.number = i;
    region_test::AddMusic(&r, u"曲.mp3");
    region_test::AddMusic(&r, u"b c.mp3");
  }
  std::string bytes;
  std::string error;
  ASSERT_TRUE(EncodeRegionFile(set, SetInfo(), &bytes, &error)) << error;
  WriteFile(dir_ + "/g.clt", bytes);
  ASSERT_EQ(0, DumpJson(dir_ + "/g.clt", dir_ + "/g.json"));
  ASSERT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {dir_ + "/g.json", dir_ + "/h.clt"}));
  ASSERT_EQ(0, DumpJson(dir_ + "/h.clt", dir_ + "/h.json"));
  EXPECT_EQ(ReadFile(dir_ + "/g.json"), ReadFile(dir_ + "/h.json"));
  EXPECT_EQ(bytes, ReadFile(dir_ + "/h.clt"));
}

TEST_F(MakeTest, RefusedInputLeavesTheOutputAsItWas) {
  const std::string out = dir_ + "/out.clt";
  WriteFile(out, "previous");
  const std::string minimal = region_test::kMinimalDocument;
  const std::string bad_json = std::string(minimal).replace(minimal.find("\"A\""), 3, "\"a \\\")\"");
  WriteFile(dir_ + "/bad.json", bad_json);
  WriteFile(dir_ + "/broken.json", "{\"complete\":");
  WriteFile(dir_ + "/nan.json", minimal);  // the mark holds null (NaN)
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"bad.json", "regions[0].name: \"a \")\" holds both"},
      {"broken.json", "line 1, column 13: complete: expected true or false"},
      {"nan.json", "regions[0].marks[0].pos: NaN cannot be written"},
      {"none.json", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string in = dir_ + "/" + c.input;
    std::string err;
    EXPECT_EQ(1, RunTool(TOLLGROVE_MAKE_BINARY, {in, out}, nullptr, "", &err));
    EXPECT_EQ("tollgrove-make: " + in + ": ", err.substr(0, in.size() + 18));
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    EXPECT_EQ("previous", ReadFile(out));
  }
  EXPECT_EQ(2, RunTool(TOLLGROVE_MAKE_BINARY, {}));
  EXPECT_EQ(2, RunTool(TOLLGROVE_MAKE_BINARY, {dir_ + "/bad.json"}));
  EXPECT_EQ(2, RunTool(TOLLGROVE_MAKE_BINARY, {"--frob", "a", "b"}));
  EXPECT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {"--version"}));
  // Nothing but the files the test made is left in the folder.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 4);
}

#ifndef _WIN32
// A replaced OUT keeps its permissions (the new file is not made with the
// default ones).
TEST_F(MakeTest, ReplacedOutputKeepsItsPermissions) {
  WriteGeneratedJson(dir_ + "/in.json");
  const fs::perms modes[] = {fs::perms::owner_read | fs::perms::owner_write,
                             fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write |
                                 fs::perms::others_read};
  for (const fs::perms mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string out = dir_ + "/out.clt";
    WriteFile(out, "previous");
    fs::permissions(out, mode);
    EXPECT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {dir_ + "/in.json", out}));
    EXPECT_NE("previous", ReadFile(out));
    EXPECT_EQ(fs::status(out).permissions(), mode);
  }
}
#endif

// OUT must be a regular file other than the input: the input under its own
// name, another spelling of it, a second name (hard link) or a link to it is
// refused, and so is a FIFO; each is left as it was.
TEST_F(MakeTest, RefusesAnOutputThatIsTheInputOrNoRegularFile) {
  const std::string in = dir_ + "/in.json";
  WriteGeneratedJson(in);
  const std::string json = ReadFile(in);
  std::error_code ec;
  fs::create_hard_link(in, dir_ + "/second.json", ec);
  ASSERT_FALSE(ec) << ec.message();
  std::vector<std::string> outs = {in, dir_ + "/./in.json", dir_ + "//in.json", dir_ + "/second.json"};
  fs::create_symlink("in.json", dir_ + "/link.json", ec);
  if (!ec) outs.push_back(dir_ + "/link.json");
  for (const std::string& out : outs) {
    SCOPED_TRACE(out);
    std::string err;
    EXPECT_EQ(1, RunTool(TOLLGROVE_MAKE_BINARY, {in, out}, nullptr, "", &err));
    EXPECT_EQ("tollgrove-make: " + out + ": is the input file; nothing written\n", err);
    EXPECT_EQ(json, ReadFile(in));
  }
#ifndef _WIN32
  const std::string fifo = dir_ + "/fifo.clt";
  ASSERT_EQ(0, RunTool("/usr/bin/mkfifo", {fifo}));
  std::string err;
  EXPECT_EQ(1, RunTool(TOLLGROVE_MAKE_BINARY, {in, fifo}, nullptr, "", &err));
  EXPECT_EQ("tollgrove-make: " + fifo + ": is not a regular file\n", err);
  EXPECT_TRUE(fs::is_fifo(fifo));
#endif
  for (const std::string& name : Names()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

#ifndef _WIN32
// Under a file-size limit smaller than the file (ulimit -f, with the signal
// it raises left as it is) the run ends with a message, and its temporary
// file is gone.
TEST_F(MakeTest, AFileSizeLimitGivesAMessageAndLeavesNoTemporaryFile) {
  const std::string in = dir_ + "/in.json";
  WriteGeneratedJson(in);
  const std::string out = dir_ + "/out.clt";
  std::string err;
  EXPECT_EQ(1, RunTool("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" \"$@\"",
                                   TOLLGROVE_MAKE_BINARY, in, out},
                       nullptr, "", &err));
  EXPECT_EQ("tollgrove-make: " + out + ": File too large\n", err);
  EXPECT_EQ(Names(), std::vector<std::string>{"in.json"});
}
#endif

}  // namespace
