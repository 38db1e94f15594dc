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
#include "region/region_document_test_util.h"
#include "region/region_fields.h"
#include "region/region_test_util.h"
#include "sdk/file/file_module.h"
#include "sdk/testing/program.h"
#include "sdk/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so two unreadable files would compare
// equal. The tests therefore assert the exit status of the tool that wrote a file before comparing
// contents. Binary mode keeps the CR LF line ends as they are on disk.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a loader or child process started on the next line sees all the bytes.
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
  // Written whatever the status is, so the JSON file may be empty or partial after a failed dump;
  // callers have to assert on the returned status first.
  WriteFile(json_path, out);
  return status;
}

class MakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    // With an empty dir_, paths such as dir_ + "/round.clt" would point at the root of the file
    // system, so the test stops here instead.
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
  // The dumps are compared rather than the region files, because the example need not be laid out
  // the way the writer does it.
  EXPECT_EQ(ReadFile(dir_ + "/x.json"), ReadFile(dir_ + "/y.json"));
  // The written file is version 7, UTF-16 LE with byte-order mark and CR LF.
  const std::string bytes = ReadFile(dir_ + "/y.clt");
  ASSERT_GT(bytes.size(), 24u);
  // The 24 bytes are the 2-byte mark and 11 UTF-16 units: "version 7" is 9, CR and LF are 2. The
  // explicit length is needed because the text holds zero bytes. The literal is split before the 7
  // since \07 would be read as a single octal escape.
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

// Every whole file of the tests: each version plain and awkward (comments,
// number spellings, quotes, separators, LF line ends), the example and a
// generated set. Dump, make and dump again gives the same dump; make over the
// original gives its bytes.
TEST_F(MakeTest, EveryVersionRoundTripsAndBaseKeepsTheBytes) {
  std::vector<std::string> files;
  for (const region_document_test::Sample& s : region_document_test::Samples()) {
    files.push_back(region_document_test::FileBytes(region_document_test::SampleFile(s.version, s.awkward)));
  }
  const std::string example = std::string(TOLLGROVE_EXAMPLES_DIR) + "/precinct.clt";
  if (fs::exists(example)) files.push_back(ReadFile(example));
  Precinct set;
  for (int i = 0; i < 100; ++i) {
    Precinct& r = region_test::AddRegion(&set, i % 2 == 0 ? u"名 (x)" : u"// \"q\"");
    r.number = i % 10;
    region_test::AddMusic(&r, u"b c.mp3");
  }
  std::string generated;
  std::string error;
  ASSERT_TRUE(EncodeRegionFile(set, SetInfo(), &generated, &error)) << error;
  files.push_back(generated);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string original = dir_ + "/o.clt";
    WriteFile(original, files[i]);
    ASSERT_EQ(0, DumpJson(original, dir_ + "/o.json"));
    ASSERT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {dir_ + "/o.json", dir_ + "/m.clt"}));
    ASSERT_EQ(0, DumpJson(dir_ + "/m.clt", dir_ + "/m.json"));
    EXPECT_EQ(ReadFile(dir_ + "/o.json"), ReadFile(dir_ + "/m.json"));
    ASSERT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {"--base", original, dir_ + "/o.json", dir_ + "/b.clt"}));
    EXPECT_EQ(files[i], ReadFile(dir_ + "/b.clt"));
    // Written over the original itself.
    ASSERT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {"--base", original, dir_ + "/o.json", original}));
    EXPECT_EQ(files[i], ReadFile(original));
  }
}

// The benchmark's file: 100,000 regions of bench/make_region_file.py's shape.
std::string BigRegionFile() {
  std::string text = "version 7\r\n3\r\n";
  uint64_t state = 1;
  auto uniform = [&state](double low, double high) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return low + (high - low) * static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  char line[256];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(line, sizeof(line), "(Region %d)\r\n%d 8 2 %d 0 3 30 1 1 0 1\r\n%.2f 20.25 -40.5\r\n", i, i,
                  i % 7, i * 1.5);
    text += line;
    for (int k = 0; k < 8; ++k) {
      const double x = uniform(-5000, 5000), y = uniform(0, 100), z = uniform(-5000, 5000);
      std::snprintf(line, sizeof(line), "%.3f %.2f %.3f\r\n", x, y, z);
      text += line;
    }
    std::snprintf(line, sizeof(line),
                  "(Old Well %d) 50.5 10.25 60.75\r\nGate%d 1.5 2.5 3.5\r\ngate_theme_%d.mp3\r\n"
                  "day_a.mp3, day_b.mp3, dusk_%d.mp3\r\ngate_night.mp3\r\n",
                  i, i, i % 100, i % 50);
    text += line;
  }
  return region_document_test::FileBytes(region_document_test::U(text));
}

