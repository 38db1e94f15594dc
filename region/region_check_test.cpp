// The region checker on small hand-made sets.
#include "region/region_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "region/check_baseline.h"
#include "region/check_format.h"
#include "region/check_music.h"
#include "region/geometry.h"
#include "region/precinct.h"
#include "sdk/pack/file_package.h"
#include "sdk/testing/temp_dir.h"

namespace {

// Builds region sets in memory, runs the region checker over them and compares the findings with
// exact expected text. Fill turns short specs into a set, CheckRegions or a RegionChecker produces
// the findings, and Codes flattens these to one string, so a missing, extra or reordered finding
// fails a comparison. Further tests cover what feeds or uses the checker: the load's record of
// values that are no numbers, the lookup of music in packages, the area of self-crossing rings,
// and the baseline file that tells known findings from new ones. The one-argument CheckRegions
// runs just the geometry and identity rules, so sets meant for it may leave respawns at the
// default (0, 0) even where that lies outside the region.
struct RegionSpec {
  std::u16string name;
  int number;
  int priority;
  std::vector<std::pair<float, float>> xz;
  std::pair<float, float> respawn = {0, 0};
  std::vector<std::pair<float, float>> marks = {};
};

// Each pair is (x, z). The heights 1, 2 and 3 given to points, respawn and marks differ from each
// other and take no part in the plane geometry. The function returns void because gtest's ASSERT
// macros need that; a failed one leaves Fill alone, and the calling test goes on with the regions
// added so far.
void Fill(Precinct* set, const std::vector<RegionSpec>& specs) {
  for (const RegionSpec& s : specs) {
    // The nothrow form yields null on failure, which the assertion below can report; plain new
    // would throw before reaching it.
    Precinct* r = new (std::nothrow) Precinct;
    ASSERT_NE(r, nullptr);
    r->name = VWString(s.name.c_str());
    r->number = s.number;
    r->priority = s.priority;
    for (const auto& p : s.xz) r->points.push_back(Point3{p.first, 1.0f, p.second});
    r->respawn = Point3{s.respawn.first, 2.0f, s.respawn.second};
    for (const auto& m : s.marks) {
      Precinct::MARK* mark = new (std::nothrow) Precinct::MARK;
      ASSERT_NE(mark, nullptr);
      mark->name = VWString(u"M");
      mark->pos = Point3{m.first, 3.0f, m.second};
      r->marks.Add(mark);
    }
    set->regions.push_back(r);
  }
}

// Writes each finding as region:code, then :other, #item, <covering and =text where present, and
// ends it with a space. Mark 1 named M outside region 0 gives "0:mark-outside#1=M ", and no
// findings give the empty string. Expected texts must therefore keep the trailing space.
std::string Codes(const std::vector<RegionFinding>& found) {
  std::string out;
  for (const RegionFinding& f : found) {
    out += std::to_string(f.region) + ":" + RegionProblemCode(f.problem);
    // Index 0 is a real region and -1 means none, so the test is >= 0; the same holds for the item
    // below.
    if (f.other >= 0) out += ":" + std::to_string(f.other);
    if (f.item >= 0) out += "#" + std::to_string(f.item);
    // Findings without a detail carry a null pointer here, so it must be tested before the
    // covering list or the text is read.
    if (f.more != nullptr) {
      for (int c : f.more->covering) out += "<" + std::to_string(c);
      if (!f.more->text.empty()) out += "=" + f.more->text;
    }
    out += " ";
  }
  return out;
}

using Ring = std::vector<std::pair<float, float>>;
// One corner is (0, 0), the default respawn of RegionSpec. Since a boundary point counts as
// inside, a region with this ring and no respawn of its own gives no respawn-outside finding.
const Ring kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// Each set is built to trigger one rule at most. Where two regions share the square to test
// numbers or names, their priorities differ, since equal ones would add overlap-same-priority. The
// pairs sharing an edge or a corner pin down that touching is no overlap.
TEST(RegionCheck, EachProblemOnItsOwn) {
  struct Case {
    const char* label;
    std::vector<RegionSpec> regions;
    const char* expected;
  };
  const float inf = INFINITY;
  // The first bow tie has unequal halves, so its signed area is not 0: the doubled sum is -100 +
  // 200 = 100. The second sums to -10000 + 10000 = 0, and must still be reported as
  // self-intersecting and not as zero-area. The non-finite case expects no other geometry finding
  // beside its own.
  const std::vector<Case> cases = {
      {"clean square", {{u"A", 1, 0, kSquare}}, ""},
      {"clockwise square is fine", {{u"A", 1, 0, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}}}, ""},
      {"two points", {{u"A", 1, 0, {{0, 0}, {1, 1}}}}, "0:too-few-points "},
      {"no points", {{u"A", 1, 0, {}}}, "0:too-few-points "},
      // A boundary that folds onto itself encloses nothing: zero area alone.
      {"collinear", {{u"A", 1, 0, {{0, 0}, {5, 0}, {10, 0}}}}, "0:zero-area "},
      {"collinear, far from the origin",
       {{u"A", 1, 0, {{3000000.25f, 0.00052976183f}, {3000000.25f, -0.087294646f}, {3000000.25f, -0.0030405403f}}}},
       "0:zero-area "},
      {"bow tie", {{u"A", 1, 0, {{0, 0}, {10, 10}, {10, 0}, {0, 20}}}}, "0:self-intersecting "},
      // Its two halves cancel in the signed area; their own areas make 5000.
      {"bow tie of equal halves", {{u"A", 1, 0, {{0, 0}, {100, 100}, {100, 0}, {0, 100}}}},
       "0:self-intersecting "},
      {"repeated corner", {{u"A", 1, 0, {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}}},
       "0:duplicate-point "},
      {"closed by hand", {{u"A", 1, 0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}},
       "0:duplicate-point "},
      {"same number",
       {{u"A", 7, 0, kSquare}, {u"B", 8, 1, kSquare}, {u"C", 7, 2, kSquare}},
       "2:duplicate-number:0 "},
      {"same name", {{u"A", 1, 0, kSquare}, {u"A", 2, 1, kSquare}}, "1:duplicate-name:0 "},
      {"non-finite", {{u"A", 1, 0, {{0, 0}, {inf, 0}, {10, 10}}}}, "0:non-finite "},
      {"identical, same priority", {{u"A", 1, 3, kSquare}, {u"B", 2, 3, kSquare}},
       "1:overlap-same-priority:0 "},
      {"crossing, same priority",
       {{u"A", 1, 3, kSquare}, {u"B", 2, 3, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}}},
       "1:overlap-same-priority:0 "},
      {"inside, same priority",
       {{u"A", 1, 3, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}}, {u"B", 2, 3, kSquare}},
       "1:overlap-same-priority:0 "},
      {"crossing, other priority",
       {{u"A", 1, 3, kSquare}, {u"B", 2, 4, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}}}, ""},
      {"sharing an edge",
       {{u"A", 1, 3, kSquare}, {u"B", 2, 3, {{10, 0}, {20, 0}, {20, 10}, {10, 10}}}}, ""},
      {"touching at a corner",
       {{u"A", 1, 3, kSquare}, {u"B", 2, 3, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}}, ""},
      {"cross shape",
       {{u"A", 1, 3, {{4, -5}, {6, -5}, {6, 15}, {4, 15}}}, {u"B", 2, 3, {{-5, 4}, {15, 4}, {15, 6}, {-5, 6}}}},
       "1:overlap-same-priority:0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Precinct set;
    Fill(&set, c.regions);
    EXPECT_EQ(Codes(CheckRegions(set)), c.expected);
  }
}

