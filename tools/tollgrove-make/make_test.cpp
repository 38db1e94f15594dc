// tollgrove-make: the JSON reader, the region file writer, and round trips
// through the region loader and the real binaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "region/precinct.h"
#include "sdk/file/file_module.h"
#include "sdk/testing/program.h"
#include "sdk/testing/temp_dir.h"
#include "region/region_file_writer.h"
#include "region/region_json.h"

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

  // Encodes `set`, loads the bytes with the region loader and compares.
  void ExpectRoundTrip(const MakeSet& set) {
    std::string bytes;
    std::string error;
    ASSERT_TRUE(EncodeRegionFile(set, &bytes, &error)) << error;
    const std::string path = dir_ + "/round.clt";
    WriteFile(path, bytes);
    Precinct loaded;
    ASSERT_TRUE(loaded.Load(path.c_str()));
    EXPECT_TRUE(SameRegions(loaded, set, &error)) << error;
  }

  tgtest::TempDir temp_{"make"};
  std::string dir_;
};

MakeRegion SimpleRegion(const std::u16string& name) {
  MakeRegion r;
  r.name = name;
  r.number = 7;
  r.instance = 1;
  r.respawn = {1, 2, 3};
  r.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
  r.musicPath = u"music\\a.mp3";
  r.musicPath2 = u"music\\b.mp3";
  return r;
}

TEST_F(MakeTest, EdgeCasesReadBackUnchanged) {
  MakeSet set;
  set.fileValue = -2147483647 - 1;
  const std::u16string names[] = {
      u"",        u"plain",           u"two words",     u"comma,inside", u"semi;colon",
      u"\"quoted\" word", u"(paren) word", u"//not a comment", u"/*nor this*/", u"a/b",
      u"北门",    u"emoji \U0001F600", u"tab\there",     u"line\nfeed",   u"x)\"",
      u"\"",      u"(",               u")",             u"a\"b",         std::u16string(2047, u'w'),
      u"ends with space ", u"version"};
  int n = 0;
  for (const std::u16string& name : names) {
    MakeRegion r = SimpleRegion(name);
    r.number = n++;
    r.pkProtect = n % 2 == 0;
    r.marks.push_back({name, {-0.0f, 1e-45f, 3.4028235e38f}});
    r.musicList = {u"夜曲.mp3", u"", u"with space.mp3", u"?"};
    r.musicPath = u"music\\" + (name.find(u"\U0001F600") == std::u16string::npos ? name : u"x");
    set.regions.push_back(r);
  }
  MakeRegion floats = SimpleRegion(u"floats");
  const float inf = std::numeric_limits<float>::infinity();
  floats.points = {{inf, -inf, 0.1f}, {16777216.0f, 123456.79f, -1e-38f}, {1e7f, 1.17549435e-38f, 7}};
  floats.respawn = {0.3f, -0.0f, 2.5e-44f};
  floats.domain = 2147483647;
  floats.instance = -5;
  set.regions.push_back(floats);
  MakeRegion empty = SimpleRegion(u"empty");
  empty.points.clear();
  set.regions.push_back(empty);
  ExpectRoundTrip(set);
}

TEST_F(MakeTest, GeneratedSetsReadBackUnchanged) {
  std::mt19937 random(20261220);
  auto any_float = [&] {
    for (;;) {
      const uint32_t bits = random();
      float f;
      std::memcpy(&f, &bits, sizeof(f));
      if (!std::isnan(f)) return f;
    }
  };
  const char16_t alphabet[] = u"ab (),;\"/*北门\t-1.";
  for (int round = 0; round < 20; ++round) {
    MakeSet set;
    set.fileValue = static_cast<int32_t>(random());
    const int regions = 1 + random() % 30;
    for (int i = 0; i < regions; ++i) {
      MakeRegion r;
      const int length = random() % 12;
      bool has_quote = false, has_close = false;
      for (int k = 0; k < length; ++k) {
        char16_t c = alphabet[random() % (sizeof(alphabet) / sizeof(char16_t) - 1)];
        if ((c == u'"' && has_close) || (c == u')' && has_quote)) c = u'x';
        has_quote |= c == u'"';
        has_close |= c == u')';
        r.name += c;
      }
      r.number = static_cast<int32_t>(random());
      r.priority = static_cast<int32_t>(random());
      r.targetInstance = static_cast<int32_t>(random());
      r.musicInterval = static_cast<int32_t>(random());
      r.loopType = static_cast<int32_t>(random());
      r.instance = static_cast<int32_t>(random());
      r.domain = static_cast<int32_t>(random());
      r.pkProtect = random() % 2 == 0;
      r.respawn = {any_float(), any_float(), any_float()};
      for (int k = random() % 8; k > 0; --k) r.points.push_back({any_float(), any_float(), any_float()});
      for (int k = random() % 3; k > 0; --k) {
        r.marks.push_back({r.name + u"m", {any_float(), any_float(), any_float()}});
      }
      r.musicPath = u"music\\" + r.name;
      r.musicPath2 = u"music\\曲" + std::u16string(1, static_cast<char16_t>(u'0' + random() % 10));
      for (int k = random() % 4; k > 0; --k) r.musicList.push_back(r.name + u".mp3");
      set.regions.push_back(r);
    }
    SCOPED_TRACE(round);
    ExpectRoundTrip(set);
  }
}

