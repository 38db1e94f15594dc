// The JSON document: the reader's values, its refusals with where and why,
// and documents written by the writer reading back to the same set.
#include "region/json_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "region/clt_format.h"
#include "region/precinct.h"
#include "region/region_test_util.h"
#include "sdk/base/utf8_text.h"

namespace {

using region_test::kMinimalDocument;

// The length is passed explicitly, so the copy takes the whole string instead of stopping at the
// first zero unit.
std::u16string Wide(const VWString& s) { return std::u16string(s, static_cast<size_t>(s.GetLength())); }
// Byte strings are widened first and then go through the overload above, so record text can be
// compared with UTF-16 literals whichever string type holds it.
std::u16string Wide(const VString& s) {
  VWString wide = ToWideString(static_cast<const char*>(s));
  return Wide(wide);
}

TEST(JsonFormatTest, ReadsTheDumpDocument) {
  Precinct set;
  SetInfo info;
  std::string error;
  // A failed read must end the test here, because the lines below index into regions and marks.
  ASSERT_TRUE(ReadJson(kMinimalDocument, std::strlen(kMinimalDocument), &set, &info, &error)) << error;
  ASSERT_EQ(set.regions.size(), 1);
  const Precinct& r = *set.regions[0];
  EXPECT_EQ(set.fileValue, 3);
  EXPECT_EQ(r.domain, 7);
  EXPECT_TRUE(r.pkProtect);
  // isinf accepts both signs, so the comparison with zero is what tells the two infinities apart.
  // The NaN in z needs isnan, since NaN equals nothing, itself included.
  EXPECT_TRUE(std::isinf(r.marks[0]->pos.x) && r.marks[0]->pos.x > 0);
  EXPECT_TRUE(std::isinf(r.marks[0]->pos.y) && r.marks[0]->pos.y < 0);
  EXPECT_TRUE(std::isnan(r.marks[0]->pos.z));
  EXPECT_EQ(Wide(r.musicPath), u"music\\a");
  // The emoji has no form in code page 936: the record holds stand-ins and
  // the text as given is noted.
  ASSERT_EQ(info.unheld.size(), 1u);
  // A note locates its text by zero-based region index, key and position in the list, and keeps
  // the characters as UTF-8.
  EXPECT_EQ(info.unheld[0].region, 0);
  EXPECT_EQ(info.unheld[0].key, "musicList");
  EXPECT_EQ(info.unheld[0].item, 0);
  EXPECT_EQ(info.unheld[0].utf8, "北\U0001F600");
  EXPECT_TRUE(info.complete);
}

// Table-driven: most cases are the valid document with one spot changed, so the refusal can be
// traced to that change. Each expected message need only occur somewhere in the error, which lets
// a case pin the place, the reason or both.
TEST(JsonFormatTest, MalformedInputIsRefusedWithWhereAndWhy) {
  const std::string good = kMinimalDocument;
  // Edits the first occurrence of `from` in a fresh copy, leaving `good` intact for the next case.
  // The check is EXPECT because ASSERT returns void, which does not compile in a lambda that
  // returns a string. If `from` is absent, the replace at npos throws out_of_range.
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
    // Cut to 120 characters because some cases hold 100000 brackets, which would swamp a failure
    // report.
    SCOPED_TRACE(c.text.substr(0, 120));
    // Fresh outputs for each case, so nothing a refused document left behind can reach the next
    // one.
    Precinct set;
    SetInfo info;
    std::string error;
    EXPECT_FALSE(ReadJson(c.text.data(), c.text.size(), &set, &info, &error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
}

// No clock is read: reading time that grew with the square of the count would show only as a test
// that hardly ends. At 8 characters a point the array is about 2.4 million characters.
TEST(JsonFormatTest, EnormousArraysAreReadInLinearTime) {
  std::string text = "{\"complete\":true,\"fileValue\":0,\"regions\":[{\"name\":\"A\",\"number\":1,"
                     "\"priority\":2,\"targetInstance\":3,\"musicInterval\":4,\"loopType\":5,"
                     "\"instance\":6,\"domain\":7,\"pkProtect\":true,\"respawn\":[1,2,3],\"points\":[";
  for (int i = 0; i < 300000; ++i) text += i == 0 ? "[1,2,3]" : ",[1,2,3]";
  text += "],\"marks\":[],\"musicPath\":\"music\\\\a\",\"musicPath2\":\"music\\\\b\",\"musicList\":[]}]}";
  Precinct set;
  SetInfo info;
  std::string error;
  ASSERT_TRUE(ReadJson(text.data(), text.size(), &set, &info, &error)) << error;
  EXPECT_EQ(set.regions[0]->points.size(), 300000);
}

// What the writer prints, the reader reads back to the same values: every
// field of the list both ways, text with escapes and code-page music.
TEST(JsonFormatTest, WrittenDocumentsReadBackToTheSameSet) {
  Precinct set;
  set.fileValue = -12;
  for (int i = 0; i < 3; ++i) {
    // The first name needs escaping (quotes, backslash, tab) and the others hold an emoji. Unlike
    // an emoji in musicList, one in a name must leave no note, which the check on unheld below
    // confirms.
    Precinct& r = region_test::AddRegion(&set, i == 0 ? u"a \"q\" \\ \t\x7F/é" : u"北门 \U0001F600");
    r.number = i;
    r.priority = -i;
    r.targetInstance = 100 + i;
    r.musicInterval = 7 * i;
    r.loopType = 2;
    r.instance = -3;
    // The largest 32-bit int, the last value before the reader's range refusal.
    r.domain = 2147483647;
    r.pkProtect = i == 1;
    // Floats that careless printing would lose: 0.1f has no exact binary form, -0.0f differs from
    // zero only in sign, and 1e-45f rounds to the smallest subnormal, 2^-149.
    r.respawn = {0.1f, -0.0f, 1e-45f};
    // The last region covers an empty points array.
    if (i == 2) r.points.clear();
    region_test::AddMark(&r, u"m\n" + std::u16string(1, u'0' + i), {3.5f, 1e30f, -7});
    region_test::AddMusic(&r, u"夜曲.mp3");
    region_test::AddMusic(&r, u"");
    r.musicPath2 = region_test::Narrow(u"music\\曲 b");
  }
  // tmpfile opens for both writing and reading in binary mode, so the bytes come back unchanged,
  // and the file is removed when closed.
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  SetInfo written;
  written.complete = false;
  {
    // The block ends the sink's life before the file is rewound and read, and Finish is checked
    // while the sink still exists.
    OutputSink sink(file);
    WriteJson(set, written, sink);
    ASSERT_TRUE(sink.Finish());
  }
  std::rewind(file);
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof(buf), file)) > 0) text.append(buf, got);
  std::fclose(file);

