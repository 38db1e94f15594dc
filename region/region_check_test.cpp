// The region checker on small hand-made sets.
#include "region/region_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "region/precinct.h"

namespace {

struct RegionSpec {
  std::u16string name;
  int number;
  int priority;
  std::vector<std::pair<float, float>> xz;
};

void Fill(Precinct* set, const std::vector<RegionSpec>& specs) {
  for (const RegionSpec& s : specs) {
    Precinct* r = new (std::nothrow) Precinct;
    ASSERT_NE(r, nullptr);
    r->name = VWString(s.name.c_str());
    r->number = s.number;
    r->priority = s.priority;
    for (const auto& p : s.xz) r->points.push_back(Point3{p.first, 1.0f, p.second});
    set->regions.push_back(r);
  }
}

std::string Codes(const std::vector<RegionFinding>& found) {
  std::string out;
  for (const RegionFinding& f : found) {
    out += std::to_string(f.region) + ":" + RegionProblemCode(f.problem);
    if (f.other >= 0) out += ":" + std::to_string(f.other);
    out += " ";
  }
  return out;
}

using Ring = std::vector<std::pair<float, float>>;
const Ring kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(RegionCheck, EachProblemOnItsOwn) {
  struct Case {
    const char* label;
    std::vector<RegionSpec> regions;
    const char* expected;
  };
  const float inf = INFINITY;
  const std::vector<Case> cases = {
      {"clean square", {{u"A", 1, 0, kSquare}}, ""},
      {"clockwise square is fine", {{u"A", 1, 0, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}}}, ""},
      {"two points", {{u"A", 1, 0, {{0, 0}, {1, 1}}}}, "0:too-few-points "},
      {"no points", {{u"A", 1, 0, {}}}, "0:too-few-points "},
      {"collinear", {{u"A", 1, 0, {{0, 0}, {5, 0}, {10, 0}}}}, "0:zero-area 0:self-intersecting "},
      {"collinear, far from the origin",
       {{u"A", 1, 0, {{3000000.25f, 0.00052976183f}, {3000000.25f, -0.087294646f}, {3000000.25f, -0.0030405403f}}}},
       "0:zero-area 0:self-intersecting "},
      {"bow tie", {{u"A", 1, 0, {{0, 0}, {10, 10}, {10, 0}, {0, 20}}}}, "0:self-intersecting "},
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

TEST(RegionCheck, ManyRegionsOnAGridAreCheckedWithoutAllPairs) {
  // 200 x 200 squares sharing edges, one same-priority overlap planted.
  Precinct set;
  std::vector<RegionSpec> specs;
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 200; ++j) {
      const float x = static_cast<float>(i * 10), z = static_cast<float>(j * 10);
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
  EXPECT_EQ(found[0].other, 5 * 200 + 5);
}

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

}  // namespace
