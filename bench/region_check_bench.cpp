// tollgrove-dump --check on 100,000 regions in memory: a map of adjacent
// cells (edges shared, no problem to find), and the same map with every
// priority equal and each cell overlapping its neighbours, so the overlap
// search has real pairs to test. Compared with loading the same regions.
// bench-libs: tollgrove_region tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <new>

#include <benchmark/benchmark.h>

#include "region/precinct.h"
#include "region/region_check.h"

namespace {

const int kSide = 317;  // 317 x 317 > 100,000 cells

// Cells of `size` units placed every 10 units; size 10 tiles the plane,
// a larger size makes neighbours overlap.
Precinct* MakeMap(float size) {
  Precinct* set = new (std::nothrow) Precinct;
  if (set == nullptr) return nullptr;
  int n = 0;
  for (int i = 0; i < kSide && n < 100000; ++i) {
    for (int j = 0; j < kSide && n < 100000; ++j, ++n) {
      Precinct* r = new (std::nothrow) Precinct;
      if (r == nullptr) return set;
      r->number = n;
      r->priority = 1;
      char16_t name[16] = {u'R'};
      for (int k = 0, v = n; k < 6; ++k, v /= 10) name[6 - k] = static_cast<char16_t>(u'0' + v % 10);
      r->name = name;
      const float x = i * 10.0f, z = j * 10.0f;
      r->points.push_back(Point3{x, 0, z});
      r->points.push_back(Point3{x + size, 0, z});
      r->points.push_back(Point3{x + size, 0, z + size});
      r->points.push_back(Point3{x, 0, z + size});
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

}  // namespace

BENCHMARK_MAIN();