// The bad values sit in y, which the polygon geometry ignores, so this shows that the rule looks
// at all three coordinates. The expected text has no #0 for the mark: the finding names the region
// alone. The two regions share a priority but lie apart in x, 0 to 10 against 20 to 30, so no
// overlap is added.
TEST(RegionCheck, NonFiniteMarkOrRespawnIsFound) {
  Precinct set;
  Fill(&set, {{u"A", 1, 0, kSquare}, {u"B", 2, 0, {{20, 0}, {30, 0}, {30, 10}}}});
  set.regions[0]->respawn.y = NAN;
  Precinct::MARK* mark = new (std::nothrow) Precinct::MARK;
  ASSERT_NE(mark, nullptr);
  mark->pos = Point3{0, -INFINITY, 0};
  set.regions[1]->marks.Add(mark);
  EXPECT_EQ(Codes(CheckRegions(set)), "0:non-finite 1:non-finite ");
}

// With 40001 regions, testing all pairs would mean about 800 million comparisons. The test
// measures no time; it checks that the result is right at this size.
TEST(RegionCheck, ManyRegionsOnAGridAreCheckedWithoutAllPairs) {
  // 200 x 200 squares sharing edges, one same-priority overlap planted.
  Precinct set;
  std::vector<RegionSpec> specs;
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 200; ++j) {
      // Whole numbers of this size are exact in a float, so neighbouring squares share exactly the
      // same edge coordinates and no rounding can make them overlap.
      const float x = static_cast<float>(i * 10), z = static_cast<float>(j * 10);
      // The character code runs up to 0x4E00 + 39999 = 0xEA3F, which fits in 16 bits, so the names
      // all differ and no duplicate-name finding arises.
      specs.push_back({u"R" + std::u16string(1, static_cast<char16_t>(0x4E00 + i * 200 + j)),
                       i * 200 + j, 1, {{x, z}, {x + 10, z}, {x + 10, z + 10}, {x, z + 10}}});
    }
  }
  specs.push_back({u"planted", 999999, 1, {{55, 55}, {58, 55}, {58, 58}}});
  Fill(&set, specs);
  const std::vector<RegionFinding> found = CheckRegions(set);
  ASSERT_EQ(found.size(), 1u) << Codes(found);
  EXPECT_EQ(found[0].region, 40000);
  EXPECT_EQ(found[0].problem, RegionProblem::kOverlapSamePriority);
  // Cell (i, j) has index i * 200 + j. The planted triangle spans 55 to 58 in x and z, inside the
  // cell from 50 to 60, so i = j = 5 and the index is 1005. The finding belongs to the later
  // region, 40000, and names the earlier one.
  EXPECT_EQ(found[0].other, 5 * 200 + 5);
}