TEST_F(MakeTest, ValuesAFileCannotHoldAreRefused) {
  struct Case {
    const char* label;
    void (*change)(MakeRegion*);
    const char* message;
  };
  const Case cases[] = {
      {"NaN", [](MakeRegion* r) { r->points[1][2] = std::nanf(""); },
       "regions[0].points[1]: NaN cannot be written"},
      {"quote and paren", [](MakeRegion* r) { r->name = u"a \")"; },
       "regions[0].name: \"a \")\" holds both"},
      {"too long", [](MakeRegion* r) { r->marks.push_back({std::u16string(2048, u'x'), {}}); },
       "regions[0].marks[0].name: \"xxxx"},
      {"nul", [](MakeRegion* r) { r->name = std::u16string(u"a\0b", 3); }, "U+0000"},
      {"emoji music", [](MakeRegion* r) { r->musicList = {u"\U0001F600.mp3"}; },
       "regions[0].musicList[0]: \"\xF0\x9F\x98\x80.mp3\" holds characters outside code page 936"},
      {"no prefix", [](MakeRegion* r) { r->musicPath2 = u""; },
       "regions[0].musicPath2: \"\" does not begin with music\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MakeSet set;
    set.regions.push_back(SimpleRegion(u"A"));
    c.change(&set.regions[0]);
    std::string bytes = "stale";
    std::string error;
    EXPECT_FALSE(EncodeRegionFile(set, &bytes, &error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    EXPECT_TRUE(bytes.empty());
  }
}

const char kMinimal[] =
    "{\"complete\":true,\"fileValue\":3,\"regions\":[{\"name\":\"A\",\"number\":1,\"priority\":2,"
    "\"targetInstance\":3,\"musicInterval\":4,\"loopType\":5,\"instance\":6,\"domain\":7,"
    "\"pkProtect\":true,\"respawn\":[1,2,3],\"points\":[[0,0,0]],\"marks\":[{\"name\":\"m\","
    "\"pos\":[1e999,-1e999,null]}],\"musicPath\":\"music\\\\a\",\"musicPath2\":\"music\\\\b\","
    "\"musicList\":[\"\\u5317\\ud83d\\ude00\"]}]}";

TEST(RegionJson, ReadsTheDumpDocument) {
  MakeSet set;
  std::string error;
  ASSERT_TRUE(ParseRegionJson(kMinimal, std::strlen(kMinimal), &set, &error)) << error;
  ASSERT_EQ(set.regions.size(), 1u);
  const MakeRegion& r = set.regions[0];
  EXPECT_EQ(set.fileValue, 3);
  EXPECT_EQ(r.domain, 7);
  EXPECT_TRUE(r.pkProtect);
  EXPECT_TRUE(std::isinf(r.marks[0].pos[0]) && r.marks[0].pos[0] > 0);
  EXPECT_TRUE(std::isinf(r.marks[0].pos[1]) && r.marks[0].pos[1] < 0);
  EXPECT_TRUE(std::isnan(r.marks[0].pos[2]));
  EXPECT_EQ(r.musicList[0], u"北\U0001F600");
  EXPECT_EQ(r.musicPath, u"music\\a");
}

TEST(RegionJson, MalformedInputIsRefusedWithWhereAndWhy) {
  const std::string good = kMinimal;
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"", "line 1, column 1: expected an object, found the end of the text"},
      {"[]", "expected an object, found an array"},
      {good.substr(0, good.size() - 1), "expected ',' or '}', found the end of the text"},
      {good + " x", "text after the end of the document"},
      {replace("\"number\":1", "\"number\":\"1\""), "regions[0].number: expected a number, found a string"},
      {replace("\"number\":1", "\"number\":1.5"), "regions[0].number: expected a whole number"},
      {replace("\"number\":1", "\"number\":2147483648"), "does not fit in 32 bits"},
      {replace("\"number\":1", "\"number\":01"), "may not start with 0"},
      {replace("\"pkProtect\":true", "\"pkProtect\":1"), "regions[0].pkProtect: expected true or false"},
      {replace("\"respawn\":[1,2,3]", "\"respawn\":[1,2]"), "regions[0].respawn: expected ','"},
      {replace("\"respawn\":[1,2,3]", "\"respawn\":[1,2,3,4]"), "expected ']' (a point has 3 numbers)"},
      {replace("\"number\":1,", ""), "regions[0]: missing key \"number\""},
      {replace("\"number\":1,", "\"number\":1,\"number\":1,"), "key \"number\" appears twice"},
      {replace("\"number\":1,", "\"number\":1,\"colour\":1,"), "regions[0]: unknown key \"colour\""},
      {replace("\"name\":\"A\"", "\"name\":\"\xC3\x28\""), "regions[0].name: the text is not valid UTF-8"},
      {replace("\"name\":\"A\"", "\"name\":\"\xED\xA0\x80\""), "not valid UTF-8"},
      {replace("\"name\":\"A\"", "\"name\":\"\\ud800x\""), "unpaired surrogate"},
      {replace("\"name\":\"A\"", "\"name\":\"\\udc00\""), "unpaired surrogate"},
      {replace("\"name\":\"A\"", "\"name\":\"a\nb\""), "control character must be escaped"},
      {replace("\"name\":\"A\"", "\"name\":\"\\x\""), "unknown escape"},
      {replace("\"points\":[[0,0,0]]", "\"points\":[[[[[[[[0]]]]]]]]"),
       "regions[0].points[0]: expected a number, found an array"},
      {replace("\"points\":[[0,0,0]]", "\"points\":" + std::string(100000, '[')),
       "regions[0].points[0]: expected a number"},
      {replace("\"regions\":[", "\"regions\":" + std::string(100000, '[')), "regions[0]: expected an object"},
      {replace("\"marks\":[{", "\"marks\":[{\"name\":\"x\",\"pos\":[0,0,0]},{\"pos\":[0,0,0]},{"),
       "regions[0].marks[1]: missing key \"name\""},
      {"{\"complete\":true,\n\"fileValue\":x", "line 2, column 13: fileValue: expected a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    MakeSet set;
    std::string error;
    EXPECT_FALSE(ParseRegionJson(c.text.data(), c.text.size(), &set, &error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
}

TEST(RegionJson, EnormousArraysAreReadInLinearTime) {
  std::string text = "{\"complete\":true,\"fileValue\":0,\"regions\":[{\"name\":\"A\",\"number\":1,"
                     "\"priority\":2,\"targetInstance\":3,\"musicInterval\":4,\"loopType\":5,"
                     "\"instance\":6,\"domain\":7,\"pkProtect\":true,\"respawn\":[1,2,3],\"points\":[";
  for (int i = 0; i < 300000; ++i) text += i == 0 ? "[1,2,3]" : ",[1,2,3]";
  text += "],\"marks\":[],\"musicPath\":\"music\\\\a\",\"musicPath2\":\"music\\\\b\",\"musicList\":[]}]}";
  MakeSet set;
  std::string error;
  ASSERT_TRUE(ParseRegionJson(text.data(), text.size(), &set, &error)) << error;
  EXPECT_EQ(set.regions[0].points.size(), 300000u);
}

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
  MakeSet set;
  for (int i = 0; i < 200; ++i) {
    MakeRegion r = SimpleRegion(i % 3 == 0 ? u"名 " + std::u16string(1, u'A' + i % 26) : u"(R)");
    r.number = i;
    r.musicList = {u"曲.mp3", u"b c.mp3"};
    set.regions.push_back(r);
  }
  std::string bytes;
  std::string error;
  ASSERT_TRUE(EncodeRegionFile(set, &bytes, &error)) << error;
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
  const std::string bad_json = std::string(kMinimal).replace(std::string(kMinimal).find("\"A\""), 3,
                                                             "\"a \\\")\"");
  WriteFile(dir_ + "/bad.json", bad_json);
  WriteFile(dir_ + "/broken.json", "{\"complete\":");
  WriteFile(dir_ + "/nan.json", kMinimal);  // the mark holds null (NaN)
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

}  // namespace
