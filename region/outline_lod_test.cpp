#include "region/outline_lod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

PixelFrame Frame(int w, int h, double scale, double x0, double z0) {
  PixelFrame f;
  f.width = w;
  f.height = h;
  f.scale = scale;
  f.x0 = x0;
  f.z0 = z0;
  return f;
}

int InsideCount(const ParityFill& fill) {
  int n = 0;
  for (int k = 0; k < fill.width() * fill.height(); ++k) n += fill.inside()[k];
  return n;
}

// Whether pixel centre (x + .5, y + .5) is inside ring `v` (pixels), by the
// geometry's own even-odd test; 2 for a centre on an edge, which either
// side may take.
std::vector<uint8_t> Reference(const std::vector<PlanePoint>& v, int w, int h) {
  std::vector<uint8_t> in(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const RingSide side = Locate(v.data(), v.size(), PlanePoint{x + 0.5, y + 0.5});
      in[static_cast<size_t>(y * w + x)] = side == RingSide::kBoundary ? 2 : side == RingSide::kInside;
    }
  }
  return in;
}

TEST(OutlineLodTest, FillMatchesTheEvenOddRuleForSquaresBowtiesAndRandomRings) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> at(-30, 70);
  std::vector<std::vector<PlanePoint>> rings = {
      {{10.2, 10.7}, {30.1, 10.7}, {30.1, 25.3}, {10.2, 25.3}},
      {{0, 0}, {40, 40}, {40, 0}, {0, 40}},  // a bowtie
  };
  for (int r = 0; r < 20; ++r) {
    std::vector<PlanePoint> v;
    for (int k = 0; k < 30; ++k) v.push_back({at(rng), at(rng)});  // self-crossing, partly off the grid
    rings.push_back(v);
  }
  for (const auto& ring : rings) {
    ParityFill fill;
    fill.Reset(40, 40);
    fill.AddRing(ring.data(), ring.size());
    fill.Resolve();
    const std::vector<uint8_t> want = Reference(ring, 40, 40);
    int wrong = 0;
    for (size_t k = 0; k < want.size(); ++k) wrong += want[k] != 2 && fill.inside()[k] != want[k];
    EXPECT_EQ(wrong, 0);
  }
}

TEST(OutlineLodTest, ClippedRingFillsAsTheWholeRingAndStaysSmall) {
  // A ring far larger than the frame, winding in and out of it many times.
  std::vector<PlanePoint> plane;
  const int n = 200000;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    const double r = 1000 + 900 * std::sin(a * 97);
    plane.push_back({r * std::cos(a), r * std::sin(a)});
  }
  const PixelFrame f = Frame(64, 48, 0.5, -40, 1000);  // around (-24, 988), two units a pixel
  std::vector<PlanePoint> pixels;
  for (const PlanePoint& p : plane) pixels.push_back({f.Px(p.x), f.Py(p.z)});
  std::vector<PlanePoint> clipped;
  PixelOutline(plane.data(), plane.size(), true, f, 4, &clipped);
  EXPECT_LT(clipped.size(), 2000u);  // bounded by what lies on the frame
  ParityFill whole, cut;
  whole.Reset(64, 48);
  whole.AddRing(pixels.data(), pixels.size());
  whole.Resolve();
  cut.Reset(64, 48);
  cut.AddRing(clipped.data(), clipped.size());
  cut.Resolve();
  EXPECT_GT(InsideCount(whole), 0);
  int differ = 0;
  for (int k = 0; k < 64 * 48; ++k) differ += whole.inside()[k] != cut.inside()[k];
  // Quarter-pixel rounding may move an edge across a pixel centre, no more.
  EXPECT_LE(differ, 64);
}

TEST(OutlineLodTest, MillionPointRingBecomesAboutItsPerimeterInPixels) {
  std::vector<PlanePoint> v;
  for (int k = 0; k < 1000000; ++k) {
    const double a = 2 * std::numbers::pi * k / 1000000;
    v.push_back({5000 * std::cos(a), 5000 * std::sin(a)});
  }
  const PixelFrame f = Frame(1000, 800, 0.07, -7143, 5714);  // the ring some 700 pixels across
  std::vector<PlanePoint> out;
  PixelOutline(v.data(), v.size(), true, f, 8, &out);
  const double perimeter = 2 * std::numbers::pi * 5000 * 0.07;
  EXPECT_GT(out.size(), perimeter);
  EXPECT_LT(out.size(), 4 * 2 * perimeter);  // quarter pixels, both ways at most
}

TEST(OutlineLodTest, CoverageCountsEachPixelOnceAndStridesKeepTheWeight) {
  LineCoverage c;
  c.Reset(100, 10);
  c.AddSegment(-50, 5.5, 150, 5.5, 3);  // runs off both sides
  int sum = 0;
  for (int x = 0; x < 100; ++x) {
    EXPECT_EQ(c.Weight(5 * 100 + x), 1u) << x;
    EXPECT_EQ(c.Tone(5 * 100 + x), 3);
    sum += static_cast<int>(c.Weight(4 * 100 + x));
  }
  EXPECT_EQ(sum, 0);
  c.Reset(100, 10);
  c.set_stride(4);
  for (int k = 0; k < 40; ++k) c.AddSegment(0.5, 2.5, 99.5, 2.5, 1);
  int weight = 0;
  for (int x = 0; x < 100; ++x) weight += static_cast<int>(c.Weight(2 * 100 + x));
  EXPECT_NEAR(weight, 40 * 100, 40 * 4);
  EXPECT_LE(c.steps(), 40 * 100 / 4 + 40);
  // Nothing off the grid is counted, and a segment entirely off it costs nothing.
  c.AddSegment(-10, -10, -5, 200, 1);
  c.AddDot(100, 3, 1);
  c.AddDot(std::nan(""), 3, 1);
  EXPECT_LE(c.steps(), 40 * 100 / 4 + 40);
}

}  // namespace