// Naming every overlapping pair would give 3000 * 2999 / 2 = 4498500 findings. The bounds allow at
// most 16 per region on average, yet ask for more than one, so a checker that stopped at the first
// overlap would fail too.
TEST(RegionCheck, AStackOfEqualRegionsListsABoundedNumberPerRegion) {
  Precinct set;
  std::vector<RegionSpec> specs;
  for (int i = 0; i < 3000; ++i) {
    specs.push_back({u"S" + std::u16string(1, static_cast<char16_t>(0x4E00 + i)), i, 1, kSquare});
  }
  Fill(&set, specs);
  const std::vector<RegionFinding> found = CheckRegions(set);
  EXPECT_GT(found.size(), 3000u);
  EXPECT_LE(found.size(), 3000u * 16);
}

// The rules of meaning, each triggered and each missed narrowly. Squares
// are given counter-clockwise and clockwise alike.
TEST(RegionCheck, RulesOfMeaningTriggerAndNearMiss) {
  struct Case {
    const char* label;
    std::vector<RegionSpec> regions;
    const char* expected;
  };
  const Ring inner = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
  // This ring and the next meet at x = 5 and together cover the square exactly, so neither hides
  // the inner ring but both do. The inner region's respawn (5, 5) lies on their common edge, and
  // being on an edge of a higher region does not count as shadowed, so hidden-region stands alone.
  const Ring left = {{0, 0}, {5, 0}, {5, 10}, {0, 10}};
  const Ring right = {{5, 0}, {10, 0}, {10, 10}, {5, 10}};
  // Ends at z = 9.5 and so leaves a strip half a unit high uncovered. The respawn (7, 9.8) of that
  // case lies in the strip, which keeps respawn-shadowed out of the result as well.
  const Ring narrow = {{5, 0}, {10, 0}, {10, 9.5f}, {5, 9.5f}};
  // Spans 4 to 6 both ways: (5, 5) is strictly inside and shadowed, while (4, 5) is on the edge
  // and is not. This differs from respawn-outside, where a point on the region's own boundary
  // counts as inside.
  const Ring small = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};
  // When several higher regions hold the respawn, the finding names the one of highest priority:
  // in the last case region 2 of priority 3, not region 1 of priority 2. hidden-region lists its
  // covering regions by index, lowest first.
  const std::vector<Case> cases = {
      {"respawn inside", {{u"A", 1, 0, kSquare, {5, 5}}}, ""},
      {"respawn on an edge", {{u"A", 1, 0, kSquare, {10, 5}}}, ""},
      {"respawn on a corner", {{u"A", 1, 0, kSquare, {0, 0}}}, ""},
      {"respawn outside", {{u"A", 1, 0, kSquare, {10.001f, 5}}}, "0:respawn-outside "},
      {"respawn in a bow tie's gap", {{u"A", 1, 0, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, {5, 8}}},
       "0:self-intersecting 0:respawn-outside "},
      {"mark on the boundary", {{u"A", 1, 0, kSquare, {5, 5}, {{0, 5}, {10, 10}}}}, ""},
      {"marks outside", {{u"A", 1, 0, kSquare, {5, 5}, {{5, 5}, {-1, 5}, {5, 11}}}},
       "0:mark-outside#1=M 0:mark-outside#2=M "},
      {"covered by higher", {{u"R", 1, 1, inner, {5, 5}}, {u"H", 2, 2, kSquare, {1, 1}}},
       "0:hidden-region<1 0:respawn-shadowed:1 "},
      {"covered by equal", {{u"R", 1, 2, inner, {5, 5}}, {u"H", 2, 2, kSquare, {1, 1}}},
       "1:overlap-same-priority:0 "},
      {"covered by lower", {{u"R", 1, 1, inner, {5, 5}}, {u"L", 2, 0, kSquare, {1, 1}}}, ""},
      {"covered by two halves of higher priority",
       {{u"R", 1, 1, inner, {5, 5}}, {u"A", 2, 2, left, {1, 1}}, {u"B", 3, 3, right, {6, 1}}},
       "0:hidden-region<1<2 "},
      {"two halves short of a strip",
       {{u"R", 1, 1, kSquare, {7, 9.8f}}, {u"A", 2, 2, left, {1, 1}}, {u"B", 3, 3, narrow, {6, 1}}},
       ""},
      {"equal to a region of higher priority", {{u"R", 1, 1, kSquare, {5, 5}}, {u"H", 2, 2, kSquare, {5, 5}}},
       "0:hidden-region<1 0:respawn-shadowed:1 "},
      {"respawn under higher", {{u"R", 1, 1, kSquare, {5, 5}}, {u"H", 2, 2, small, {5, 5}}},
       "0:respawn-shadowed:1 "},
      {"respawn on the edge of higher", {{u"R", 1, 1, kSquare, {4, 5}}, {u"H", 2, 2, small, {5, 5}}}, ""},
      // The lower one is hidden itself, and its respawn shadowed.
      {"respawn under lower", {{u"R", 1, 1, kSquare, {5, 5}}, {u"L", 2, 0, small, {5, 5}}},
       "1:hidden-region<0 1:respawn-shadowed:0 "},
      {"respawn under the highest of two",
       {{u"R", 1, 1, kSquare, {5, 5}}, {u"H", 2, 2, small, {5, 5}}, {u"T", 3, 3, small, {5, 5}}},
       "0:respawn-shadowed:2 1:hidden-region<2 1:respawn-shadowed:2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Precinct set;
    Fill(&set, c.regions);
    EXPECT_EQ(Codes(CheckRegions(set, CheckOptions())), c.expected);
  }
}

