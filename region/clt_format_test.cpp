// The region file writer: sets of awkward values read back unchanged
// through the region loader, and values no file can hold are refused.
#include "region/clt_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "region/precinct.h"
#include "region/region_test_util.h"
#include "sdk/file/file_module.h"
#include "sdk/testing/temp_dir.h"

namespace {

using region_test::AddMark;
using region_test::AddMusic;
using region_test::AddRegion;
using region_test::Narrow;
using region_test::Wide;

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps each CR LF as written, and the temporary stream closes at the end of the
  // statement, so the file is complete before it is loaded.
  std::ofstream(path, std::ios::binary) << bytes;
}

class CltFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    FileModuleInitFromCurrentDir();
  }

  // Encodes `set`, loads the bytes with the region loader and compares.
  void ExpectRoundTrip(const Precinct& set) {
    std::string bytes;
    std::string error;
    // A default SetInfo has to lead to the highest version here, since the tests set fields such
    // as pkProtect that older ones refuse. A failed ASSERT leaves only this helper, so the calling
    // test carries on.
    ASSERT_TRUE(EncodeRegionFile(set, SetInfo(), &bytes, &error)) << error;
    const std::string path = dir_ + "/round.clt";
    WriteFile(path, bytes);
    Precinct loaded;
    ASSERT_TRUE(loaded.Load(path.c_str()));
    EXPECT_TRUE(SameRegions(loaded, set, &error)) << error;
  }

  tgtest::TempDir temp_{"make"};
  std::string dir_;
};

TEST_F(CltFormatTest, EdgeCasesReadBackUnchanged) {
  Precinct set;
  // The lowest 32-bit value, written as a difference because 2147483648 does not fit an int.
  set.fileValue = -2147483647 - 1;
  const std::u16string names[] = {
      u"",        u"plain",           u"two words",     u"comma,inside", u"semi;colon",
      u"\"quoted\" word", u"(paren) word", u"//not a comment", u"/*nor this*/", u"a/b",
      u"北门",    u"emoji \U0001F600", u"tab\there",     u"line\nfeed",   u"x)\"",
      u"\"",      u"(",               u")",             u"a\"b",         std::u16string(2047, u'w'),
      u"ends with space ", u"version"};
  int n = 0;
  for (const std::u16string& name : names) {
    Precinct& r = AddRegion(&set, name);
    r.number = n++;
    r.pkProtect = n % 2 == 0;
    // Negative zero, the smallest subnormal and the largest finite float: a lost sign or a digit
    // too few would show in the bitwise comparison.
    AddMark(&r, name, {-0.0f, 1e-45f, 3.4028235e38f});
    // The lone "?" must pass as ordinary text: the encoder refuses music by info.unheld, not by
    // how the text looks.
    for (const char16_t* music : {u"夜曲.mp3", u"", u"with space.mp3", u"?"}) AddMusic(&r, music);
    // Music paths are kept in code page 936, which has no emoji, so that one name is replaced by
    // "x". The others put the same awkward text through the prefix handling as well.
    r.musicPath = Narrow(u"music\\" + (name.find(u"\U0001F600") == std::u16string::npos ? name : u"x"));
  }
  Precinct& floats = AddRegion(&set, u"floats");
  const float inf = std::numeric_limits<float>::infinity();
  floats.points.clear();
  // Infinities must be written, unlike NaN. The next points probe the edge of exact integers
  // (2^24), values needing all nine digits, and the border between normal and subnormal numbers.
  floats.points.push_back({inf, -inf, 0.1f});
  floats.points.push_back({16777216.0f, 123456.79f, -1e-38f});
  floats.points.push_back({1e7f, 1.17549435e-38f, 7});
  floats.respawn = {0.3f, -0.0f, 2.5e-44f};
  floats.domain = 2147483647;
  floats.instance = -5;
  Precinct& empty = AddRegion(&set, u"empty");
  // Without points the count line says 0 and the marks or music path follow respawn directly.
  empty.points.clear();
  ExpectRoundTrip(set);
}