  Precinct back;
  SetInfo info;
  // Set to the opposite of what was written, so a reader that left the field alone would fail the
  // check below.
  info.complete = true;
  std::string error;
  ASSERT_TRUE(ReadJson(text.data(), text.size(), &back, &info, &error)) << error;
  EXPECT_FALSE(info.complete);
  EXPECT_TRUE(info.unheld.empty());
  EXPECT_TRUE(SameRegions(back, set, &error)) << error;
}

// A large document is read in pieces: the same regions in the same order,
// music the code page cannot hold noted at its region's index, and a fault
// far in named where it stands, as the reading in order names it.
TEST(JsonFormatTest, LargeDocumentsReadInPiecesAsInOrder) {
  std::string text = "{\"complete\":true,\"version\":7,\"fileValue\":0,\"regions\":[";
  const int kRegions = 30000;
  for (int i = 0; i < kRegions; ++i) {
    // Every region starts on a new line after the opening one, so region i stands on line i + 2.
    // The expected error position below relies on this.
    text += i > 0 ? ",\n" : "\n";
    text += "{\"name\":\"R" + std::to_string(i) + "\",\"number\":" + std::to_string(i) +
            ",\"priority\":2,\"targetInstance\":3,\"musicInterval\":4,\"loopType\":5,\"instance\":6,"
            "\"domain\":7,\"pkProtect\":true,\"respawn\":[1,2,3],\"points\":[[0,0,0],[1,0,0],[1,0,1]],"
            "\"marks\":[{\"name\":\"m\",\"pos\":[1,2,3]}],\"musicPath\":\"music\\\\a\","
            "\"musicPath2\":\"music\\\\b\",\"musicList\":[\"" +
            std::string(i == 25000 ? "\\ud83d\\ude00" : "x.mp3") + "\"]}";
  }
  text += "]}\n";
  // Guards the premise that the document is large: above 8 MiB, which over 30000 regions means
  // about 280 bytes each.
  ASSERT_GT(text.size(), size_t{8} << 20);
  Precinct set;
  SetInfo info;
  std::string error;
  ASSERT_TRUE(ReadJson(text.data(), text.size(), &set, &info, &error)) << error;
  ASSERT_EQ(set.regions.size(), kRegions);
  // ASSERT stops at the first region out of order instead of reporting up to 30000 of them.
  for (int i = 0; i < kRegions; ++i) ASSERT_EQ(set.regions[i]->number, i);
  ASSERT_EQ(info.unheld.size(), 1u);
  EXPECT_EQ(info.unheld[0].region, 25000);
  // A fault in region 28,000.
  std::string bad = text;
  // The trailing comma ties the match to the whole number. The 15 characters replaced below are
  // exactly this search text.
  const size_t at = bad.find("\"number\":28000,");
  ASSERT_NE(at, std::string::npos);
  bad.replace(at, 15, "\"number\":\"x\",");
  Precinct none;
  SetInfo none_info;
  EXPECT_FALSE(ReadJson(bad.data(), bad.size(), &none, &none_info, &error));
  // Cuts the error at its second colon, leaving the position and the path without the reason. The
  // column is the distance from the last newline to the opening quote of "x", which counts from
  // one because the newline itself is at distance zero. `at` stays valid in the edited text since
  // the edit starts there.
  EXPECT_EQ(error.substr(0, error.find(':', error.find(':') + 1)),
            "line 28002, column " + std::to_string(bad.find("\"x\"", at) - bad.rfind('\n', at)) +
                ": regions[28000].number")
      << error;
}