// Region 0 has two points and a respawn at (5, 5), yet no respawn-outside is expected for it: the
// rule says nothing of a region with too few points to enclose anything.
TEST(RegionCheck, RulesRunAsSelected) {
  Precinct set;
  Fill(&set, {{u"A", 1, 0, {{0, 0}, {1, 1}}, {5, 5}}, {u"A", 1, 0, kSquare, {20, 20}}});
  CheckOptions all;
  EXPECT_EQ(Codes(CheckRegions(set, all)),
            "0:too-few-points 1:duplicate-number:0 1:duplicate-name:0 1:respawn-outside ");
  CheckOptions some;
  // The bit of a rule is its position in the enum, here 5 and 9. Moving an enum value therefore
  // changes what a stored mask selects.
  some.rules = 1u << static_cast<int>(RegionProblem::kDuplicateName) |
               1u << static_cast<int>(RegionProblem::kRespawnOutside);
  EXPECT_EQ(Codes(CheckRegions(set, some)), "1:duplicate-name:0 1:respawn-outside ");
  // The old form runs the geometry rules only.
  EXPECT_EQ(Codes(CheckRegions(set)), "0:too-few-points 1:duplicate-number:0 1:duplicate-name:0 ");
  // The ids are written to baselines and read back, so each must lead to the very rule it came
  // from. kTextEndsEarly is past kRuleCount and is not tried.
  for (int i = 0; i < kRuleCount; ++i) {
    RegionProblem p;
    ASSERT_TRUE(RegionProblemFromCode(RegionProblemCode(RuleAt(i)), &p));
    EXPECT_EQ(p, RuleAt(i));
  }
}

