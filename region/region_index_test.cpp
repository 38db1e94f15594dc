// The region search tree against brute-force scans, the hit test on a table
// of shapes, and the x sweep against all pairs.
#include "region/region_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "region/precinct.h"
#include "region/region_test_util.h"

namespace {

using region_test::Fill;
using region_test::Shape;

TEST(RegionIndexTest, QueryAndHitTestAgreeWithABruteForceScan) {
  Precinct set;
  std::vector<Shape> shapes;
  // A grid of 40 x 40 squares of varying sizes, some overlapping.
  std::vector<std::u16string> names;
  names.reserve(1600);
  for (int i = 0; i < 1600; ++i) names.push_back(u"r" + std::u16string(1, char16_t(u'a' + i % 26)));
  for (int i = 0; i < 1600; ++i) {
    const float x = (i % 40) * 10.0f, z = (i / 40) * 10.0f, s = 4.0f + (i % 7) * 2.0f;
    shapes.push_back({names[static_cast<size_t>(i)].c_str(), {{x, z}, {x + s, z}, {x + s, z + s}, {x, z + s}}});
  }
  Fill(&set, shapes);
  RegionIndex m;
  m.Build(set);
  PlaneBox query;
  query.Add(95, 133);
  query.Add(171, 202);
  std::vector<int> got;
  m.Query(query, &got);
  std::sort(got.begin(), got.end());
  std::vector<int> want;
  for (int i = 0; i < m.size(); ++i) {
    if (m.Bounds(i).Intersects(query)) want.push_back(i);
  }
  EXPECT_EQ(got, want);
  for (double x = 0.5; x < 400; x += 13.7) {
    for (double z = 0.5; z < 400; z += 11.3) {
      int best = -1;
      for (int i = 0; i < m.size(); ++i) {
        if (m.Inside(i, x, z) && (best < 0 || m.Area(i) < m.Area(best))) best = i;
      }
      EXPECT_EQ(m.HitTest(x, z, 0), best) << x << "," << z;
    }
  }
}

TEST(RegionIndexTest, HitTestPicksTheSmallestShapeUnderThePoint) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  Precinct set;
  Fill(&set, {
                 {u"Outer", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}},                    // 0
                 {u"Inner", {{40, 40}, {60, 40}, {60, 60}, {40, 60}}},                    // 1
                 {u"Point", {{20, 30}}},                                                  // 2
                 {u"Line", {{60, 10}, {90, 10}}},                                         // 3
                 {u"Flat", {{0, 80}, {50, 80}, {100, 80}}},                               // 4
                 {u"Same as inner", {{40, 40}, {60, 40}, {60, 60}, {40, 60}}},            // 5
                 {u"NaN corner", {{200, 0}, {nan, 5}, {300, 0}, {300, 100}, {200, 100}}},  // 6
                 {u"Enormous", {{-big, -big}, {big, -big}, {big, big}, {-big, big}}},     // 7
                 {u"None", {}},                                                           // 8
             });
  RegionIndex m;
  m.Build(set);
  struct Case {
    double x, z, tolerance;
    int want;
  };
  const Case cases[] = {
      {50, 50, 0, 1},     // nested: the inner one, the first of two equal ones
      {10, 50, 0, 0},     // only the outer one holds it
      {21, 30, 2, 2},     // near the point: it wins over the square around it
      {21, 30, 0.5, 0},   // not near enough
      {75, 11, 1, 3},     // near the line
      {75, 81, 1, 4},     // a flat polygon counts as its line
      {250, 50, 0, 6},    // the NaN corner is left out, the rest still holds it
      {-1e30, 5e30, 0, 7},
      {std::nan(""), 50, 1, -1},
      {50, std::numeric_limits<double>::infinity(), 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.HitTest(c.x, c.z, c.tolerance), c.want) << c.x << "," << c.z << " within " << c.tolerance;
  }
  int n = 0;
  m.Points(6, &n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(m.Area(6), 100 * 100);
  EXPECT_GT(m.Area(7), m.Area(0));
  EXPECT_TRUE(m.Bounds(8).Empty());
  EXPECT_EQ(m.OutlineDistance(8, 0, 0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(m.extent().x0, -big);
  EXPECT_EQ(m.extent().z1, big);
  m.Clear();
  EXPECT_EQ(m.size(), 0);
  EXPECT_EQ(m.HitTest(50, 50, 1), -1);
}

// Every pair of intervals [x0, x1] that the sweep shows, against all pairs.
TEST(XSweepTest, ShowsEveryPairThatMeetsAlongX) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> start(0, 200), length(0, 12);
  std::vector<std::pair<double, double>> spans;
  for (int i = 0; i < 400; ++i) {
    const double x0 = start(rng);
    spans.push_back({x0, x0 + length(rng)});
  }
  std::sort(spans.begin(), spans.end());
  size_t pairs[2] = {0, 0};
  // Every pair the sweep shows, and every pair that meets along x.
  auto run = [&spans](auto& sweep, bool touching, size_t* pairs) {
    std::set<std::pair<int, int>> shown, want;
    for (int i = 0; i < static_cast<int>(spans.size()); ++i) {
      sweep.Add(i, spans[i].first, spans[i].second, [&](int o) {
        EXPECT_TRUE(shown.insert({o, i}).second);
        return true;
      });
      for (int o = 0; o < i; ++o) {
        const bool meet = touching ? spans[o].second >= spans[i].first : spans[o].second > spans[i].first;
        if (meet) want.insert({o, i});
      }
    }
    EXPECT_EQ(shown, want);
    *pairs = want.size();
  };
  XSweep<SweepTouch::kApart> apart;
  XSweep<SweepTouch::kMeets> meets;
  run(apart, false, &pairs[0]);
  run(meets, true, &pairs[1]);
  // Whole-number ends make many spans end where a later one starts: the
  // pairs that tell the two rules apart.
  EXPECT_GT(pairs[0], 0u);
  EXPECT_GT(pairs[1], pairs[0]);
}

TEST(XSweepTest, StopsWhenTheVisitSaysSoAndClearForgets) {
  XSweep<SweepTouch::kApart> sweep;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) sweep.Add(i, 0, 10, [&](int) { return true; });
  sweep.Add(5, 1, 2, [&](int o) {
    seen.push_back(o);
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  // The stopped box still opened.
  seen.clear();
  sweep.Add(6, 1.5, 3, [&](int o) {
    seen.push_back(o);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // Boxes that end at or before 10 have closed for a box from 10 on.
  seen.clear();
  sweep.Add(7, 10, 11, [&](int o) {
    seen.push_back(o);
    return true;
  });
  EXPECT_TRUE(seen.empty());
  sweep.Clear();
  sweep.Add(8, 10.5, 12, [&](int o) {
    seen.push_back(o);
    return true;
  });
  EXPECT_TRUE(seen.empty());
}

}  // namespace