// The infinities are strings a strict reader takes, and the version goes
// into the set's information; documents without it (older dumps) read too.
TEST(JsonFormatTest, InfinitiesAndTheVersionReadBack) {
  Precinct set;
  Precinct& r = region_test::AddRegion(&set, u"A");
  r.respawn = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
               std::numeric_limits<float>::quiet_NaN()};
  SetInfo written;
  written.complete = true;
  written.version_known = true;
  written.version = 4;
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    OutputSink sink(file);
    WriteJson(set, written, sink);
    ASSERT_TRUE(sink.Finish());
  }
  std::rewind(file);
  // One read of up to 4096 bytes is enough for a single small region; the string is then cut to
  // the bytes that arrived.
  std::string text(1 << 12, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // thereby the order of the leading keys.
  EXPECT_EQ(text.rfind("{\"complete\":true,\"version\":4,\"fileValue\":0,", 0), 0u) << text;
  EXPECT_NE(text.find("\"respawn\":[\"Infinity\",\"-Infinity\",null]"), std::string::npos) << text;
  Precinct back;
  SetInfo info;
  std::string error;
  ASSERT_TRUE(ReadJson(text.data(), text.size(), &back, &info, &error)) << error;
  EXPECT_TRUE(info.version_known);
  EXPECT_EQ(info.version, 4);
  const Point3 p = back.regions[0]->respawn;
  EXPECT_TRUE(std::isinf(p.x) && p.x > 0);
  EXPECT_TRUE(std::isinf(p.y) && p.y < 0);
  EXPECT_TRUE(std::isnan(p.z));
  // Without the member: no version known.
  Precinct old;
  SetInfo old_info;
  ASSERT_TRUE(ReadJson(kMinimalDocument, std::strlen(kMinimalDocument), &old, &old_info, &error)) << error;
  EXPECT_FALSE(old_info.version_known);
  // Other strings are no float, and the version is a whole number.
  const std::string bad_float = std::string(text).replace(text.find("\"-Infinity\""), 11, "\"-inf\"");
  EXPECT_FALSE(ReadJson(bad_float.data(), bad_float.size(), &old, &old_info, &error));
  EXPECT_NE(error.find("regions[0].respawn: expected a number, null, \"Infinity\" or \"-Infinity\""),
            std::string::npos) << error;
  // The first 4 in the text is the version, as the prefix checked above has no earlier one.
  // Quoting it turns the number into a string.
  const std::string bad_version = std::string(text).replace(text.find("4"), 1, "\"4\"");
  EXPECT_FALSE(ReadJson(bad_version.data(), bad_version.size(), &old, &old_info, &error));
  EXPECT_NE(error.find("version: expected a number"), std::string::npos) << error;
}

}  // namespace
