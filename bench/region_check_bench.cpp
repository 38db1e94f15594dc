// tollgrove-dump --check on 100,000 regions in memory: a map of adjacent
// cells (edges shared, no problem to find), and the same map with every
// priority equal and each cell overlapping its neighbours, so the overlap
// search has real pairs to test. Compared with loading the same regions.
//
// Every rule on the records of bench/make_region_file.py (8 random points
// over one 10,000-unit square, 7 priorities: the dense set), 10,000 and
// 100,000 of them, against Precinct::Load of the same file in the same run;
// and the re-check of a tiled map of two priorities after one region moved.
// bench-libs: tollgrove_region tollgrove_pack tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/region_file_util.h"
#include "region/precinct.h"
#include "region/region_check.h"

namespace {

const int kSide = 317;  // 317 x 317 > 100,000 cells

// Cells of `size` units placed every 10 units; size 10 tiles the plane,
// a larger size makes neighbours overlap. With `priorities` above 1 the
// cells take priorities 0, 1, ... by turns along the rows.
Precinct* MakeMap(float size, int priorities = 1) {
  Precinct* set = new (std::nothrow) Precinct;
  if (set == nullptr) return nullptr;
  int n = 0;
  for (int i = 0; i < kSide && n < 100000; ++i) {
    for (int j = 0; j < kSide && n < 100000; ++j, ++n) {
      Precinct* r = new (std::nothrow) Precinct;
      if (r == nullptr) return set;
      r->number = n;
      r->priority = priorities > 1 ? (i + j) % priorities : 1;
      char16_t name[16] = {u'R'};
      for (int k = 0, v = n; k < 6; ++k, v /= 10) name[6 - k] = static_cast<char16_t>(u'0' + v % 10);
      r->name = name;
      const float x = i * 10.0f, z = j * 10.0f;
      r->points.push_back(Point3{x, 0, z});
      r->points.push_back(Point3{x + size, 0, z});
      r->points.push_back(Point3{x + size, 0, z + size});
      r->points.push_back(Point3{x, 0, z + size});
      r->respawn = Point3{x + size / 2, 0, z + size / 2};
      set->regions.push_back(r);
    }
  }
  return set;
}

void CheckMap(benchmark::State& state, float size) {
  Precinct* set = MakeMap(size);
  size_t found = 0;
  for (auto _ : state) {
    found = CheckRegions(*set).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["regions"] = set->regions.size();
  state.counters["problems"] = static_cast<double>(found);
  delete set;
}

void BM_CheckTiledMap(benchmark::State& state) { CheckMap(state, 10.0f); }
BENCHMARK(BM_CheckTiledMap)->Unit(benchmark::kMillisecond);

void BM_CheckOverlappingMap(benchmark::State& state) { CheckMap(state, 15.0f); }
BENCHMARK(BM_CheckOverlappingMap)->Unit(benchmark::kMillisecond);

// The file of bench/make_region_file.py with `regions` records (the point
// values from a fixed generator of our own, not Python's), made once.
const std::string& DenseFile(int regions) {
  static std::map<int, std::string> paths;
  std::string& path = paths[regions];
  if (path.empty()) {
    const std::u16string wide = region_bench::BenchmarkRegionText(regions);
    path = region_bench::WriteTempUtf16File("region_check_bench", wide);
  }
  return path;
}

// The peer: Precinct::Load of the same file.
void BM_LoadDense(benchmark::State& state) {
  const int regions = static_cast<int>(state.range(0));
  const std::string& path = DenseFile(regions);
  for (auto _ : state) {
    Precinct* set = new (std::nothrow) Precinct;
    if (set == nullptr || !set->Load(path.c_str()) || set->regions.size() != regions) {
      state.SkipWithError("load failed");
    }
    state.PauseTiming();
    delete set;
    state.ResumeTiming();
  }
  state.counters["regions"] = regions;
}
BENCHMARK(BM_LoadDense)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every rule but music-missing (which needs packages) and not-a-number
// (which reads the load's notes: none here).
void BM_CheckAllRulesDense(benchmark::State& state) {
  const int regions = static_cast<int>(state.range(0));
  Precinct set;
  if (!set.Load(DenseFile(regions).c_str())) state.SkipWithError("load failed");
  size_t found = 0;
  for (auto _ : state) {
    found = CheckRegions(set, CheckOptions()).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["regions"] = regions;
  state.counters["problems"] = static_cast<double>(found);
}
BENCHMARK(BM_CheckAllRulesDense)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The eight geometry and identity rules alone, the checker's first form.
void BM_CheckGeometryDense(benchmark::State& state) {
  const int regions = static_cast<int>(state.range(0));
  Precinct set;
  if (!set.Load(DenseFile(regions).c_str())) state.SkipWithError("load failed");
  size_t found = 0;
  for (auto _ : state) {
    found = CheckRegions(set).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["problems"] = static_cast<double>(found);
}
BENCHMARK(BM_CheckGeometryDense)->Arg(100000)->Unit(benchmark::kMillisecond);

// The editor's case: one cell of a tiled map of two priorities moves over
// its neighbour (and back, by turns), and the check is brought up to date.
void BM_RecheckOneRegion(benchmark::State& state) {
  Precinct* set = MakeMap(10.0f, 2);
  RegionChecker checker;
  checker.Check(*set, CheckOptions());
  const int moved = 50000;
  Precinct& r = *set->regions[moved];
  float shift = 0;
  size_t found = 0;
  for (auto _ : state) {
    // Over its neighbour's respawn point and back.
    shift = shift == 0 ? 6.0f : 0;
    for (int j = 0; j < r.points.size(); ++j) r.points[j].x += shift == 0 ? -6.0f : 6.0f;
    found = checker.Recheck(*set, {moved}).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["regions"] = set->regions.size();
  state.counters["problems"] = static_cast<double>(found);
  delete set;
}
BENCHMARK(BM_RecheckOneRegion)->Unit(benchmark::kMillisecond);

// The same change checked in full, for comparison.
void BM_CheckTiledTwoPriorities(benchmark::State& state) {
  Precinct* set = MakeMap(10.0f, 2);
  size_t found = 0;
  for (auto _ : state) {
    found = CheckRegions(*set, CheckOptions()).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["problems"] = static_cast<double>(found);
  delete set;
}
BENCHMARK(BM_CheckTiledTwoPriorities)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