TEST_F(MakeTest, OneChangedFieldOfTheBigFileChangesItsLineOnly) {
  const std::string original = BigRegionFile();
  WriteFile(dir_ + "/big.clt", original);
  ASSERT_EQ(0, DumpJson(dir_ + "/big.clt", dir_ + "/big.json"));
  std::string json = ReadFile(dir_ + "/big.json");
  const std::string from = "{\"name\":\"Region 61234\",\"number\":61234,\"priority\":5,";
  const size_t at = json.find(from);
  ASSERT_NE(at, std::string::npos);
  json.replace(at, from.size(), "{\"name\":\"Region 61234\",\"number\":61234,\"priority\":-8,");
  WriteFile(dir_ + "/edited.json", json);
  ASSERT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {"--base", dir_ + "/big.clt", dir_ + "/edited.json",
                                               dir_ + "/out.clt"}));
  const std::vector<std::u16string> before = region_document_test::Lines(region_document_test::Text(original));
  const std::vector<std::u16string> after =
      region_document_test::Lines(region_document_test::Text(ReadFile(dir_ + "/out.clt")));
  ASSERT_EQ(before.size(), after.size());
  std::vector<size_t> changed;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) changed.push_back(i);
  }
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(before[changed[0] - 1], u"(Region 61234)\r\n");
  EXPECT_EQ(after[changed[0]], u"61234 8 2 -8 0 3 30 1 1 0 1\r\n");
}

TEST_F(MakeTest, VersionConversionRefusesEachValueItCannotHold) {
  const std::string v7 = region_document_test::FileBytes(region_document_test::SampleFile(7, false));
  WriteFile(dir_ + "/v7.clt", v7);
  ASSERT_EQ(0, DumpJson(dir_ + "/v7.clt", dir_ + "/v7.json"));
  std::string err;
  EXPECT_EQ(1, RunTool(TOLLGROVE_MAKE_BINARY, {"--version", "3", dir_ + "/v7.json", dir_ + "/v3.clt"},
                       nullptr, "", &err));
  const std::string in = "tollgrove-make: " + dir_ + "/v7.json: ";
  EXPECT_EQ(err, in + "fileValue: 3 cannot be held by a version 3 file (the file-level number comes with version 5)\n" +
                     in + "regions[0].pkProtect: true cannot be held by a version 3 file (PK protection comes with version 7)\n" +
                     in + "regions[1].pkProtect: true cannot be held by a version 3 file (PK protection comes with version 7)\n" +
                     in + "regions[2].pkProtect: true cannot be held by a version 3 file (PK protection comes with version 7)\n");
  EXPECT_FALSE(fs::exists(dir_ + "/v3.clt"));
  // Once the PK flags are off, version 6 holds it all: the dump of the
  // converted file differs in the version alone.
  EXPECT_EQ(1, RunTool(TOLLGROVE_MAKE_BINARY, {"--version=6", dir_ + "/v7.json", dir_ + "/v6.clt"}));
  std::string json = ReadFile(dir_ + "/v7.json");
  for (size_t at; (at = json.find("\"pkProtect\":true")) != std::string::npos;) {
    json.replace(at, 16, "\"pkProtect\":false");
  }
  WriteFile(dir_ + "/v7.json", json);
  ASSERT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {"--version", "6", dir_ + "/v7.json", dir_ + "/v6.clt"}));
  ASSERT_EQ(0, DumpJson(dir_ + "/v6.clt", dir_ + "/v6.json"));
  const size_t v = json.find("\"version\":7");
  ASSERT_NE(v, std::string::npos);
  EXPECT_EQ(ReadFile(dir_ + "/v6.json"), json.replace(v, 11, "\"version\":6"));
  // Usage: a version out of range, --base without its file.
  EXPECT_EQ(2, RunTool(TOLLGROVE_MAKE_BINARY, {"--version", "8", dir_ + "/v7.json", dir_ + "/x.clt"}));
  EXPECT_EQ(2, RunTool(TOLLGROVE_MAKE_BINARY, {dir_ + "/v7.json", dir_ + "/x.clt", "--base"}));
  std::string out;
  EXPECT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {"--version"}, &out));
  EXPECT_EQ(out.rfind("tollgrove-make (Tollgrove) ", 0), 0u);
}

// A base that the JSON did not come from: regions are matched by number
// and name, and the values are those of the JSON.
TEST_F(MakeTest, ABaseFromElsewhereStillGivesTheJsonsValues) {
  const std::string a = region_document_test::FileBytes(region_document_test::SampleFile(7, true));
  const std::string b = region_document_test::FileBytes(region_document_test::SampleFile(6, false));
  WriteFile(dir_ + "/a.clt", a);
  WriteFile(dir_ + "/b.clt", b);
  ASSERT_EQ(0, DumpJson(dir_ + "/b.clt", dir_ + "/b.json"));
  std::string err;
  ASSERT_EQ(0, RunTool(TOLLGROVE_MAKE_BINARY, {"--base", dir_ + "/a.clt", dir_ + "/b.json", dir_ + "/c.clt"},
                       nullptr, "", &err)) << err;
  ASSERT_EQ(0, DumpJson(dir_ + "/c.clt", dir_ + "/c.json"));
  EXPECT_EQ(ReadFile(dir_ + "/b.json"), ReadFile(dir_ + "/c.json"));
  // The base's comments stay where they were.
  EXPECT_NE(region_document_test::Text(ReadFile(dir_ + "/c.clt")).find(u"// regions of the north\n"),
            std::u16string::npos);
  // A base that is not a whole region file is named.
  WriteFile(dir_ + "/bad.clt", "not a region file");
  EXPECT_EQ(1, RunTool(TOLLGROVE_MAKE_BINARY, {"--base", dir_ + "/bad.clt", dir_ + "/b.json", dir_ + "/d.clt"},
                       nullptr, "", &err));
  EXPECT_EQ(err, "tollgrove-make: " + dir_ + "/bad.clt: not a region file (no UTF-16 text with a byte-order mark)\n");
  EXPECT_FALSE(fs::exists(dir_ + "/d.clt"));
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