// The bow's edges cross at (50, 50) and form two triangles of base 100 and height 50, 2500 each.
// Their signed areas cancel to 0, while PartsArea adds their sizes to 5000. For a ring that does
// not cross itself it gives the plain area.
TEST(RegionCheck, PartsAreaOfRingsThatCrossThemselves) {
  const std::vector<PlanePoint> bow = {{0, 0}, {100, 100}, {100, 0}, {0, 100}};
  EXPECT_DOUBLE_EQ(TwiceSignedArea(bow.data(), bow.size()), 0);
  EXPECT_DOUBLE_EQ(PartsArea(bow.data(), bow.size()), 5000);
  const std::vector<PlanePoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_DOUBLE_EQ(PartsArea(square.data(), square.size()), 100);
  const std::vector<PlanePoint> flat = {{0, 0}, {5, 0}, {10, 0}};
  EXPECT_DOUBLE_EQ(PartsArea(flat.data(), flat.size()), 0);
}

// A numeric value whose text is no number reads as 0 all the same, and the
// load says which; numbers written as 0, -0 or .0 are numbers.
TEST(RegionCheck, NotANumberIsNotedWithoutChangingValues) {
  // The bad values are nan for the priority, inf in the respawn, x10 in the third point and NaN in
  // the mark. The -0 and .0 beside them must not be noted.
  const std::string text =
      "version 7\r\n3\r\n(A)\r\n1 4 1 nan 0 1 30 1 1 0 1\r\ninf 0 -0\r\n"
      "0 0 0\r\n10 0 0\r\n10 0 x10\r\n.0 0 10\r\n(Well) 5 NaN 5\r\nm.mp3\r\nd.mp3\r\nn.mp3\r\n";
  // The loader is given UTF-16 little-endian: a byte order mark, then each ASCII character
  // followed by a zero byte.
  std::string bytes = "\xFF\xFE";
  for (char c : text) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  Precinct set;
  Precinct::LoadRecord record;
  ASSERT_TRUE(set.LoadFromMemory(bytes.data(), bytes.size(), &record));
  ASSERT_EQ(set.regions.size(), 1);
  const Precinct& r = *set.regions[0];
  EXPECT_EQ(r.priority, 0);
  EXPECT_EQ(r.respawn.x, 0.0f);
  EXPECT_EQ(r.points[2].z, 0.0f);
  EXPECT_EQ(r.marks[0]->pos.y, 0.0f);
  CheckOptions options;
  // The options hold a pointer into the record, so the record has to live until the check is done.
  options.not_numbers = &record.not_numbers;
  // Run alone because the zeros put in for bad text upset other rules: x10 read as 0 turns the
  // third point into (10, 0), a repeat of the second.
  options.rules = 1u << static_cast<int>(RegionProblem::kNotANumber);
  EXPECT_EQ(Codes(CheckRegions(set, options)),
            "0:not-a-number=priority 0:not-a-number=respawn 0:not-a-number#2=point "
            "0:not-a-number#0=mark ");
  ASSERT_EQ(record.region_lines.size(), 1u);
  // Lines count from 1: the version line, the line with 3, then the region's name.
  EXPECT_EQ(record.region_lines[0], 3);
}

