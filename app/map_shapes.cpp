#include "app/map_shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "region/precinct.h"

namespace {

// Entries per tree node.
constexpr size_t kFanout = 16;

MapRect Around(double x, double z, double r) {
  MapRect box;
  box.x0 = x - r;
  box.x1 = x + r;
  box.z0 = z - r;
  box.z1 = z + r;
  return box;
}

double SegmentDistance(const MapPoint& a, const MapPoint& b, double x, double z) {
  const double dx = b.x - a.x, dz = b.z - a.z;
  const double len2 = dx * dx + dz * dz;
  double t = 0;
  if (len2 > 0 && std::isfinite(len2)) t = std::clamp(((x - a.x) * dx + (z - a.z) * dz) / len2, 0.0, 1.0);
  const double px = a.x + t * dx - x, pz = a.z + t * dz - z;
  return std::hypot(px, pz);
}

}  // namespace

void MapRect::Add(double x, double z) {
  if (Empty()) {
    x0 = x1 = x;
    z0 = z1 = z;
    return;
  }
  x0 = std::min(x0, x);
  x1 = std::max(x1, x);
  z0 = std::min(z0, z);
  z1 = std::max(z1, z);
}

void MapRect::Add(const MapRect& r) {
  if (r.Empty()) return;
  Add(r.x0, r.z0);
  Add(r.x1, r.z1);
}

bool MapRect::Intersects(const MapRect& r) const {
  return !Empty() && !r.Empty() && x0 <= r.x1 && r.x0 <= x1 && z0 <= r.z1 && r.z0 <= z1;
}

bool MapRect::Contains(double x, double z) const {
  return !Empty() && x0 <= x && x <= x1 && z0 <= z && z <= z1;
}

bool MapRect::Contains(const MapRect& r) const {
  return !Empty() && !r.Empty() && x0 <= r.x0 && r.x1 <= x1 && z0 <= r.z0 && r.z1 <= z1;
}

void MapShapes::Clear() {
  typical_size_ = 1;
  regions_.clear();
  points_.clear();
  leaf_.clear();
  levels_.clear();
  extent_ = MapRect();
}

void MapShapes::Build(const Precinct& set) {
  Clear();
  const int n = set.regions.size();
  size_t total = 0;
  for (int i = 0; i < n; ++i) total += static_cast<size_t>(set.regions[i]->points.size());
  regions_.resize(static_cast<size_t>(n));
  points_.reserve(total);
  for (int i = 0; i < n; ++i) {
    const Precinct* p = set.regions[i];
    Region& r = regions_[static_cast<size_t>(i)];
    r.name = QString::fromUtf16(static_cast<const char16_t*>(p->name), p->name.GetLength());
    r.number = p->number;
    r.first = static_cast<uint32_t>(points_.size());
    for (const Point3& q : p->points) {
      if (!std::isfinite(q.x) || !std::isfinite(q.z)) continue;
      points_.push_back(MapPoint{q.x, q.z});
      r.bounds.Add(q.x, q.z);
    }
    r.count = static_cast<uint32_t>(points_.size() - r.first);
    if (r.count >= 3) {
      // Shoelace formula about the first point keeps large coordinates exact.
      const MapPoint* v = points_.data() + r.first;
      double twice = 0;
      for (uint32_t k = 1; k + 1 < r.count; ++k) {
        twice += (v[k].x - v[0].x) * (v[k + 1].z - v[0].z) - (v[k + 1].x - v[0].x) * (v[k].z - v[0].z);
      }
      r.area = std::isfinite(twice) ? std::fabs(twice) / 2 : std::numeric_limits<double>::max();
    }
    extent_.Add(r.bounds);
  }
  std::vector<double> sides;
  for (const Region& r : regions_) {
    const double side = std::max(r.bounds.Width(), r.bounds.Height());
    if (side > 0 && std::isfinite(side)) sides.push_back(side);
  }
  typical_size_ = 1;
  if (!sides.empty()) {
    auto mid = sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2);
    std::nth_element(sides.begin(), mid, sides.end());
    typical_size_ = *mid;
  }
  BuildTree();
}

const MapPoint* MapShapes::Points(int i, int* count) const {
  const Region& r = regions_[static_cast<size_t>(i)];
  *count = static_cast<int>(r.count);
  return points_.data() + r.first;
}

