// Is region R entirely covered by the union of the higher regions that
// overlap it (the hidden-region question): Boost.Geometry, through
// region/geometry.h as the checker calls it, against Clipper 6 on integer
// coordinates (game floats times 1000), in one run. Before timing, both
// must give the same answer on every case, or the run aborts.
// bench-libs: tollgrove_region
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "region/geometry.h"

namespace {

using Ring = std::vector<PlanePoint>;

// One check: region `r` against the higher regions `cover`.
struct Check {
  Ring r;
  std::vector<Ring> cover;
};

// A case: the checks one pass of the rule makes.
struct Case {
  std::vector<Check> checks;
};

// Game coordinates are floats.
PlanePoint At(double x, double z) { return PlanePoint{static_cast<float>(x), static_cast<float>(z)}; }

Ring Quad(double x0, double z0, double x1, double z1) {
  return {At(x0, z0), At(x1, z0), At(x1, z1), At(x0, z1)};
}

// A convex ring of `corners` around (cx, cz), turned by `turn`.
Ring Around(double cx, double cz, double radius, int corners, double turn) {
  Ring out;
  for (int i = 0; i < corners; ++i) {
    const double a = turn + 2 * M_PI * i / corners;
    out.push_back(At(cx + radius * std::cos(a), cz + radius * std::sin(a)));
  }
  return out;
}

// (a) one 100 x 100 region under 100 higher ones: a 10 x 10 grid of tiles,
// each grown by a random margin so that neighbours overlap.
Case Sparse() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> margin(0.1, 2.0);
  Check c;
  c.r = Quad(0, 0, 100, 100);
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      c.cover.push_back(Quad(i * 10 - margin(rng), j * 10 - margin(rng), i * 10 + 10 + margin(rng),
                             j * 10 + 10 + margin(rng)));
    }
  }
  return Case{{c}};
}

// (b) one 100 x 100 region under 2,000 higher ones: random turned hexagons
// piled about seven deep, leaving a few gaps.
Case Dense() {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> at(-3, 103), turn(0, M_PI);
  Check c;
  c.r = Quad(0, 0, 100, 100);
  for (int k = 0; k < 2000; ++k) c.cover.push_back(Around(at(rng), at(rng), 4.0, 6, turn(rng)));
  return Case{{c}};
}

// (c) a 100 x 100 grid of unit tiles over one big low region: each tile has
// nothing above it; the big one lies under all of them.
Case Tiles() {
  Case out;
  Check big;
  big.r = Quad(0, 0, 100, 100);
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) {
      Ring t = Quad(i, j, i + 1, j + 1);
      out.checks.push_back(Check{t, {}});
      big.cover.push_back(std::move(t));
    }
  }
  out.checks.push_back(std::move(big));
  return out;
}

PlaneRing RingOf(const Ring& r) { return PlaneRing{r.data(), r.size()}; }

// The checker's way: the union of the cover, then containment.
bool BoostCovered(const Check& c) {
  if (c.cover.empty()) return false;
  std::vector<PlaneRing> cover;
  cover.reserve(c.cover.size());
  for (const Ring& r : c.cover) cover.push_back(RingOf(r));
  PlaneUnion u;
  u.Build(cover);
  return u.Covers(RingOf(c.r));
}

const double kScale = 1000;

// One orientation for all, so that the non-zero rule adds the windings.
ClipperLib::Path PathOf(const Ring& r) {
  ClipperLib::Path p;
  p.reserve(r.size());
  for (const PlanePoint& q : r) p.emplace_back(std::llround(q.x * kScale), std::llround(q.z * kScale));
  if (!ClipperLib::Orientation(p)) ClipperLib::ReversePath(p);
  return p;
}

// Clipper's way: R minus the cover in one pass; covered when nothing is left.
bool ClipperCovered(const Check& c) {
  if (c.cover.empty()) return false;
  ClipperLib::Paths cover;
  cover.reserve(c.cover.size());
  for (const Ring& r : c.cover) cover.push_back(PathOf(r));
  ClipperLib::Clipper clipper;
  clipper.AddPath(PathOf(c.r), ClipperLib::ptSubject, true);
  clipper.AddPaths(cover, ClipperLib::ptClip, true);
  ClipperLib::Paths left;
  clipper.Execute(ClipperLib::ctDifference, left, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  for (const ClipperLib::Path& p : left) {
    if (ClipperLib::Area(p) != 0) return false;
  }
  return true;
}

const Case& CaseOf(int which) {
  static const Case cases[] = {Sparse(), Dense(), Tiles()};
  return cases[which];
}

const char* const kNames[] = {"a_100_over_one", "b_2000_over_one", "c_10000_tiles_over_big"};

// Both libraries must agree on every check of every case.
void Agree() {
  for (int which = 0; which < 3; ++which) {
    const Case& c = CaseOf(which);
    size_t covered = 0;
    for (const Check& k : c.checks) {
      const bool b = BoostCovered(k), p = ClipperCovered(k);
      if (b != p) {
        std::fprintf(stderr, "%s: Boost says %d, Clipper says %d\n", kNames[which], b, p);
        std::abort();
      }
      covered += b;
    }
    std::fprintf(stderr, "%s: %zu of %zu checks covered, both agree\n", kNames[which], covered,
                 c.checks.size());
  }
}

template <bool (*covered)(const Check&)>
void BM_Covered(benchmark::State& state) {
  const Case& c = CaseOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const Check& k : c.checks) benchmark::DoNotOptimize(covered(k));
  }
  state.SetLabel(kNames[state.range(0)]);
}

BENCHMARK(BM_Covered<BoostCovered>)->Name("Boost")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Covered<ClipperCovered>)->Name("Clipper")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Agree();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