// The package manager's road: the package named music serves music\..., and
// finds names whatever their case and slashes.
TEST(RegionCheck, MusicIsLookedUpAsTheGameLooksNamesUp) {
  tgtest::TempDir temp("music");
  ASSERT_FALSE(temp.path().empty());
  const std::string package = temp.path() + "/Music.pck";
  {
    // The inner scope and the Close finish the package on disk before the lookup opens it.
    VFilePackage p;
    ASSERT_TRUE(p.Open(package.c_str(), "", 1, false));
    uint8_t byte = 1;
    ASSERT_TRUE(p.AppendFile("Music/Day_A.MP3", &byte, 1, false));
    ASSERT_TRUE(p.AppendFile("music\\night.mp3", &byte, 1, false));
    ASSERT_TRUE(p.AppendFile("sound\\day_b.mp3", &byte, 1, false));
    ASSERT_TRUE(p.Close());
  }
  MusicLookup music;
  ASSERT_TRUE(music.AddPackage(package.c_str()));
  // A package that cannot be opened is refused, and the one added before stays usable, as the
  // lookups below show.
  EXPECT_FALSE(music.AddPackage((temp.path() + "/none.pck").c_str()));
  EXPECT_TRUE(music.Holds("music\\day_a.mp3"));
  EXPECT_TRUE(music.Holds("MUSIC/Night.mp3"));
  EXPECT_FALSE(music.Holds("music\\day_b.mp3"));
  // No package serves the sound folder.
  EXPECT_FALSE(music.Holds("sound\\day_b.mp3"));

  Precinct set;
  Fill(&set, {{u"A", 1, 0, kSquare, {5, 5}}});
  Precinct& r = *set.regions[0];
  // The first path differs from the stored name in the case of its letters and in its slash, and
  // must still be found. The missing one is reported as the region spells it.
  r.musicPath = "music\\Day_A.mp3";
  r.musicPath2 = "music\\gone.mp3";
  // The list entry has no folder, unlike the two paths above, and must add no finding.
  VString* name = new (std::nothrow) VString("night.mp3");
  ASSERT_NE(name, nullptr);
  r.musicList.Add(name);
  CheckOptions options;
  options.music = &music;
  EXPECT_EQ(Codes(CheckRegions(set, options)), "0:music-missing=music\\gone.mp3 ");
  options.music = nullptr;  // without packages the rule does not run
  EXPECT_EQ(Codes(CheckRegions(set, options)), "");
}