TEST_F(CltFormatTest, GeneratedSetsReadBackUnchanged) {
  // The fixed seed gives the same sets on every run, so a failing round can be repeated.
  std::mt19937 random(20261220);
  auto any_float = [&] {
    for (;;) {
      // Drawing raw bits reaches infinities, subnormals and both zeros, which a uniform range
      // would hardly hit. NaN is drawn again because the encoder refuses it.
      const uint32_t bits = random();
      float f;
      std::memcpy(&f, &bits, sizeof(f));
      if (!std::isnan(f)) return f;
    }
  };
  const char16_t alphabet[] = u"ab (),;\"/*北门\t-1.";
  for (int round = 0; round < 20; ++round) {
    Precinct set;
    set.fileValue = static_cast<int32_t>(random());
    const int regions = 1 + random() % 30;
    for (int i = 0; i < regions; ++i) {
      std::u16string name;
      const int length = random() % 12;
      bool has_quote = false, has_close = false;
      for (int k = 0; k < length; ++k) {
        // The -1 leaves out the literal's terminator; a U+0000 in a name would be refused.
        char16_t c = alphabet[random() % (sizeof(alphabet) / sizeof(char16_t) - 1)];
        // Keeps '"' and ')' from meeting in one name: after a quote, a drawn ')' becomes 'x'.
        // Together they could leave no way to quote it, and the set would be refused instead of
        // read back.
        if ((c == u'"' && has_close) || (c == u')' && has_quote)) c = u'x';
        has_quote |= c == u'"';
        has_close |= c == u')';
        name += c;
      }
      Precinct& r = AddRegion(&set, name);
      r.number = static_cast<int32_t>(random());
      r.priority = static_cast<int32_t>(random());
      r.targetInstance = static_cast<int32_t>(random());
      r.musicInterval = static_cast<int32_t>(random());
      r.loopType = static_cast<int32_t>(random());
      r.instance = static_cast<int32_t>(random());
      r.domain = static_cast<int32_t>(random());
      r.pkProtect = random() % 2 == 0;
      r.respawn = {any_float(), any_float(), any_float()};
      r.points.clear();
      for (int k = random() % 8; k > 0; --k) r.points.push_back({any_float(), any_float(), any_float()});
      for (int k = random() % 3; k > 0; --k) AddMark(&r, name + u"m", {any_float(), any_float(), any_float()});
      r.musicPath = Narrow(u"music\\" + name);
      r.musicPath2 = Narrow(u"music\\曲" + std::u16string(1, static_cast<char16_t>(u'0' + random() % 10)));
      for (int k = random() % 4; k > 0; --k) AddMusic(&r, name + u".mp3");
    }
    SCOPED_TRACE(round);
    ExpectRoundTrip(set);
  }
}

TEST_F(CltFormatTest, ValuesAFileCannotHoldAreRefused) {
  struct Case {
    const char* label;
    void (*change)(Precinct*, SetInfo*);
    const char* message;
  };
  // Each change breaks one rule in an otherwise valid region, so the message names that field. The
  // NaN case needs AddRegion to supply at least two points.
  const Case cases[] = {
      {"NaN", [](Precinct* r, SetInfo*) { r->points[1].z = std::nanf(""); },
       "regions[0].points[1]: NaN cannot be written"},
      {"quote and paren", [](Precinct* r, SetInfo*) { r->name = u"a \")"; },
       "regions[0].name: \"a \")\" holds both"},
      {"too long",
       [](Precinct* r, SetInfo*) { AddMark(r, std::u16string(2048, u'x'), {0, 0, 0}); },
       "regions[0].marks[0].name: \"xxxx"},
      {"nul", [](Precinct* r, SetInfo*) { r->name = Wide(std::u16string(u"a\0b", 3)); }, "U+0000"},
      {"emoji music", [](Precinct* r, SetInfo* info) { AddMusic(r, u"\U0001F600.mp3", info); },
       "regions[0].musicList[0]: \"\xF0\x9F\x98\x80.mp3\" holds characters outside code page 936"},
      {"no prefix", [](Precinct* r, SetInfo*) { r->musicPath2 = ""; },
       "regions[0].musicPath2: \"\" does not begin with music\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Precinct set;
    SetInfo info;
    c.change(&AddRegion(&set, u"A"), &info);
    // Old content must be gone after a refusal. Most cases fail after the header and part of the
    // record are written, so the final check also covers dropping partial output.
    std::string bytes = "stale";
    std::string error;
    EXPECT_FALSE(EncodeRegionFile(set, info, &bytes, &error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace
