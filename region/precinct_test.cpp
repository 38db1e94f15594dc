/*
 * Builds region files in memory as UTF-16 text, loads them through Precinct and compares the
 * fields, the return value and the load record with expected values. Tests on the fixture write
 * their bytes into a temporary directory of their own and load them from there or straight from
 * memory. One table of cases is run twice: once by path alone, and once through each way into a
 * load, so a new case is covered by both. The two allocation tests at the end stand apart from the
 * fixture: they read an example file from the source tree and repeat its load while allocations
 * fail.
 */
#include "region/precinct.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/codepage.h"
#include "sdk/file/file_image.h"
#include "sdk/memory/mem_fault_sweep.h"
#include "sdk/script/wscript_file.h"
#include "sdk/testing/temp_dir.h"

namespace {

// UTF-16 LE bytes of the lines joined by `eol`, byte-order mark first.
std::string RegionFile(const std::vector<std::u16string>& lines, const std::u16string& eol = u"\r\n",
                       const std::string& mark = "\xFF\xFE") {
  // The separator goes between lines and not after the last one, so the text ends directly on its
  // last token. A case that wants a closing line end adds an empty last line, as header_only does.
  std::u16string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += eol;
    text += lines[i];
  }
  // The mark is written as given, while the code units below are low byte first whatever it says.
  // The big-endian case therefore changes the two mark bytes alone, and an empty mark leaves text
  // that starts with its first letter.
  std::string out = mark;
  // Splits each code unit by value, so the result does not depend on the byte order of the
  // machine: 北 (0x5317) becomes the bytes 17 53.
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Widens char by char without decoding, which is right for ASCII only. Text beyond ASCII has to be
// written as a u"" literal.
std::u16string W(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Gives each test a directory of its own. The sets are not fixture members: a test makes its own
// Precinct, so regions cannot carry over from one test to the next.
class PrecinctTest : public testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<tgtest::TempDir>("precinct_");
    // A fatal failure in SetUp keeps the test body from running, so no test writes below an empty
    // directory name.
    ASSERT_FALSE(temp_->path().empty());
    dir_ = temp_->path();
  }
  void TearDown() override { ASSERT_TRUE(temp_->Remove()); }
  std::unique_ptr<tgtest::TempDir> temp_;
  std::string Write(const std::string& bytes, const std::string& name = "precinct.clt") {
    std::string path = dir_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed to a loader. Binary mode keeps the CR LF pairs and zero bytes
    // as they are. Writing to the same name again replaces the old content, so loops over cases
    // can reuse one file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  bool Load(Precinct& set, const std::string& bytes) { return set.Load(Write(bytes).c_str()); }

  std::string dir_;
};

// Compares floats exactly. That works because the numbers used in these tests, such as 20.5 or
// -40, have an exact 32-bit form; a value such as 0.1 would need a tolerance or an f suffix at the
// call.
void ExpectPoint(const Point3& p, float x, float y, float z) {
  EXPECT_EQ(x, p.x);
  EXPECT_EQ(y, p.y);
  EXPECT_EQ(z, p.z);
}

TEST_F(PrecinctTest, WorkedExample) {
  // After the name, a version 7 count line holds number, points, marks, priority, target instance,
  // music names, music interval, loop type, instance, domain and protection. So "12 4 1 5 0 2 30 1
  // 1 0 1" is region 12 with 4 points, 1 mark and 2 music names. Then come the respawn point, the
  // boundary points, the marks, the first music token, the listed names and the last music token.
  const std::vector<std::u16string> lines = {
      u"version 7",
      u"3",
      u"(North Gate)",
      u"12 4 1 5 0 2 30 1 1 0 1",
      u"100.0 20.5 -40.0",
      u"0 0 0",
      u"200 0 0",
      u"200 0 200",
      u"0 0 200",
      u"(Old Well) 50 10 60",
      u"gate_theme.mp3",
      u"day_a.mp3, day_b.mp3",
      u"gate_night.mp3",
      u"(South_Field)",
      u"13 3 0 1 0 0 0 0 1 0 0",
      u"0 0 0",
      u"0 0 0",
      u"10 0 0",
      u"10 0 10",
      u"field.mp3",
      u"field_night.mp3",
  };
  Precinct set;
  ASSERT_TRUE(Load(set, RegionFile(lines)));
  EXPECT_EQ(3, set.fileValue);
  ASSERT_EQ(2, set.regions.size());

  const Precinct& a = *set.regions[0];
  EXPECT_TRUE(a.name == u"North Gate");
  EXPECT_EQ(12, a.number);
  ASSERT_EQ(4, a.points.size());
  // The first point is 0 0 0 and not 100 20.5 -40: the line right after the counts is the respawn
  // point and takes no part in the point count.
  ExpectPoint(a.points[0], 0, 0, 0);
  ExpectPoint(a.points[1], 200, 0, 0);
  ExpectPoint(a.points[2], 200, 0, 200);
  ExpectPoint(a.points[3], 0, 0, 200);
  ASSERT_EQ(1, a.marks.GetSize());
  EXPECT_TRUE(a.marks[0]->name == u"Old Well");
  ExpectPoint(a.marks[0]->pos, 50, 10, 60);
  EXPECT_EQ(5, a.priority);
  EXPECT_EQ(0, a.targetInstance);
  EXPECT_EQ(30, a.musicInterval);
  EXPECT_EQ(1, a.loopType);
  EXPECT_EQ(1, a.instance);
  EXPECT_EQ(0, a.domain);
  EXPECT_TRUE(a.pkProtect);
  ExpectPoint(a.respawn, 100.0f, 20.5f, -40.0f);
  EXPECT_TRUE(a.musicPath == "music\\gate_theme.mp3");
  // Both names stand on one line with a comma between them. The comma separates tokens and does
  // not become part of a name.
  ASSERT_EQ(2, a.musicList.GetSize());
  EXPECT_TRUE(*a.musicList[0] == "day_a.mp3");
  EXPECT_TRUE(*a.musicList[1] == "day_b.mp3");
  EXPECT_TRUE(a.musicPath2 == "music\\gate_night.mp3");
  // Regions do not nest: a loaded record's own list stays empty, and only the set's list is
  // filled.
  EXPECT_EQ(0, a.regions.size());

  const Precinct& b = *set.regions[1];
  EXPECT_TRUE(b.name == u"South_Field");
  EXPECT_EQ(13, b.number);
  ASSERT_EQ(3, b.points.size());
  ExpectPoint(b.points[0], 0, 0, 0);
  ExpectPoint(b.points[1], 10, 0, 0);
  ExpectPoint(b.points[2], 10, 0, 10);
  EXPECT_EQ(0, b.marks.GetSize());
  EXPECT_EQ(0, b.musicList.GetSize());
  EXPECT_EQ(1, b.priority);
  EXPECT_EQ(0, b.targetInstance);
  EXPECT_EQ(0, b.musicInterval);
  EXPECT_EQ(0, b.loopType);
  EXPECT_EQ(1, b.instance);
  EXPECT_EQ(0, b.domain);
  EXPECT_FALSE(b.pkProtect);
  ExpectPoint(b.respawn, 0, 0, 0);
  // With a music count of 0 the first and last music tokens are still read. The count covers only
  // the names between them.
  EXPECT_TRUE(b.musicPath == "music\\field.mp3");
  EXPECT_TRUE(b.musicPath2 == "music\\field_night.mp3");
}

// One record in the layout of `version`, values chosen so each field is
// distinct from its default.
std::vector<std::u16string> VersionedFile(int version) {
  // Later versions add fields, and each test below on the version number puts one in at its place
  // in reading order. Version 1 gives "1 1 5 6 1 30 2", version 7 gives "12 1 1 5 6 1 30 2 9 8 1".
  std::vector<std::u16string> lines = {u"version " + W(std::to_string(version))};
  if (version >= 5) lines.push_back(u"77");
  // The quotes keep the comma and the space inside one token. Without them the name would end
  // early and the rest would be read as counts.
  lines.push_back(u"\"Gate, North\"");
  std::string counts;
  // Below version 2 there is no region number, so the line starts with the point count. A 12 left
  // in front would be taken as twelve points.
  if (version >= 2) counts = "12 1 1 5 6 1 30 2";
  else counts = "1 1 5 6 1 30 2";
  if (version >= 4) counts += " 9";
  if (version >= 6) counts += " 8";
  if (version >= 7) counts += " 1";
  lines.push_back(W(counts));
  lines.push_back(u"1.5 2.5 3.5");
  lines.push_back(u"4 5 6");
  lines.push_back(u"(Mark;1) 7 8 9");
  lines.push_back(u"first.mp3");
  lines.push_back(u"mid.mp3");
  // Below version 3 a record ends with its listed names. One more token here would be read as the
  // name of a further region.
  if (version >= 3) lines.push_back(u"last.mp3");
  return lines;
}

TEST_F(PrecinctTest, EveryVersionReadsItsFields) {
  // Only the upper end of the version is limited. -3 and 0 are accepted and read with the same
  // layout as version 1.
  for (int version : {-3, 0, 1, 2, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(version);
    Precinct set;
    ASSERT_TRUE(Load(set, RegionFile(VersionedFile(version))));
    EXPECT_EQ(version >= 5 ? 77 : 0, set.fileValue);
    ASSERT_EQ(1, set.regions.size());
    const Precinct& r = *set.regions[0];
    EXPECT_TRUE(r.name == u"Gate, North");
    EXPECT_EQ(version >= 2 ? 12 : 0, r.number);
    EXPECT_EQ(5, r.priority);
    EXPECT_EQ(6, r.targetInstance);
    EXPECT_EQ(30, r.musicInterval);
    EXPECT_EQ(2, r.loopType);
    EXPECT_EQ(version >= 4 ? 9 : 1, r.instance);
    EXPECT_EQ(version >= 6 ? 8 : 0, r.domain);
    EXPECT_EQ(version >= 7, r.pkProtect);
    ExpectPoint(r.respawn, 1.5f, 2.5f, 3.5f);
    ASSERT_EQ(1, r.points.size());
    ExpectPoint(r.points[0], 4, 5, 6);
    ASSERT_EQ(1, r.marks.GetSize());
    EXPECT_TRUE(r.marks[0]->name == u"Mark;1");
    ExpectPoint(r.marks[0]->pos, 7, 8, 9);
    EXPECT_TRUE(r.musicPath == "music\\first.mp3");
    ASSERT_EQ(1, r.musicList.GetSize());
    EXPECT_TRUE(*r.musicList[0] == "mid.mp3");
    if (version >= 3) {
      EXPECT_TRUE(r.musicPath2 == "music\\last.mp3");
    } else {
      // The path stays wholly empty when the version has no last music token; not even the
      // "music\" prefix is put in.
      EXPECT_TRUE(r.musicPath2.IsEmpty());
    }
  }
}

// One file image with what its load must give. The region count is checked for failing loads too,
// since regions read before the failure are kept.
struct LoadCase {
  const char* name;
  std::string bytes;
  bool result;
  int regions;
  int file_value;  // expected fileValue (the set starts with -99)
  // May be null. It is called after the region count has been asserted, so it can index the
  // regions without testing the size itself.
  std::function<void(const Precinct&)> check;
};

std::vector<LoadCase> LoadCases() {
  // One whole version 7 record: the name R, eleven numbers, a respawn line and two music tokens.
  // Cases append it to show that reading is still in step after the header.
  const std::u16string tail = u"R 1 0 0 0 0 0 0 0 0 0 0\r\n0 0 0\r\na.mp3\r\nb.mp3";
  // The same record for version 5, two numbers shorter because domain and protection are not in
  // that layout. With the longer line the two spare zeros would be read as part of the respawn
  // point.
  const std::u16string tail5 = u"R 1 0 0 0 0 0 0 0 0\r\n0 0 0\r\na.mp3\r\nb.mp3";
  // The expected file value shows how far a load came. A header that is refused leaves the preset
  // -99 alone, while an accepted version without a file-level number, such as 4, sets it to 0. A
  // load that fails later, inside a region, has already stored the number from the file.
  std::vector<LoadCase> cases = {
      {"keyword_mixed_case", RegionFile({u"VeRsIoN 7", u"4", tail}), true, 1, 4, nullptr},
      {"keyword_quoted", RegionFile({u"\"VERSION\" 7 5", tail}), true, 1, 5, nullptr},
      {"keyword_parenthesised", RegionFile({u"(version) 7 6", tail}), true, 1, 6, nullptr},
      {"tokens_and_comments_before", RegionFile({u"// made by hand", u"/* a", u"b */ junk 1 2,",
                                                 u"version 7 8", tail}),
       true, 1, 8, nullptr},
      {"header_only", RegionFile({u"version 7", u"3", u""}), true, 0, 3, nullptr},
      {"header_only_v4", RegionFile({u"version 4"}), true, 0, 0, nullptr},
      {"no_version", RegionFile({u"verzion 7", u"3", tail}), false, 0, -99, nullptr},
      {"version_8", RegionFile({u"version 8", u"3", tail}), false, 0, -99, nullptr},
      {"version_100", RegionFile({u"version 100"}), false, 0, -99, nullptr},
      // The number on the next line becomes the first region's name: version 0.
      {"version_on_next_line",
       RegionFile({u"version", u"7", u"1 0 5 0 0 30 1", u"1 2 3", u"4 5 6", u"theme.mp3"}), true, 1, 0,
       [](const Precinct& s) {
         // Version 0 uses the short layout, so "1 0 5 0 0 30 1" means 1 point, no marks, priority
         // 5, target instance 0, no music names, interval 30 and loop type 1.
         const Precinct& r = *s.regions[0];
         EXPECT_TRUE(r.name == u"7");
         EXPECT_EQ(0, r.number);
         ASSERT_EQ(1, r.points.size());
         ExpectPoint(r.points[0], 4, 5, 6);
         EXPECT_EQ(5, r.priority);
         EXPECT_EQ(30, r.musicInterval);
         EXPECT_EQ(1, r.instance);
         EXPECT_FALSE(r.pkProtect);
         EXPECT_TRUE(r.musicPath == "music\\theme.mp3");
         EXPECT_TRUE(r.musicPath2.IsEmpty());
       }},
      {"file_value_on_a_later_line", RegionFile({u"version 5", u"", u"// value:", u"42", tail5}), true, 1,
       42, nullptr},
      {"file_value_on_version_line", RegionFile({u"version 5 43", tail5}), true, 1, 43, nullptr},
      // Only 12 and 4 on the count line: every later count value is 4.
      {"short_count_line",
       RegionFile({u"version 7", u"0", u"Short", u"12 4", u"1 2 3", u"0 0 0", u"1 0 0", u"1 1 0",
                   u"0 1 0", u"m1 1 1 1", u"m2 2 2 2", u"m3 3 3 3", u"m4 4 4 4", u"first.mp3",
                   u"a.mp3 b.mp3 c.mp3 d.mp3", u"last.mp3"}),
       true, 1, 0,
       [](const Precinct& s) {
         const Precinct& r = *s.regions[0];
         EXPECT_EQ(12, r.number);
         EXPECT_EQ(4, r.points.size());
         EXPECT_EQ(4, r.marks.GetSize());
         EXPECT_EQ(4, r.priority);
         EXPECT_EQ(4, r.targetInstance);
         EXPECT_EQ(4, r.musicList.GetSize());
         EXPECT_EQ(4, r.musicInterval);
         EXPECT_EQ(4, r.loopType);
         EXPECT_EQ(4, r.instance);
         EXPECT_EQ(4, r.domain);
         EXPECT_TRUE(r.pkProtect);
         ExpectPoint(r.respawn, 1, 2, 3);
         // The text holds exactly four points, four marks and four listed names. Finding last.mp3
         // here shows that the repeated 4 was used for all three counts and that nothing after
         // them slipped.
         EXPECT_TRUE(r.musicPath2 == "music\\last.mp3");
       }},
      // Surplus count tokens become the respawn x and y; z repeats y.
      {"long_count_line",
       RegionFile({u"version 7", u"0", u"Long", u"12 1 0 5 0 0 30 1 1 0 1 7.5 8.5", u"10 20 30",
                   u"m.mp3", u"n.mp3"}),
       true, 1, 0,
       [](const Precinct& s) {
         const Precinct& r = *s.regions[0];
         // A point may start on a new line, but its later numbers stay on the line where it
         // started. That is why z does not take the 10 below, which is left whole for the boundary
         // point.
         ExpectPoint(r.respawn, 7.5f, 8.5f, 8.5f);
         ASSERT_EQ(1, r.points.size());
         ExpectPoint(r.points[0], 10, 20, 30);
         EXPECT_TRUE(r.musicPath == "music\\m.mp3");
         EXPECT_TRUE(r.musicPath2 == "music\\n.mp3");
       }},
      {"pk_values",
       RegionFile({u"version 7", u"0", u"P2 1 0 0 0 0 0 0 0 0 0 2", u"0 0 0", u"a", u"b",
                   u"P0 1 0 0 0 0 0 0 0 0 0 0", u"0 0 0", u"a", u"b", u"Pm 1 0 0 0 0 0 0 0 0 0 -1",
                   u"0 0 0", u"a", u"b"}),
       true, 3, 0,
       [](const Precinct& s) {
         // Protection is on for a value above zero, not for any value other than zero: 2 turns it
         // on, 0 and -1 do not.
         EXPECT_TRUE(s.regions[0]->pkProtect);
         EXPECT_FALSE(s.regions[1]->pkProtect);
         EXPECT_FALSE(s.regions[2]->pkProtect);
       }},
      {"cut_inside_music_names",
       RegionFile({u"version 7", u"9", u"Whole 1 0 0 0 0 1 0 0 0 0 0", u"0 0 0", u"x.mp3", u"y.mp3",
                   u"z.mp3", u"Cut 2 0 0 0 0 3 0 0 0 0 0", u"0 0 0", u"p.mp3", u"q.mp3"}),
       false, 1, 9,
       [](const Precinct& s) {
         // The region named Cut asks for three listed names, but after p.mp3 only q.mp3 is left. A
         // missing listed name fails the load, unlike a missing number, which repeats the last
         // token. The unfinished region is not added, and the one before it stays.
         EXPECT_TRUE(s.regions[0]->name == u"Whole");
         EXPECT_EQ(1, s.regions[0]->musicList.GetSize());
       }},
      // Cut before the music count: the repeated 0 means no music names.
      {"truncated_with_complete_music", RegionFile({u"version 7", u"1", u"T 1 0 0 5 0 0"}), true, 1, 1,
       [](const Precinct& s) {
         // The six numbers are region number 1, no points, no marks, priority 5, target instance 0
         // and music count 0. From the music interval on, the reads find nothing and take that
         // last 0 again.
         const Precinct& r = *s.regions[0];
         EXPECT_EQ(5, r.priority);
         EXPECT_EQ(0, r.targetInstance);
         EXPECT_EQ(0, r.instance);  // the repeated value, not the default
         ExpectPoint(r.respawn, 0, 0, 0);
         // The music tokens repeat the last token as well, so the 0 becomes a file name behind the
         // prefix.
         EXPECT_TRUE(r.musicPath == "music\\0");
         EXPECT_TRUE(r.musicPath2 == "music\\0");
       }},
      {"negative_counts", RegionFile({u"version 7", u"0", u"N 1 -5 -2 0 0 -1 0 0 0 0 0", u"0 0 0", u"a", u"b"}),
       true, 1, 0,
       [](const Precinct& s) {
         // Counts of -5, -2 and -1 act as zero. No tokens are skipped for them, so a and b are
         // still the first and last music tokens.
         const Precinct& r = *s.regions[0];
         EXPECT_EQ(0, r.points.size());
         EXPECT_EQ(0, r.marks.GetSize());
         EXPECT_EQ(0, r.musicList.GetSize());
         EXPECT_TRUE(r.musicPath2 == "music\\b");
       }},
      {"over_long_music_name",
       RegionFile({u"version 7", u"0", u"L 1 0 0 0 0 1 0 0 0 0 0", u"0 0 0", u"a",
                   std::u16string(2048, u'x'), u"b"}),
       false, 0, 0, nullptr},
      // A read that fails on an over-long token ends the search for "version"
      // and, where a region would start, the set.
      {"over_long_before_version", RegionFile({std::u16string(3000, u'v'), u"version 7", u"1", tail}), false,
       0, -99, nullptr},
      {"over_long_where_region_starts",
       RegionFile({u"version 7", u"1", tail, std::u16string(3000, u'n'), tail}), true, 1, 1, nullptr},
      // An over-long number reads as its first 2047 digits (saturated), and
      // the rest of it becomes the point count: far too many for the text.
      {"over_long_number",
       RegionFile({u"version 7", u"1", tail, u"N " + std::u16string(5000, u'7'), u"0 0 0", u"a", u"b"}),
       false, 1, 1, nullptr},
      {"lf_only_line_ends", RegionFile({u"version 7", u"2", tail}, u"\n"), true, 1, 2, nullptr},
      {"no_byte_order_mark", RegionFile({u"version 7", u"2", tail}, u"\r\n", ""), false, 0, -99, nullptr},
      {"big_endian_mark", RegionFile({u"version 7", u"2", tail}, u"\r\n", "\xFE\xFF"), false, 0, -99,
       nullptr},
      {"empty_file", "", false, 0, -99, nullptr},
      {"mark_only", "\xFF\xFE", false, 0, -99, nullptr},
      {"not_a_region_file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false, 0, -99, nullptr},
      {"chinese_names",
       RegionFile({u"version 7", u"0", u"北门", u"1 0 0 0 0 1 0 0 0 0 0", u"0 0 0", u"主题.mp3",
                   u"夜曲.mp3", u"(南 门)"}),
       true, 1, 0,
       [](const Precinct& s) {
         const Precinct& r = *s.regions[0];
         EXPECT_TRUE(r.name == u"北门");
         ASSERT_EQ(1, r.musicList.GetSize());
         // Code page 936 bytes of 夜曲.
         EXPECT_TRUE(*r.musicList[0] == "\xD2\xB9\xC7\xFA.mp3");
         // These two go through the same converter as the reader, so they would agree under
         // whatever code page it uses. The literal bytes above are what pins the result to one
         // code page.
         EXPECT_TRUE(r.musicPath == ("music\\" + ToNarrowString(u"主题.mp3")));
         EXPECT_TRUE(r.musicPath2 == ("music\\" + ToNarrowString(u"南 门")));
       }},
  };
  return cases;
}

TEST_F(PrecinctTest, LoadCases) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    Precinct set;
    // A value that no case expects from a file, so a load that left the field alone can be told
    // from one that stored 0.
    set.fileValue = -99;
    EXPECT_EQ(c.result, Load(set, c.bytes));
    EXPECT_EQ(c.file_value, set.fileValue);
    // Has to be fatal: the check that follows indexes the regions, and would run past the end if
    // there were fewer.
    ASSERT_EQ(c.regions, set.regions.size());
    if (c.check) c.check(set);
  }
}

// Compares the stop, the version and the region counts. The value at which the text ended, the
// region lines and the list of values that are no number do not take part.
bool SameRecord(const Precinct::LoadRecord& a, const Precinct::LoadRecord& b) {
  return a.stop == b.stop && a.version_read == b.version_read && a.version == b.version &&
         a.regions_appended == b.regions_appended && a.failed_region == b.failed_region;
}

// Every way into a load (a path, a file object, bytes in memory, an open
// reader) reads the same bytes into the same set and records the same stop.
TEST_F(PrecinctTest, EveryRoadLoadsTheSame) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    // Written once for each case. The loads by path, by file object and by reader share this file,
    // while the load from memory uses the bytes it was written from.
    const std::string path = Write(c.bytes);
    Precinct::LoadRecord by_path;
    by_path.failed_region = 99;  // each load fills the whole record
    {
      Precinct set;
      set.fileValue = -99;
      EXPECT_EQ(c.result, set.Load(path.c_str(), &by_path));
      EXPECT_EQ(c.regions, by_path.regions_appended);
      EXPECT_EQ(c.result, by_path.stop == Precinct::LoadStop::kComplete);
      if (by_path.stop == Precinct::LoadStop::kRegionUnreadable) {
        // Regions count from 0, so the one that failed has the same number as the count already
        // added: with one region kept, the failing one is region 1.
        EXPECT_EQ(c.regions, by_path.failed_region);
      }
    }
    const std::function<bool(Precinct&, Precinct::LoadRecord*)> roads[] = {
        [&](Precinct& set, Precinct::LoadRecord* record) {
          return set.LoadFromMemory(c.bytes.data(), c.bytes.size(), record);
        },
        [&](Precinct& set, Precinct::LoadRecord* record) {
          // The result of Open is not looked at, because some cases hold no usable text. The load
          // itself must then answer false, with the same stop as the load by path.
          VFileImage image;
          image.Open("", path.c_str(), VFO_READ | VFO_BINARY);
          return set.LoadFromFile(&image, record);
        },
        [&](Precinct& set, Precinct::LoadRecord* record) {
          // Also opened without a test. A file that is empty or lacks the FF FE mark leaves the
          // reader closed, and the load must report that as no text. A file with the mark alone
          // does open, so it fails for want of a version instead.
          VWScriptFile script;
          script.Open(path.c_str());
          const bool loaded = set.LoadFromReader(script, record);
          // The reader stays the caller's, its text whole.
          EXPECT_EQ(script.IsOpen(), !c.bytes.empty() && c.bytes.compare(0, 2, "\xFF\xFE") == 0);
          return loaded;
        },
    };
    for (const auto& road : roads) {
      Precinct set;
      set.fileValue = -99;
      Precinct::LoadRecord record;
      // A stale count, so that a load stopping at the header has to write 0 here and cannot pass
      // by leaving the record as it was.
      record.regions_appended = 99;
      EXPECT_EQ(c.result, road(set, &record));
      EXPECT_TRUE(SameRecord(by_path, record));
      EXPECT_EQ(c.file_value, set.fileValue);
      ASSERT_EQ(c.regions, set.regions.size());
      if (c.check) c.check(set);
    }
  }
}

// What a load records: where it stopped and what it knew by then.
TEST_F(PrecinctTest, RecordSaysWhereTheLoadStopped) {
  using Stop = Precinct::LoadStop;
  // This tail has no name in it; the cases put the name on the line before. Name and counts may
  // share a line or not, as the reader goes by tokens.
  const std::u16string tail = u"1 0 0 0 0 0 0 0 0 0 0\r\n0 0 0\r\na\r\nb";
  struct Case {
    const char* name;
    std::string bytes;
    Stop stop;
    bool version_read;
    int version;
    int regions;  // appended; a failed load stopped at the next one
  };
  // The neighbouring stops are told apart here. Two mark bytes and nothing else are a readable
  // text without a version, while no bytes or no mark means no text. A bare keyword is a complete
  // load of version 0 with no regions. Version 8 is refused, yet its number is recorded.
  const Case cases[] = {
      {"whole", RegionFile({u"version 7", u"1", u"A", tail, u"B", tail}), Stop::kComplete, true, 7, 2},
      {"bare_keyword", RegionFile({u"version"}), Stop::kComplete, true, 0, 0},
      {"empty", "", Stop::kNoText, false, 0, 0},
      {"mark_only", "\xFF\xFE", Stop::kNoVersion, false, 0, 0},
      {"no_mark", RegionFile({u"version 7"}, u"\r\n", ""), Stop::kNoText, false, 0, 0},
      {"no_version", RegionFile({u"edition 7", u"1", u"A", tail}), Stop::kNoVersion, false, 0, 0},
      {"version_8", RegionFile({u"version 8", u"1", u"A", tail}), Stop::kUnsupportedVersion, true, 8, 0},
      {"cut_music", RegionFile({u"version 7", u"1", u"A", tail, u"B 1 0 0 0 0 2 0 0 0 0 0", u"0 0 0",
                                u"a", u"b"}),
       Stop::kRegionUnreadable, true, 7, 1},
      {"count_past_margin", RegionFile({u"version 7", u"1", u"P 1 65537 0 0 0 0 0 0 0 0 0", u"1 2 3"}),
       Stop::kRegionUnreadable, true, 7, 0},
      {"over_long_music_name", RegionFile({u"version 7", u"0", u"A", tail, u"L 1 0 0 0 0 1 0 0 0 0 0",
                                           u"0 0 0", u"a", std::u16string(2048, u'x'), u"b"}),
       Stop::kRegionUnreadable, true, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Precinct set;
    Precinct::LoadRecord record;
    record.version = 99;
    EXPECT_EQ(c.stop == Stop::kComplete, set.LoadFromMemory(c.bytes.data(), c.bytes.size(), &record));
    EXPECT_EQ(c.stop, record.stop);
    EXPECT_EQ(c.version_read, record.version_read);
    EXPECT_EQ(c.version, record.version);
    EXPECT_EQ(c.regions, record.regions_appended);
    // The whole comparison with || is the condition of the ?:, so the expected size is the case's
    // count for a complete or unreadable load and 0 for a stop at the header.
    EXPECT_EQ(c.stop == Stop::kComplete || c.stop == Stop::kRegionUnreadable ? c.regions : 0,
              set.regions.size());
    EXPECT_EQ(c.stop == Stop::kRegionUnreadable ? c.regions : -1, record.failed_region);
  }
  // These three have no bytes to put in the table: a path that does not exist, a reader that was
  // not opened and a null file pointer. Each must end as a load without text.
  Precinct set;
  Precinct::LoadRecord record;
  EXPECT_FALSE(set.Load((dir_ + "/none.clt").c_str(), &record));
  EXPECT_EQ(Stop::kNoText, record.stop);
  VWScriptFile closed;
  EXPECT_FALSE(set.LoadFromReader(closed, &record));
  EXPECT_EQ(Stop::kNoText, record.stop);
  EXPECT_FALSE(set.LoadFromFile(nullptr, &record));
  EXPECT_EQ(Stop::kNoText, record.stop);
}

TEST_F(PrecinctTest, MissingFileFails) {
  Precinct set;
  EXPECT_FALSE(set.Load((dir_ + "/none.clt").c_str()));
  EXPECT_EQ(0, set.regions.size());
}

TEST_F(PrecinctTest, SecondLoadAppends) {
  const std::u16string tail = u"1 0 0 0 0 0 0 0 0 0 0\r\n0 0 0\r\na\r\nb";
  Precinct set;
  ASSERT_TRUE(set.Load(Write(RegionFile({u"version 7", u"1", u"A", tail, u"B", tail}), "one.clt").c_str()));
  ASSERT_TRUE(set.Load(Write(RegionFile({u"version 7", u"2", u"C", tail}), "two.clt").c_str()));
  // Regions add up over loads, but the file-level number is replaced: the first file gave 1, the
  // second 2.
  EXPECT_EQ(2, set.fileValue);
  ASSERT_EQ(3, set.regions.size());
  EXPECT_TRUE(set.regions[0]->name == u"A");
  EXPECT_TRUE(set.regions[1]->name == u"B");
  EXPECT_TRUE(set.regions[2]->name == u"C");
  // A failing Load keeps everything read so far.
  EXPECT_FALSE(set.Load(Write(RegionFile({u"version 8"}), "three.clt").c_str()));
  EXPECT_EQ(3, set.regions.size());
}

// A count far beyond what the rest of the text could hold fails the record;
// one within the margin reads as any file cut short does: the load succeeds,
// and no point or mark is made of text that is not there.
TEST_F(PrecinctTest, EnormousCounts) {
  struct Case {
    const char* name;
    std::u16string counts;
    bool result;
    int points;
    int marks;
  };
  // By the time a count is used no text is left that could hold even one item, so these cases show
  // the bare margin: 65536 is still let through and 65537 is refused.
  const Case cases[] = {
      {"points_2e9", u"P 1 2000000000 0 0 0 0 0 0 0 0 0", false, 0, 0},
      {"marks_2e9", u"M 1 0 2000000000 0 0 0 0 0 0 0 0", false, 0, 0},
      {"points_at_margin", u"P 1 65536 0 0 0 0 0 0 0 0 0", true, 0, 0},
      {"points_past_margin", u"P 1 65537 0 0 0 0 0 0 0 0 0", false, 0, 0},
      {"marks_at_margin", u"M 1 0 65536 0 0 0 0 0 0 0 0", true, 0, 0},
      {"marks_past_margin", u"M 1 0 65537 0 0 0 0 0 0 0 0", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The respawn line ends the text: nothing is left when the count is used.
    Precinct set;
    // A good region comes first, so a refused count also shows that what was read before it is
    // kept.
    bool ok = Load(set, RegionFile({u"version 7", u"0", u"Kept 1 0 0 0 0 0 0 0 0 0 0", u"0 0 0",
                                    u"k.mp3", u"k2.mp3", c.counts, u"1 2 3"}));
    EXPECT_EQ(c.result, ok);
    ASSERT_EQ(c.result ? 2 : 1, set.regions.size());
    EXPECT_TRUE(set.regions[0]->name == u"Kept");
    if (c.result) {
      const Precinct& r = *set.regions[1];
      // Expected to be 0 although the count said 65536: items are made only while there is text
      // for them, not up to the count.
      ASSERT_EQ(c.points, r.points.size());
      ASSERT_EQ(c.marks, r.marks.GetSize());
      // The respawn point is read before the boundary points, so it is whole even though the text
      // ends right behind it.
      ExpectPoint(r.respawn, 1, 2, 3);
    }
  }
}

TEST_F(PrecinctTest, ReadRecordFromReader) {
  // ReadRecord alone, on a reader positioned by the caller.
  std::string path = Write(RegionFile({u"Solo 4 1 0 2 3 0 5 6 7 8 0", u"1 1 1", u"9 9 9", u"start",
                                       u"end", u"next"}));
  // The text has no version header. A single record is read from wherever the reader stands, and
  // the caller has to supply the version that decides its layout.
  VWScriptFile script;
  ASSERT_TRUE(script.Open(path.c_str()));
  Precinct r;
  ASSERT_TRUE(r.ReadRecord(script, 7));
  EXPECT_TRUE(r.name == u"Solo");
  EXPECT_EQ(4, r.number);
  EXPECT_EQ(2, r.priority);
  EXPECT_EQ(3, r.targetInstance);
  EXPECT_EQ(5, r.musicInterval);
  EXPECT_EQ(6, r.loopType);
  EXPECT_EQ(7, r.instance);
  EXPECT_EQ(8, r.domain);
  EXPECT_FALSE(r.pkProtect);
  ASSERT_EQ(1, r.points.size());
  ExpectPoint(r.points[0], 9, 9, 9);
  EXPECT_TRUE(r.musicPath == "music\\start");
  EXPECT_TRUE(r.musicPath2 == "music\\end");
  // The reader rests after the record.
  ASSERT_TRUE(script.ReadToken(true));
  // Both sides are turned into strings so that the characters are compared, not addresses.
  EXPECT_EQ(std::u16string(u"next"), std::u16string(script.token));
}

}  // namespace

namespace {

// Repeated tokens (music names, music paths, mark names) may share storage
// between regions; each string still behaves as its own value.
TEST_F(PrecinctTest, RepeatedTokensGiveIndependentStrings) {
  std::vector<std::u16string> lines = {u"version 7", u"0"};
  for (int i = 0; i < 3; ++i) {
    // Each region has one point, two marks of the same name and two equal listed names. Texts
    // therefore repeat both inside a region and between regions, the two places where storage
    // could be shared.
    lines.insert(lines.end(), {W("R" + std::to_string(i)), u"1 1 2 0 0 2 0 0 1 0 0", u"0 0 0",
                               u"1 2 3", u"(Old Well) 1 1 1", u"(Old Well) 2 2 2", u"theme.mp3",
                               u"day.mp3", u"day.mp3", u"night.mp3"});
  }
  Precinct set;
  ASSERT_TRUE(Load(set, RegionFile(lines)));
  ASSERT_EQ(3, set.regions.size());
  for (int i = 0; i < 3; ++i) {
    const Precinct& r = *set.regions[i];
    EXPECT_EQ(VString("music\\theme.mp3"), r.musicPath);
    EXPECT_EQ(VString("music\\night.mp3"), r.musicPath2);
    ASSERT_EQ(2, r.musicList.GetSize());
    EXPECT_EQ(VString("day.mp3"), *r.musicList[0]);
    EXPECT_EQ(VString("day.mp3"), *r.musicList[1]);
    ASSERT_EQ(2, r.marks.GetSize());
    EXPECT_EQ(VString("Old Well"), ToNarrowString(r.marks[1]->name));
    ExpectPoint(r.points[0], 1, 2, 3);
  }
  // Changing one leaves the others as they were.
  set.regions[0]->musicPath += "!";
  *set.regions[1]->musicList[0] = "changed";
  set.regions[2]->marks[0]->name += u"?";
  EXPECT_EQ(VString("music\\theme.mp3!"), set.regions[0]->musicPath);
  EXPECT_EQ(VString("music\\theme.mp3"), set.regions[1]->musicPath);
  // The second name in the region just changed, read from an equal token, must keep its text; the
  // line below checks the same for another region.
  EXPECT_EQ(VString("day.mp3"), *set.regions[1]->musicList[1]);
  EXPECT_EQ(VString("day.mp3"), *set.regions[0]->musicList[0]);
  EXPECT_EQ(VString("Old Well"), ToNarrowString(set.regions[2]->marks[1]->name));
  EXPECT_EQ(VString("Old Well"), ToNarrowString(set.regions[0]->marks[0]->name));
  EXPECT_EQ(VString("Old Well?"), ToNarrowString(set.regions[2]->marks[0]->name));
}

TEST_F(PrecinctTest, UniqueThenRepeatedNamesReadTheSame) {
  // Thousands of mark and music names that never repeat, then names that
  // repeat on every region: each text read is the file's, whichever way its
  // string was made.
  const int kRegions = 3000;
  std::vector<std::u16string> lines = {u"version 7", u"0"};
  // Regions 0 to 1499 get names of their own and regions 1500 to 2999 share theirs, so the change
  // from one kind to the other falls in the middle of a single load.
  auto unique = [](int i) { return i < kRegions / 2; };
  for (int i = 0; i < kRegions; ++i) {
    const std::string n = std::to_string(i);
    const std::string mark = unique(i) ? "(Well " + n + ")" : "(Old Well)";
    const std::string music = unique(i) ? "song_" + n + ".mp3" : "day.mp3";
    // The region number, the x of the point and the first music name differ in every region, also
    // in the repeating half. A record that slipped by one token or one region would show up in
    // them.
    lines.insert(lines.end(), {W("R" + n), W(n + " 1 1 0 0 1 0 0 1 0 0"), u"0 0 0", W(n + ".5 2 3"),
                               W(mark + " 1 1 1"), W("first_" + n + ".mp3"), W(music),
                               unique(i) ? W("last_" + n + ".mp3") : u"night.mp3"});
  }
  Precinct set;
  ASSERT_TRUE(Load(set, RegionFile(lines)));
  ASSERT_EQ(kRegions, set.regions.size());
  for (int i = 0; i < kRegions; ++i) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(i);
    const Precinct& r = *set.regions[i];
    EXPECT_EQ(VString(("R" + n).c_str()), ToNarrowString(r.name));
    ASSERT_EQ(1, r.marks.GetSize());
    // The joined string is a temporary that lives until the end of the whole statement, so the
    // pointer taken from it is still good during the comparison.
    EXPECT_EQ(VString(unique(i) ? ("Well " + n).c_str() : "Old Well"), ToNarrowString(r.marks[0]->name));
    ASSERT_EQ(1, r.musicList.GetSize());
    EXPECT_EQ(VString(unique(i) ? ("song_" + n + ".mp3").c_str() : "day.mp3"), *r.musicList[0]);
    EXPECT_EQ(VString(("music\\first_" + n + ".mp3").c_str()), r.musicPath);
    EXPECT_EQ(VString(unique(i) ? ("music\\last_" + n + ".mp3").c_str() : "music\\night.mp3"),
              r.musicPath2);
    ASSERT_EQ(1, r.points.size());
    // i + 0.5 is exact in a 32-bit float over this range, so comparing for equality is sound.
    ExpectPoint(r.points[0], static_cast<float>(i) + 0.5f, 2, 3);
  }
}

}  // namespace