void MapShapes::BuildTree() {
  // Sort-tile-recursive packing: slices by box centre x, then z inside each
  // slice, then runs of kFanout per node, level by level.
  for (int i = 0; i < size(); ++i) {
    if (!regions_[static_cast<size_t>(i)].bounds.Empty()) leaf_.push_back(i);
  }
  if (leaf_.empty()) return;
  auto cx = [this](int i) { const MapRect& b = Bounds(i); return b.x0 / 2 + b.x1 / 2; };
  auto cz = [this](int i) { const MapRect& b = Bounds(i); return b.z0 / 2 + b.z1 / 2; };
  std::sort(leaf_.begin(), leaf_.end(), [&](int a, int b) { return cx(a) < cx(b); });
  const size_t leaves = (leaf_.size() + kFanout - 1) / kFanout;
  const size_t slices = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
  const size_t perSlice = slices * kFanout;
  for (size_t s = 0; s < leaf_.size(); s += perSlice) {
    auto first = leaf_.begin() + static_cast<std::ptrdiff_t>(s);
    auto last = leaf_.begin() + static_cast<std::ptrdiff_t>(std::min(leaf_.size(), s + perSlice));
    std::sort(first, last, [&](int a, int b) { return cz(a) < cz(b); });
  }
  std::vector<Node> level;
  for (size_t s = 0; s < leaf_.size(); s += kFanout) {
    Node node;
    node.first = static_cast<uint32_t>(s);
    node.count = static_cast<uint32_t>(std::min(kFanout, leaf_.size() - s));
    for (uint32_t k = 0; k < node.count; ++k) node.box.Add(Bounds(leaf_[s + k]));
    level.push_back(node);
  }
  levels_.push_back(std::move(level));
  while (levels_.back().size() > 1) {
    const std::vector<Node>& below = levels_.back();
    std::vector<Node> up;
    for (size_t s = 0; s < below.size(); s += kFanout) {
      Node node;
      node.first = static_cast<uint32_t>(s);
      node.count = static_cast<uint32_t>(std::min(kFanout, below.size() - s));
      for (uint32_t k = 0; k < node.count; ++k) node.box.Add(below[s + k].box);
      up.push_back(node);
    }
    levels_.push_back(std::move(up));
  }
}

void MapShapes::Query(const MapRect& r, std::vector<int>* out) const {
  if (levels_.empty() || r.Empty()) return;
  // Depth-first over (level, node); the tree is at most a few levels deep.
  struct Item {
    int level;
    uint32_t node;
  };
  Item stack[64 * kFanout];
  int top = 0;
  stack[top++] = Item{static_cast<int>(levels_.size()) - 1, 0};
  while (top > 0) {
    const Item it = stack[--top];
    const Node& node = levels_[static_cast<size_t>(it.level)][it.node];
    if (!node.box.Intersects(r)) continue;
    if (it.level == 0) {
      for (uint32_t k = 0; k < node.count; ++k) {
        int i = leaf_[node.first + k];
        if (Bounds(i).Intersects(r)) out->push_back(i);
      }
      continue;
    }
    for (uint32_t k = 0; k < node.count; ++k) stack[top++] = Item{it.level - 1, node.first + k};
  }
}

bool MapShapes::Inside(int i, double x, double z) const {
  int n = 0;
  const MapPoint* v = Points(i, &n);
  if (n < 3 || !Bounds(i).Contains(x, z)) return false;
  bool in = false;
  for (int a = 0, b = n - 1; a < n; b = a++) {
    if ((v[a].z > z) != (v[b].z > z)) {
      const double at = v[b].x + (z - v[b].z) * (v[a].x - v[b].x) / (v[a].z - v[b].z);
      if (x < at) in = !in;
    }
  }
  return in;
}

double MapShapes::OutlineDistance(int i, double x, double z) const {
  int n = 0;
  const MapPoint* v = Points(i, &n);
  double best = std::numeric_limits<double>::infinity();
  if (n == 1) return std::hypot(v[0].x - x, v[0].z - z);
  for (int a = 0; a + 1 < n; ++a) best = std::min(best, SegmentDistance(v[a], v[a + 1], x, z));
  if (n >= 3) best = std::min(best, SegmentDistance(v[n - 1], v[0], x, z));
  return best;
}

int MapShapes::HitTest(double x, double z, double tolerance) const {
  if (!std::isfinite(x) || !std::isfinite(z)) return -1;
  std::vector<int> near;
  Query(Around(x, z, std::max(0.0, tolerance)), &near);
  int best = -1;
  double bestArea = std::numeric_limits<double>::infinity();
  for (int i : near) {
    double area = Area(i);
    bool hit;
    if (area > 0) {
      hit = Inside(i, x, z);
    } else {
      // Points, lines and flat polygons: near enough to what is drawn.
      hit = OutlineDistance(i, x, z) <= tolerance;
      area = 0;
    }
    if (!hit) continue;
    if (area < bestArea || (area == bestArea && i < best)) {
      best = i;
      bestArea = area;
    }
  }
  return best;
}
