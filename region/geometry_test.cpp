// Plane geometry on tables of hand-made shapes: boxes, area, segment
// intersection, the inside test and outline distance.
#include "region/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "region/precinct.h"

namespace {

using Ring = std::vector<PlanePoint>;

const double kInf = std::numeric_limits<double>::infinity();
// Every ordered comparison with NaN is false, so the tests use it to show that a coordinate of
// this kind ends up outside instead of slipping through a check.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Listed counter-clockwise without a repeated closing point, as rings here are: the functions
// themselves join (0, 10) back to (0, 0).
const Ring kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// An L: the square without its top right quarter.
const Ring kEll = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
// Two triangles meeting at (5, 5); the edges cross there.
const Ring kBowTie = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};

TEST(PlaneBoxTest, TouchingBoxesIntersectButDoNotOverlap) {
  struct Case {
    const char* label;
    PlaneBox other;
    bool intersects;
    bool overlaps;
  };
  const PlaneBox box{0, 0, 10, 10};
  const Case cases[] = {
      {"inside", {2, 2, 4, 4}, true, true},
      {"crossing", {5, 5, 15, 15}, true, true},
      {"sharing an edge", {10, 0, 20, 10}, true, false},
      {"sharing a corner", {10, 10, 20, 20}, true, false},
      {"apart", {11, 0, 20, 10}, false, false},
      {"empty", PlaneBox(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(box.Intersects(c.other), c.intersects);
    // Asked from both sides, since the answer may not depend on which box is the receiver.
    EXPECT_EQ(c.other.Intersects(box), c.intersects);
    EXPECT_EQ(box.Overlaps(c.other), c.overlaps);
    EXPECT_EQ(c.other.Overlaps(box), c.overlaps);
  }
  EXPECT_TRUE(box.Contains(10, 0));
  EXPECT_FALSE(box.Contains(10.5, 0));
  EXPECT_FALSE(box.Contains(kNaN, 0));
  // A default box has x0 = 1 above x1 = 0, so Empty() refuses the point before any edge is
  // compared.
  EXPECT_FALSE(PlaneBox().Contains(1, 1));
}

TEST(PlaneBoxTest, BoundsLeaveOutWhatIsNotFinite) {
  // A point with one bad coordinate is dropped whole: were the 3 of {3, kInf} kept, x1 below would
  // be 3 and not 2.
  const Ring ring = {{kNaN, 1}, {3, kInf}, {2, -1}, {-4, 5}, {-kInf, 0}};
  const PlaneBox box = BoundsOf(ring.data(), ring.size());
  EXPECT_EQ(box.x0, -4);
  EXPECT_EQ(box.x1, 2);
  EXPECT_EQ(box.z0, -1);
  EXPECT_EQ(box.z1, 5);
  // The first two points are both left out, so Add is never called and the box stays in its empty
  // default state.
  EXPECT_TRUE(BoundsOf(ring.data(), 2).Empty());
  EXPECT_TRUE(BoundsOf(ring.data(), 0).Empty());
  // Plain x1 - x0 would give -1 here; Width answers 0 for an empty box.
  EXPECT_EQ(PlaneBox().Width(), 0);
  // Region points give the same box from their x and z.
  const Point3 points[] = {{2, 100, -1}, {-4, -100, 5}, {NAN, 0, 0}};
  const PlaneBox from_points = BoundsOf(points, 3);
  EXPECT_EQ(from_points.x0, -4);
  EXPECT_EQ(from_points.z1, 5);
}

// The sum is a fan of triangles from the first corner. For the L it runs 50 + 25 + 25 + 50 = 150,
// and for the bow tie -100 + 100 = 0.
TEST(GeometryTest, TwiceSignedArea) {
  struct Case {
    const char* label;
    Ring ring;
    double twice;
  };
  const Case cases[] = {
      {"convex, counter-clockwise", kSquare, 200},
      {"convex, clockwise", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, -200},
      {"concave", kEll, 150},
      {"self-crossing lobes cancel", kBowTie, 0},
      {"collinear", {{0, 0}, {5, 0}, {10, 0}}, 0},
      {"two points", {{0, 0}, {5, 5}}, 0},
      {"one point", {{5, 5}}, 0},
      {"none", {}, 0},
      // Small and far from the origin: products of the corners' x and z
      // would lose what differences from a corner keep.
      {"far square", {{1e6, 0.1}, {1e6 + 1, 0.1}, {1e6 + 1, 1.1}, {1e6, 1.1}}, 2},
      {"far collinear",
       {{3000000.25, 0.0005297618336044252},
        {3000000.25, -0.08729464560747147},
        {3000000.25, -0.0030405402649194}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The tolerance is there because 0.1 and 1.1 have no exact binary form. The empty ring's
    // data() may be null, so the function must return for n < 3 before it reads v[0].
    EXPECT_NEAR(TwiceSignedArea(c.ring.data(), c.ring.size()), c.twice, 1e-12);
  }
  const Ring infinite = {{0, 0}, {kInf, 0}, {10, 10}};
  EXPECT_FALSE(std::isfinite(TwiceSignedArea(infinite.data(), infinite.size())));
  // Each coordinate is finite, but the differences of 6e300 multiply to about 3.6e601, beyond the
  // double range.
  const Ring overflow = {{-3e300, -3e300}, {3e300, -3e300}, {3e300, 3e300}};
  EXPECT_FALSE(std::isfinite(TwiceSignedArea(overflow.data(), overflow.size())));
  // Region points, their height aside, give the same sum.
  const Point3 points[] = {{0, 1, 0}, {10, 2, 0}, {10, 3, 5}, {5, 4, 5}, {5, 5, 10}, {0, 6, 10}};
  // Exact equality holds because these small whole numbers and their products are exact in a
  // double.
  EXPECT_EQ(TwiceSignedArea(points, 6), 150);
}

TEST(GeometryTest, SegmentsMeetAndCross) {
  struct Case {
    const char* label;
    PlanePoint a, b, c, d;
    bool meet;
    bool cross;
  };
  const Case cases[] = {
      {"proper crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true, true},
      {"end on the other's middle", {0, 0}, {10, 0}, {5, 0}, {5, 5}, true, false},
      {"touching ends", {0, 0}, {10, 0}, {10, 0}, {20, 5}, true, false},
      {"collinear overlap", {0, 0}, {10, 0}, {5, 0}, {15, 0}, true, false},
      {"collinear, one inside the other", {0, 0}, {10, 10}, {2, 2}, {3, 3}, true, false},
      {"collinear, touching ends", {0, 0}, {10, 0}, {10, 0}, {20, 0}, true, false},
      {"collinear, apart", {0, 0}, {10, 0}, {11, 0}, {20, 0}, false, false},
      {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, false, false},
      {"would cross if longer", {0, 0}, {4, 4}, {0, 10}, {10, 0}, false, false},
      {"degenerate, on the segment", {0, 0}, {10, 0}, {3, 0}, {3, 0}, true, false},
      {"degenerate, off the segment", {0, 0}, {10, 0}, {3, 1}, {3, 1}, false, false},
  };
  // Swapping the segments or reversing their ends changes the signs and order of the four Orient
  // values, but must not change either answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SegmentsMeet(c.a, c.b, c.c, c.d), c.meet);
    EXPECT_EQ(SegmentsMeet(c.c, c.d, c.a, c.b), c.meet);
    EXPECT_EQ(SegmentsMeet(c.b, c.a, c.d, c.c), c.meet);
    EXPECT_EQ(SegmentsCross(c.a, c.b, c.c, c.d), c.cross);
    EXPECT_EQ(SegmentsCross(c.d, c.c, c.b, c.a), c.cross);
  }
  EXPECT_TRUE(OnSegment({0, 0}, {10, 10}, {10, 10}));
  // (11, 11) is collinear with the segment, so Orient is 0 and only the range check in Within
  // rejects it.
  EXPECT_FALSE(OnSegment({0, 0}, {10, 10}, {11, 11}));
}

TEST(GeometryTest, LocateAndInside) {
  struct Case {
    const char* label;
    const Ring* ring;
    PlanePoint q;
    RingSide side;
  };
  const Case cases[] = {
      {"convex, inside", &kSquare, {3, 7}, RingSide::kInside},
      {"convex, outside", &kSquare, {11, 5}, RingSide::kOutside},
      {"convex, level with a corner", &kSquare, {-1, 10}, RingSide::kOutside},
      {"convex, on an edge", &kSquare, {10, 4}, RingSide::kBoundary},
      {"convex, on the closing edge", &kSquare, {0, 4}, RingSide::kBoundary},
      {"convex, on a corner", &kSquare, {10, 10}, RingSide::kBoundary},
      {"concave, in the notch", &kEll, {7, 7}, RingSide::kOutside},
      {"concave, left of the notch", &kEll, {2, 7}, RingSide::kInside},
      {"concave, on the inner corner", &kEll, {5, 5}, RingSide::kBoundary},
      {"self-crossing, a lobe", &kBowTie, {2, 5}, RingSide::kInside},
      {"self-crossing, between lobes", &kBowTie, {5, 2}, RingSide::kOutside},
      {"self-crossing, the crossing", &kBowTie, {5, 5}, RingSide::kBoundary},
      {"not finite", &kSquare, {kNaN, 5}, RingSide::kOutside},
      {"infinitely far", &kSquare, {-kInf, 5}, RingSide::kOutside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Ring& r = *c.ring;
    EXPECT_EQ(Locate(r.data(), r.size(), c.q), c.side);
    // Boundary points are skipped because InsideRing has no third answer: it gives an edge point
    // to one side or the other, as the shared-edge checks below show.
    if (c.side != RingSide::kBoundary) {
      EXPECT_EQ(InsideRing(r.data(), r.size(), c.q.x, c.q.z), c.side == RingSide::kInside);
    }
  }
  // A point on the edge two tiles share is inside exactly one of them, so a
  // click there picks one: the tile to its right, or above it.
  const Ring right = {{10, 0}, {20, 0}, {20, 10}, {10, 10}};
  const Ring above = {{0, 10}, {10, 10}, {10, 20}, {0, 20}};
  // The ray test is strict: 10 < 10 fails at the square's right edge, so no crossing is counted.
  // For the right-hand tile only the edge at x = 20 counts, which makes the point inside.
  EXPECT_FALSE(InsideRing(kSquare.data(), kSquare.size(), 10, 5));
  EXPECT_TRUE(InsideRing(right.data(), right.size(), 10, 5));
  // At z = 10 no corner of the square is strictly higher, so no edge crosses the ray. In the tile
  // above, the edge at x = 10 runs from 10 to 20 and counts once.
  EXPECT_FALSE(InsideRing(kSquare.data(), kSquare.size(), 5, 10));
  EXPECT_TRUE(InsideRing(above.data(), above.size(), 5, 10));
  // Fewer than three corners hold nothing.
  const Ring line = {{0, 0}, {10, 10}};
  EXPECT_FALSE(InsideRing(line.data(), line.size(), 5, 5));
  // Locate has no minimum of three corners, unlike InsideRing, so a point on a two-point line is
  // still found on its edge.
  EXPECT_EQ(Locate(line.data(), line.size(), {5, 5}), RingSide::kBoundary);
  // With n = 0 the loop body never runs, so the corners are not read and the wrapped n - 1 is
  // never used as an index.
  EXPECT_EQ(Locate(line.data(), 0, {5, 5}), RingSide::kOutside);
}

// Past the end of a line the nearest point is clamped to that end: (13, 4) is measured from (10,
// 0), giving 5. The closing-edge case would give about 5.39, the distance to a corner, if the last
// edge were left out.
TEST(GeometryTest, OutlineDistance) {
  struct Case {
    const char* label;
    Ring ring;
    PlanePoint q;
    double distance;
  };
  const Case cases[] = {
      {"one point", {{3, 4}}, {0, 0}, 5},
      {"a line, beside it", {{0, 0}, {10, 0}}, {5, 2}, 2},
      {"a line, past its end", {{0, 0}, {10, 0}}, {13, 4}, 5},
      {"a ring, to its closing edge", kSquare, {-2, 5}, 2},
      {"a ring, from inside", kSquare, {3, 5}, 3},
      {"a repeated corner", {{0, 0}, {0, 0}, {10, 0}}, {5, -1}, 1},
      {"none", {}, {0, 0}, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // This comparison allows a few units of rounding and also holds for two equal infinities,
    // which the case without points needs.
    EXPECT_DOUBLE_EQ(OutlineDistance(c.ring.data(), c.ring.size(), c.q.x, c.q.z), c.distance);
  }
  // A segment of zero length has no direction to project on; t stays 0, avoiding a division of 0
  // by 0, and the distance is taken to its first end.
  EXPECT_DOUBLE_EQ(SegmentDistance({0, 0}, {0, 0}, 3, 4), 5);
}

}  // namespace