// Load with each of its allocations failing in turn: Load returns false (or
// reads the whole file), never crashes, and the set gives everything back.
TEST(PrecinctAllocationFailure, LoadFailsCleanlyAtEveryAllocation) {
  // The project's example, found beside this source file.
  std::string here = __FILE__;
  // __FILE__ is the path the compiler was given. If that is a relative path, the test has to run
  // from a directory where it still leads to the source tree.
  const std::string path = here.substr(0, here.rfind('/')) + "/../examples/precinct.clt";
  // What a full read gives, kept as counts and a digest of the texts (the
  // sweep itself must not allocate outside the code under test).
  struct Shape {
    // Plain numbers only, so filling and comparing a Shape needs no memory and adds no allocation
    // of its own to the sweep.
    int regions = 0, points = 0, marks = 0, music = 0;
    uint32_t text = 0;
    bool operator==(const Shape&) const = default;
  };
  auto shape_of = [](Precinct& set) {
    Shape s;
    s.regions = set.regions.size();
    // Takes a null pointer as an empty text. The extra step at the end marks where a text stops,
    // so "ab", "c" and "a", "bc" give different digests. Starting from 0, "A" gives 65 and then 65
    // * 31 + 1 = 2016. The sum is unsigned and simply wraps when it grows too large.
    auto mix = [&s](const char16_t* t) {
      for (; t != nullptr && *t != 0; ++t) s.text = s.text * 31 + *t;
      s.text = s.text * 31 + 1;
    };
    for (int i = 0; i < set.regions.size(); ++i) {
      Precinct* r = set.regions[i];
      s.points += r->points.size();
      s.marks += r->marks.GetSize();
      s.music += r->musicList.GetSize();
      mix(r->name);
      for (const char* c = r->musicPath; *c != 0; ++c) s.text = s.text * 31 + *c;
      for (const char* c = r->musicPath2; *c != 0; ++c) s.text = s.text * 31 + *c;
      for (int m = 0; m < r->marks.GetSize(); ++m) mix(r->marks[m]->name);
      for (int m = 0; m < r->musicList.GetSize(); ++m) {
        for (const char* c = *r->musicList[m]; *c != 0; ++c) s.text = s.text * 31 + *c;
      }
    }
    return s;
  };
  Shape full;
  {
    Precinct set;
    ASSERT_TRUE(set.Load(path.c_str())) << path;
    full = shape_of(set);
    // Guards the reference itself: with an example that had no regions or marks, the comparison in
    // the sweep would hold without proving anything.
    ASSERT_GT(full.regions, 0);
    ASSERT_GT(full.marks, 0);
  }
  FaultSweepPair sweep = SweepBothWays("region Load", [&] {
    // Made inside the run, so that its destructor, too, has finished by the time the run is over
    // and what it owned has been given back.
    Precinct set;
    if (!set.Load(path.c_str())) return kFaultRunFailed;
    // A load that returns true must have everything. One that lost a mark or a name to a failed
    // allocation and still reported success counts as wrong, not as failed.
    return shape_of(set) == full ? kFaultRunRight : kFaultRunWrong;
  });
  EXPECT_TRUE(sweep.Clean()) << sweep.Describe();
}

// A load that runs out of memory says so: never that the text is at fault,
// and it counts what it kept. Loaded from memory, as the fuzz targets and
// standard input are.
TEST(PrecinctAllocationFailure, RunningOutOfMemoryIsRecordedAsSuch) {
  std::string here = __FILE__;
  std::ifstream in(here.substr(0, here.rfind('/')) + "/../examples/precinct.clt", std::ios::binary);
  // The bytes are read before the sweep begins, so the allocations made for them are not among
  // those that fail.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading a file that could not be opened gives an empty string, which stops the test here. Two
  // bytes would be no more than the byte-order mark.
  ASSERT_GT(bytes.size(), 2u);
  FaultSweepPair sweep = SweepBothWays("region load record", [&] {
    Precinct set;
    Precinct::LoadRecord record;
    const bool loaded = set.LoadFromMemory(bytes.data(), bytes.size(), &record);
    // Checked before the outcome is looked at, because the count must match the kept regions
    // whether the load succeeded or not.
    if (record.regions_appended != set.regions.size()) return kFaultRunWrong;
    if (loaded) return record.stop == Precinct::LoadStop::kComplete ? kFaultRunRight : kFaultRunWrong;
    if (record.stop == Precinct::LoadStop::kNoText) {
      // Memory can run short while the text itself is being copied, which is recorded as no text.
      // The header has not been reached at that point, so a version marked as read would
      // contradict the stop.
      return record.version_read ? kFaultRunWrong : kFaultRunFailed;
    }
    // Past the header, running out of memory is the one stop accepted. The example is a version 7
    // file, and the failing region's number must equal the count kept before it: after two kept
    // regions it is 2.
    return record.stop == Precinct::LoadStop::kOutOfMemory && record.version_read &&
                   record.version == 7 && record.failed_region == record.regions_appended
               ? kFaultRunFailed
               : kFaultRunWrong;
  });
  EXPECT_TRUE(sweep.Clean()) << sweep.Describe();
}