// A grid with priorities by turns, regions moved, reshaped and renumbered:
// the re-check of the changed ones agrees with a check of everything.
TEST(RegionCheck, RecheckAgreesWithAFullCheck) {
  Precinct set;
  std::vector<RegionSpec> specs;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      const float x = static_cast<float>(i * 10), z = static_cast<float>(j * 10);
      // One step along either axis changes the priority by 3 modulo 4, so squares sharing an edge
      // differ in priority. Those of equal priority touch at corners at most, and the grid starts
      // without findings.
      specs.push_back({u"G" + std::u16string(1, static_cast<char16_t>(0x4E00 + i * 20 + j)), i * 20 + j,
                       (i * 7 + j * 3) % 4, {{x, z}, {x + 10, z}, {x + 10, z + 10}, {x, z + 10}},
                       {x + 5, z + 5}});
    }
  }
  Fill(&set, specs);
  RegionChecker checker;
  checker.Check(set, CheckOptions());
  uint32_t seed = 7;
  // A linear congruential generator with a fixed seed, so each run makes the same changes.
  // Unsigned arithmetic wraps as intended, and the shift drops the low bits, which repeat after
  // short periods in such a generator.
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE(step);
    const int k = static_cast<int>(next(400));
    Precinct& r = *set.regions[k];
    switch (next(5)) {
      case 0: {  // move by up to a cell
        // Each shift is a whole number from -10 to 10. The respawn stays where it was, so a move
        // can also leave it outside the region or under another one.
        const float dx = static_cast<float>(next(21)) - 10, dz = static_cast<float>(next(21)) - 10;
        for (int j = 0; j < r.points.size(); ++j) {
          r.points[j].x += dx;
          r.points[j].z += dz;
        }
        break;
      }
      case 1: r.priority = static_cast<int32_t>(next(4)); break;
      // The new number often belongs to a region far away. Such a pair is linked by number and not
      // by meeting boxes, which a re-check has to notice; the shared name in the next case does
      // the same.
      case 2: r.number = static_cast<int32_t>(next(400)); break;
      case 3: r.name = VWString(u"same"); break;
      case 4:
        r.respawn.x += static_cast<float>(next(31)) - 15;
        // From the square's last corner (x, z + 10) the edge to (x + 20, z + 3) crosses the side
        // at x + 10, so the region crosses itself. A second round on the same region adds the same
        // point again and so a duplicate-point.
        r.points.push_back(Point3{r.points[0].x + 20, 0, r.points[0].z + 3});
        break;
    }
    // Just the altered region is named; finding the neighbours whose findings change with it is
    // the checker's part.
    const std::string again = Codes(checker.Recheck(set, {k}));
    EXPECT_EQ(again, Codes(CheckRegions(set, CheckOptions())));
  }
}

// The quotes in the second region's name make the written baseline use escapes, so reading it back
// tests these as well.
TEST(RegionCheck, BaselineKnowsTodaysProblemsAndCountsTheFixed) {
  Precinct set;
  Fill(&set, {{u"A", 1, 0, kSquare, {20, 20}}, {u"B \"b\"", 2, 0, {{0, 0}, {1, 1}}, {5, 5}},
              {u"C", 3, 0, {{30, 0}, {40, 0}, {40, 10}}, {35, 2}}});
  const std::vector<RegionFinding> today = CheckRegions(set, CheckOptions());
  ASSERT_EQ(Codes(today), "0:respawn-outside 1:too-few-points ");
  const std::string file = FormatBaseline(set, today);
  std::vector<BaselineEntry> baseline;
  int line = -1;
  std::string reason;
  ASSERT_TRUE(ReadBaseline(file.data(), file.size(), &baseline, &line, &reason)) << line << reason;
  ASSERT_EQ(baseline.size(), 2u);
  BaselineMatch same = MatchBaseline(baseline, set, today);
  EXPECT_EQ(same.known_count, 2);
  EXPECT_EQ(same.fixed_count, 0);
  // The region moves in the file: still known. Its respawn is fixed, region C
  // gets a new problem.
  std::swap(set.regions[0], set.regions[2]);
  // After the swap index 2 is region A, whose respawn moves inside, and index 0 is region C, whose
  // respawn moves out. The codes read the same as before, though the first finding now belongs to
  // another region, so matching by index would wrongly call it known.
  set.regions[2]->respawn = Point3{5, 0, 5};
  set.regions[0]->respawn = Point3{100, 0, 100};
  const std::vector<RegionFinding> later = CheckRegions(set, CheckOptions());
  ASSERT_EQ(Codes(later), "0:respawn-outside 1:too-few-points ");
  const BaselineMatch m = MatchBaseline(baseline, set, later);
  // One flag per finding of the later check: C's respawn is new, B's too few points are known. A's
  // old entry matches nothing and counts as fixed.
  EXPECT_EQ(m.known, (std::vector<char>{0, 1}));
  EXPECT_EQ(m.known_count, 1);
  EXPECT_EQ(m.fixed_count, 1);
}

