// The region diff: the alignment of boundary points as a table of old and
// new outlines and the edits expected, and the comparison of whole sets, one
// kind of change at a time.
#include "region/region_diff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "region/precinct.h"
#include "region/region_test_util.h"

namespace {

// Points (x, 0, 0) from a list of x.
std::vector<Point3> Line(const std::vector<float>& xs) {
  std::vector<Point3> out;
  for (float x : xs) out.push_back({x, 0, 0});
  return out;
}

// The edits as text: "m1>1" moved, "r2" removed, "i3" inserted.
std::string EditsText(const std::vector<PointEdit>& edits) {
  // No edits gives an empty string, so a case that expects "" checks that nothing was reported.
  std::string out;
  for (const PointEdit& e : edits) {
    if (!out.empty()) out += ' ';
    switch (e.kind) {
      case PointEdit::Kind::kMoved:
        // A move prints both indices because they can differ once an earlier point was inserted or
        // removed.
        out += "m" + std::to_string(e.old_index) + ">" + std::to_string(e.new_index);
        break;
      case PointEdit::Kind::kRemoved: out += "r" + std::to_string(e.old_index); break;
      case PointEdit::Kind::kInserted: out += "i" + std::to_string(e.new_index); break;
    }
  }
  return out;
}

// One row of the table below, filled by position, so the order of the fields matters. The edits
// are in the notation of EditsText, and the first field is shown when the row fails.
struct AlignCase {
  const char* what;
  std::vector<float> old_x;
  std::vector<float> new_x;
  double epsilon;
  const char* edits;
};

TEST(RegionDiffTest, AlignsBoundaryPoints) {
  // In "moved then inserted" the common start (1) and end (3, 4) are cut off, leaving 2 against 8,
  // 9: one removal and two insertions in a single run. The first insertion pairs with the removal
  // as m1>1 and the second stays as i2. In "two apart" the kept points 3 and 4 split the edits
  // into two runs, so each run pairs up by itself. The epsilon rows differ by 0.25 and 0.75
  // against a limit of 0.5.
  const AlignCase cases[] = {
      {"same", {1, 2, 3}, {1, 2, 3}, 0, ""},
      {"one moved", {1, 2, 3, 4}, {1, 2, 9, 4}, 0, "m2>2"},
      {"inserted inside", {1, 2, 3}, {1, 2, 7, 3}, 0, "i2"},
      {"removed first", {1, 2, 3}, {2, 3}, 0, "r0"},
      {"inserted last", {1, 2}, {1, 2, 3}, 0, "i2"},
      {"moved then inserted", {1, 2, 3, 4}, {1, 8, 9, 3, 4}, 0, "m1>1 i2"},
      {"two apart", {1, 2, 3, 4, 5, 6}, {1, 7, 3, 4, 8, 6}, 0, "m1>1 m4>4"},
      {"shifted by one", {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, 0, "i0"},
      {"all new", {1, 2}, {3, 4, 5}, 0, "m0>0 m1>1 i2"},
      {"within epsilon", {1, 2, 3}, {1, 2.25f, 3}, 0.5, ""},
      {"beyond epsilon", {1, 2, 3}, {1, 2.75f, 3}, 0.5, "m1>1"},
      {"from nothing", {}, {1, 2}, 0, "i0 i1"},
      {"to nothing", {1, 2}, {}, 0, "r0 r1"},
  };
  for (const AlignCase& c : cases) {
    const std::vector<Point3> a = Line(c.old_x);
    const std::vector<Point3> b = Line(c.new_x);
    EXPECT_EQ(c.edits, EditsText(AlignPoints(a.data(), static_cast<int>(a.size()), b.data(),
                                             static_cast<int>(b.size()), c.epsilon)))
        << c.what;
  }
}

TEST(RegionDiffTest, FarApartOutlinesArePairedByPosition) {
  // Every other point of 2,000 changed, beyond what is aligned edit by edit:
  // paired by place, one move per changed point, and the extra ones added.
  std::vector<float> old_x, new_x;
  for (int i = 0; i < 2000; ++i) old_x.push_back(static_cast<float>(i));
  new_x = old_x;
  // Starts at 1 and leaves the even points alone, so 1000 points change. None of the negated
  // values occurs in the old outline, so an exact script would need 1000 removals and 1001
  // insertions, far over the limit of 256.
  for (int i = 1; i < 2000; i += 2) new_x[i] = -new_x[i];
  new_x.push_back(5000);
  const std::vector<Point3> a = Line(old_x);
  const std::vector<Point3> b = Line(new_x);
  const std::vector<PointEdit> edits = AlignPoints(a.data(), 2000, b.data(), 2001, 0);
  // 1000 moves and the one extra point. The unchanged even points give no edit, so move number t
  // is at point 2t + 1 and the last of them, t = 999, is at 1999.
  ASSERT_EQ(1001u, edits.size());
  EXPECT_EQ("m1>1", EditsText({edits[0]}));
  EXPECT_EQ("m1999>1999", EditsText({edits[999]}));
  EXPECT_EQ("i2000", EditsText({edits[1000]}));
}

TEST(RegionDiffTest, CoordinatesCompareByBitsOrEpsilon) {
  EXPECT_TRUE(SameCoordinate(NAN, NAN, 0));
  EXPECT_FALSE(SameCoordinate(0.0f, -0.0f, 0));  // the file writes them apart
  EXPECT_TRUE(SameCoordinate(0.0f, -0.0f, 0.1));
  // The difference is infinite, so no finite epsilon covers it. Equal infinities pass on their
  // bits, as subtracting them would give NaN.
  EXPECT_FALSE(SameCoordinate(INFINITY, -INFINITY, 1e9));
  EXPECT_TRUE(SameCoordinate(INFINITY, INFINITY, 0));
}

// Two sets of three regions, numbers 1 to 3, alike until a test changes one.
class SetDiffTest : public ::testing::Test {
 protected:
  // Builds both sets by the same steps but with regions of their own, so a test can change new_
  // and leave old_ as the reference. The tests rely on the order of the marks: well is 0 and gate
  // is 1.
  void SetUp() override {
    for (Precinct* set : {&old_, &new_}) {
      set->fileValue = 3;
      for (int i = 0; i < 3; ++i) {
        Precinct& r = region_test::AddRegion(set, i == 0 ? u"a" : i == 1 ? u"b" : u"c");
        r.number = i + 1;
        region_test::AddMark(&r, u"well", {1, 2, 3});
        region_test::AddMark(&r, u"gate", {4, 5, 6});
      }
    }
  }

  // The default versions are equal and the default epsilon is 0, so a test sees only the change it
  // made, compared exactly.
  SetDiff Diff(int old_version = 7, int new_version = 7) {
    return DiffRegionSets(old_, old_version, new_, new_version, DiffOptions());
  }
  // The key must be one of kRegionFields: an unknown one gives index -1, which is no valid shift.
  static uint32_t Bit(const char* key) { return uint32_t{1} << RegionFieldIndex(key); }

  Precinct old_, new_;
};

TEST_F(SetDiffTest, SameSetsAreSame) {
  const SetDiff diff = Diff();
  EXPECT_TRUE(diff.Same());
  EXPECT_EQ(0, diff.changed + diff.added + diff.removed);
}

TEST_F(SetDiffTest, OneFieldOfOneRegion) {
  new_.regions[1]->priority = 9;
  const SetDiff diff = Diff();
  // Pairs without a difference are left out, so the two untouched regions give no entry.
  ASSERT_EQ(1u, diff.regions.size());
  const RegionChange& c = diff.regions[0];
  EXPECT_EQ(RegionChange::Kind::kChanged, c.kind);
  EXPECT_EQ(1, c.old_index);
  EXPECT_EQ(1, c.new_index);
  EXPECT_EQ(Bit("priority"), c.fields);
  EXPECT_FALSE(c.moved);
}

// Each value set here has to differ from what AddRegion gives, or its bit stays clear. The whole
// mask is compared, so a bit too many fails as well. The name changes but the number does not, and
// the single entry expected means that the renamed region must still be paired with its old self.
TEST_F(SetDiffTest, EveryScalarFieldIsSeen) {
  Precinct& r = *new_.regions[0];
  r.name = u"renamed";
  r.targetInstance = 1;
  r.musicInterval = 1;
  r.loopType = 1;
  r.instance = 2;
  r.domain = 1;
  r.pkProtect = true;
  r.respawn.y = 9;
  r.musicPath = "music\\z.mp3";
  r.musicPath2 = "music\\y.mp3";
  region_test::AddMusic(&r, u"x.mp3");
  const SetDiff diff = Diff();
  ASSERT_EQ(1u, diff.regions.size());
  EXPECT_EQ(Bit("name") | Bit("targetInstance") | Bit("musicInterval") | Bit("loopType") |
                Bit("instance") | Bit("domain") | Bit("pkProtect") | Bit("respawn") |
                Bit("musicPath") | Bit("musicPath2") | Bit("musicList"),
            diff.regions[0].fields);
}

TEST_F(SetDiffTest, PointsCarryTheirAlignmentAndArea) {
  new_.regions[2]->points[2].z = 20;  // (10, 10) -> (10, 20): area 50 -> 100
  const SetDiff diff = Diff();
  ASSERT_EQ(1u, diff.regions.size());
  const RegionChange& c = diff.regions[0];
  EXPECT_EQ(Bit("points"), c.fields);
  // The other points match, so the removal and the insertion at index 2 form one run and become a
  // single move.
  EXPECT_EQ("m2>2", EditsText(c.points));
  EXPECT_EQ(50, c.old_area);
  EXPECT_EQ(100, c.new_area);
}

TEST_F(SetDiffTest, MarksByName) {
  Precinct& r = *new_.regions[0];
  r.marks[0]->pos.x = 7;                            // well moved
  // The array holds plain pointers, so the mark is freed while its slot can still be read.
  delete r.marks[1];                                // gate removed
  r.marks.RemoveAt(1);
  region_test::AddMark(&r, u"tower", {0, 0, 0});   // tower added
  const SetDiff diff = Diff();
  ASSERT_EQ(1u, diff.regions.size());
  const RegionChange& c = diff.regions[0];
  EXPECT_EQ(Bit("marks"), c.fields);
  // Moved and added marks come first, in new order, and removed ones follow. Tower and gate both
  // have index 1 on their own side but are not paired, since marks pair by name.
  ASSERT_EQ(3u, c.marks.size());
  EXPECT_EQ(MarkEdit::Kind::kMoved, c.marks[0].kind);
  EXPECT_EQ(0, c.marks[0].old_index);
  EXPECT_EQ(MarkEdit::Kind::kAdded, c.marks[1].kind);
  EXPECT_EQ(1, c.marks[1].new_index);
  EXPECT_EQ(MarkEdit::Kind::kRemoved, c.marks[2].kind);
  EXPECT_EQ(1, c.marks[2].old_index);
  EXPECT_FALSE(c.marks_reordered);
}

TEST_F(SetDiffTest, MarksInAnotherOrderDifferInOrderOnly) {
  Precinct& r = *new_.regions[0];
  Precinct::MARK* first = r.marks[0];
  r.marks.SetAt(0, r.marks[1]);
  r.marks.SetAt(1, first);
  // Old indices in new order are 1, 0; the step down sets marks_reordered. Both positions match,
  // so no mark edit is made, yet the marks bit is still set.
  const SetDiff diff = Diff();
  ASSERT_EQ(1u, diff.regions.size());
  EXPECT_EQ(Bit("marks"), diff.regions[0].fields);
  EXPECT_TRUE(diff.regions[0].marks.empty());
  EXPECT_TRUE(diff.regions[0].marks_reordered);
}

TEST_F(SetDiffTest, AddedAndRemovedInPlace) {
  // b removed; d added at the end; the removed one comes after a.
  delete new_.regions[1];
  new_.regions.erase(new_.regions.begin() + 1);
  region_test::AddRegion(&new_, u"d").number = 4;
  const SetDiff diff = Diff();
  // The pairs a 0>0 and c 2>1 keep their order, so c does not count as moved although its index
  // dropped. Region b is listed right after the new place of a, the last pair before it, and so
  // ahead of d.
  ASSERT_EQ(2u, diff.regions.size());
  EXPECT_EQ(RegionChange::Kind::kRemoved, diff.regions[0].kind);
  EXPECT_EQ(1, diff.regions[0].old_index);
  EXPECT_EQ(RegionChange::Kind::kAdded, diff.regions[1].kind);
  EXPECT_EQ(2, diff.regions[1].new_index);
  EXPECT_EQ(1, diff.added);
  EXPECT_EQ(1, diff.removed);
  EXPECT_EQ(0, diff.changed);
}

TEST_F(SetDiffTest, OnlyTheRegionThatLeftItsPlaceMoved) {
  // a b c -> b c a: a moved, b and c kept their order.
  Precinct* a = new_.regions[0];
  // The erase drops only the pointer; the region lives on through the copy in a and is put back at
  // the end.
  new_.regions.erase(new_.regions.begin());
  new_.regions.push_back(a);
  const SetDiff diff = Diff();
  // The new places in old order are 2, 0, 1. The longest growing run is 0, 1 (b and c), which
  // leaves a off it. It is reported for the move alone, with no field bit set.
  ASSERT_EQ(1u, diff.regions.size());
  EXPECT_EQ(0, diff.regions[0].old_index);
  EXPECT_EQ(2, diff.regions[0].new_index);
  EXPECT_TRUE(diff.regions[0].moved);
  EXPECT_EQ(0u, diff.regions[0].fields);
}

TEST_F(SetDiffTest, FileValueAndVersion) {
  new_.fileValue = 4;
  SetDiff diff = Diff(6, 7);
  EXPECT_TRUE(diff.file_value_changed);
  EXPECT_TRUE(diff.version_changed);
  EXPECT_FALSE(diff.Same());
  EXPECT_TRUE(diff.regions.empty());
  // No file on one side: its version is not compared.
  new_.fileValue = 3;
  // The file value has to match again here, since Same() also looks at that.
  EXPECT_TRUE(Diff(-1, 7).Same());
}

}  // namespace
