// The region sets the map benchmarks draw, made here with fixed seeds:
//   kCompact:  100,000 star-shaped regions of 5 to 20 points, one per cell of
//              a 317 x 317 grid of 100-unit cells (a tidy map);
//   kOverlap:  100,000 such stars of radius 630 to 1,270 at random places
//              on the same 31,700-unit square, so that every point of the
//              map lies under hundreds of regions;
//   kSpanning: 100,000 regions of 4 to 8 points anywhere on the square, so
//              that their edges cross the whole world;
//   kMillion:  one region of 1,000,000 points on a circle (and a small one);
//   kCrossing: one region of 100,000 points at random on a disc, its
//              outline crossing itself everywhere.
// Each as outlines and as a version 7 region file (UTF-16, CR LF) written
// once to /tmp and removed at exit.
#ifndef TOLLGROVE_BENCH_MAP_SETS_H_
#define TOLLGROVE_BENCH_MAP_SETS_H_

#include <cmath>
#include <numbers>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/region_file_util.h"

namespace map_sets {

enum class Kind { kCompact, kOverlap, kSpanning, kMillion, kCrossing };

constexpr int kRegions = 100000;
constexpr int kGrid = 317;  // kGrid * kGrid >= kRegions
constexpr double kCell = 100;
constexpr double kWorld = kGrid * kCell;

inline const char* Name(Kind k) {
  switch (k) {
    case Kind::kCompact:
      return "compact";
    case Kind::kOverlap:
      return "overlapping";
    case Kind::kSpanning:
      return "spanning";
    case Kind::kMillion:
      return "million";
    case Kind::kCrossing:
      return "self-crossing";
  }
  return "";
}

struct Outline {
  std::string name;
  int priority = 0;
  std::vector<std::pair<float, float>> xz;
};

const char* const kWords[] = {"North", "South", "Old", "Gate", "Well", "Field", "River", "Hill", "Stone", "Wood"};

inline std::vector<Outline> Make(Kind kind) {
  std::mt19937 rng(20261220 + static_cast<int>(kind));
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Outline> v;
  auto star = [&](Outline* o, double cx, double cz, double r) {
    const int n = 5 + static_cast<int>(rng() % 16);
    for (int k = 0; k < n; ++k) {
      const double a = 2 * std::numbers::pi * (k + 0.8 * unit(rng)) / n;
      const double rr = r * (0.6 + 0.4 * unit(rng));
      o->xz.push_back({static_cast<float>(cx + rr * std::cos(a)), static_cast<float>(cz + rr * std::sin(a))});
    }
  };
  if (kind == Kind::kMillion || kind == Kind::kCrossing) {
    const int n = kind == Kind::kMillion ? 1000000 : 100000;
    Outline o;
    o.name = kind == Kind::kMillion ? "Huge" : "Tangle";
    o.xz.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      if (kind == Kind::kMillion) {
        const double a = 2 * std::numbers::pi * i / n;
        o.xz.push_back({static_cast<float>(5000 * std::cos(a)), static_cast<float>(5000 * std::sin(a))});
      } else {
        const double a = 2 * std::numbers::pi * unit(rng), r = 5000 * std::sqrt(unit(rng));
        o.xz.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
      }
    }
    v.push_back(std::move(o));
    Outline small;
    small.name = "Small";
    small.xz = {{0, 0}, {10, 0}, {10, 10}};
    v.push_back(std::move(small));
    return v;
  }
  v.resize(kRegions);
  for (int i = 0; i < kRegions; ++i) {
    Outline& o = v[static_cast<size_t>(i)];
    o.name = std::string(kWords[rng() % 10]) + " " + kWords[rng() % 10] + " " + std::to_string(i);
    o.priority = static_cast<int>(rng() % 6);
    if (kind == Kind::kCompact) {
      star(&o, (i % kGrid + 0.5) * kCell, (i / kGrid + 0.5) * kCell, 20 + 25 * unit(rng));
    } else if (kind == Kind::kOverlap) {
      star(&o, kWorld * unit(rng), kWorld * unit(rng), kWorld / 50 * (1 + unit(rng)));
    } else {
      const int n = 4 + static_cast<int>(rng() % 5);
      for (int k = 0; k < n; ++k) {
        o.xz.push_back({static_cast<float>(kWorld * unit(rng)), static_cast<float>(kWorld * unit(rng))});
      }
    }
  }
  return v;
}

inline const std::vector<Outline>& Outlines(Kind kind) {
  static std::vector<Outline> sets[5];
  std::vector<Outline>& s = sets[static_cast<int>(kind)];
  if (s.empty()) s = Make(kind);
  return s;
}

// The set as a region file, written once.
inline const std::string& File(Kind kind) {
  static std::string paths[5];
  std::string& path = paths[static_cast<int>(kind)];
  if (!path.empty()) return path;
  std::u16string text = u"\uFEFFversion 7\r\n0\r\n";
  char line[160];
  auto add = [&text](const char* s) {
    for (; *s; ++s) text += static_cast<char16_t>(*s);
  };
  for (const Outline& o : Outlines(kind)) {
    text += u'"';
    add(o.name.c_str());
    text += u"\"\r\n";
    std::snprintf(line, sizeof(line), "1 %d 0 %d 0 0 0 0 1 0 0\r\n0 0 0\r\n", static_cast<int>(o.xz.size()), o.priority);
    add(line);
    for (auto [x, z] : o.xz) {
      std::snprintf(line, sizeof(line), "%.2f 0 %.2f\r\n", x, z);
      add(line);
    }
    add("m.mp3\r\nn.mp3\r\n");
  }
  path = region_bench::WriteTempUtf16File("tollgrove_map_set", text);
  return path;
}

}  // namespace map_sets

#endif  // TOLLGROVE_BENCH_MAP_SETS_H_