TEST(RegionCheck, MalformedBaselineIsRefusedWithItsLineAndReason) {
  struct Case {
    std::string text;
    int line;
    const char* reason;
  };
  const std::string head = "tollgrove-check-baseline 1\n";
  const std::string fp = " 0123456789abcdef ";
  // Lines count from 1, with comments and blank lines included. The fingerprint must be 16
  // lower-case hex digits, so capitals and 15 digits are both refused. The last case gives its
  // length of 5 because a string built from the bare literal would end at the NUL.
  const std::vector<Case> cases = {
      {"", 1, "empty file"},
      {"tollgrove-check-baseline 2\n", 1, "not a baseline"},
      {"# comment\n" + head, 1, "not a baseline"},
      {head + "\nno-such-rule 1" + fp + "\"A\"\n", 3, "unknown rule 'no-such-rule'"},
      {head + "zero-area 1x" + fp + "\"A\"\n", 2, "region number"},
      {head + "zero-area 99999999999" + fp + "\"A\"\n", 2, "region number"},
      {head + "# ok\n\nzero-area 1 0123456789ABCDEF \"A\"\n", 4, "fingerprint"},
      {head + "zero-area 1 0123456789abcde \"A\"\n", 2, "fingerprint"},
      {head + "zero-area 1" + fp + "A\n", 2, "not a JSON string"},
      {head + "zero-area 1" + fp + "\"A\n", 2, "not closed"},
      {head + "zero-area 1" + fp + "\"A\" x\n", 2, "text after"},
      {head + "zero-area 1" + fp + "\"A\\q\"\n", 2, "bad escape"},
      {head + "zero-area 1" + fp + "\"A\\u12\"\n", 2, "bad \\u escape"},
      {head + "zero-area 1 0123456789abcdef\n", 2, "expected"},
      {head + "zero-area 1" + fp + std::string("\"A\0\"\n", 5), 2, "NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<BaselineEntry> entries;
    int line = 0;
    std::string reason;
    EXPECT_FALSE(ReadBaseline(c.text.data(), c.text.size(), &entries, &line, &reason));
    EXPECT_EQ(line, c.line);
    // The expected reason is a part of the message, so wording around it may change without
    // breaking the test.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  std::vector<BaselineEntry> entries;
  int line = 0;
  std::string reason;
  // Mixes a bare line feed with CRLF endings, and adds a comment, a negative region number and two
  // kinds of escape, all of which must be accepted. The comment makes no entry.
  const std::string good = head + "# kept\r\nzero-area -5 0123456789abcdef \"A \\\" \\u00e9\"\r\n";
  ASSERT_TRUE(ReadBaseline(good.data(), good.size(), &entries, &line, &reason)) << reason;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].number, -5);
  EXPECT_EQ(entries[0].fingerprint, 0x0123456789abcdefull);
}

}  // namespace
