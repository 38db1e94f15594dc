/*
 * Finds the regions that meet a rectangle or lie under a point without testing them all. Build
 * copies the finite points of the regions into one shared array, works out boxes and areas, and
 * ends with BuildTree, which packs the boxes into levels of nodes. Query walks the levels from the
 * root down; HitTest takes what Query finds near the point and decides by the exact shapes. Region
 * indexes stay those of the set, even for regions without a shape.
 */
#include "region/region_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "region/precinct.h"

namespace {

// Entries per tree node.
constexpr size_t kFanout = 16;

PlaneBox Around(double x, double z, double r) {
  PlaneBox box;
  box.x0 = x - r;
  box.x1 = x + r;
  box.z0 = z - r;
  box.z1 = z + r;
  return box;
}

}  // namespace

void RegionIndex::Clear() {
  typical_size_ = 1;
  regions_.clear();
  points_.clear();
  leaf_.clear();
  levels_.clear();
  extent_ = PlaneBox();
}

void RegionIndex::Build(const Precinct& set) {
  Clear();
  const int n = set.regions.size();
  size_t total = 0;
  for (int i = 0; i < n; ++i) total += static_cast<size_t>(set.regions[i]->points.size());
  regions_.resize(static_cast<size_t>(n));
  points_.reserve(total);
  for (int i = 0; i < n; ++i) {
    const Precinct* p = set.regions[i];
    Region& r = regions_[static_cast<size_t>(i)];
    r.first = static_cast<uint32_t>(points_.size());
    for (const Point3& q : p->points) {
      if (!std::isfinite(q.x) || !std::isfinite(q.z)) continue;
      points_.push_back(PlanePoint{q.x, q.z});
      r.bounds.Add(q.x, q.z);
    }
    r.count = static_cast<uint32_t>(points_.size() - r.first);
    if (r.count >= 3) {
      const double twice = TwiceSignedArea(points_.data() + r.first, r.count);
      // An area that overflows becomes the largest double, still below the infinity HitTest starts
      // from, so such a region can be picked.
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
    // nth_element puts only the middle side in its place, which costs less than a full sort. An
    // even count takes the upper middle: 10, 20, 30, 40 gives 30.
    auto mid = sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2);
    std::nth_element(sides.begin(), mid, sides.end());
    typical_size_ = *mid;
  }
  BuildTree();
}

// The pointer leads into the shared points_ array, so it must not be used after the next Build or
// Clear.
const PlanePoint* RegionIndex::Points(int i, int* count) const {
  const Region& r = regions_[static_cast<size_t>(i)];
  *count = static_cast<int>(r.count);
  return points_.data() + r.first;
}

void RegionIndex::BuildTree() {
  // Sort-tile-recursive packing: slices by box centre x, then z inside each
  // slice, then runs of kFanout per node, level by level.
  for (int i = 0; i < size(); ++i) {
    if (!regions_[static_cast<size_t>(i)].bounds.Empty()) leaf_.push_back(i);
  }
  if (leaf_.empty()) return;
  // Halving before adding keeps the centre finite where x0 + x1 would overflow.
  auto cx = [this](int i) { const PlaneBox& b = Bounds(i); return b.x0 / 2 + b.x1 / 2; };
  auto cz = [this](int i) { const PlaneBox& b = Bounds(i); return b.z0 / 2 + b.z1 / 2; };
  std::sort(leaf_.begin(), leaf_.end(), [&](int a, int b) { return cx(a) < cx(b); });
  // 100 boxes give 7 leaf nodes, 3 slices and 48 boxes per slice. per_slice is a multiple of
  // kFanout, so no leaf node spans two slices.
  const size_t leaves = (leaf_.size() + kFanout - 1) / kFanout;
  const size_t slices = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
  const size_t per_slice = slices * kFanout;
  for (size_t s = 0; s < leaf_.size(); s += per_slice) {
    auto first = leaf_.begin() + static_cast<std::ptrdiff_t>(s);
    auto last = leaf_.begin() + static_cast<std::ptrdiff_t>(std::min(leaf_.size(), s + per_slice));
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
    // This reference leads into levels_, and the push_back at the end of the pass may move its
    // elements, so `below` must not be used after it.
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

void RegionIndex::Query(const PlaneBox& r, std::vector<int>* out) const {
  if (levels_.empty() || r.Empty()) return;
  // Depth-first over (level, node); the tree is at most a few levels deep.
  struct Item {
    int level;
    uint32_t node;
  };
  // Taking one inner node off and adding its children grows the stack by at most 15. An int count
  // of regions gives at most 8 levels, so about 106 entries are needed of the 1024 here.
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
        // A node's box can meet `r` while some of its regions do not, so each one is tested again.
        if (Bounds(i).Intersects(r)) out->push_back(i);
      }
      continue;
    }
    for (uint32_t k = 0; k < node.count; ++k) stack[top++] = Item{it.level - 1, node.first + k};
  }
}

bool RegionIndex::Inside(int i, double x, double z) const {
  int n = 0;
  const PlanePoint* v = Points(i, &n);
  if (n < 3 || !Bounds(i).Contains(x, z)) return false;
  return InsideRing(v, static_cast<size_t>(n), x, z);
}

double RegionIndex::OutlineDistance(int i, double x, double z) const {
  int n = 0;
  const PlanePoint* v = Points(i, &n);
  // The leading :: picks the free function; without it the name would mean this member.
  return ::OutlineDistance(v, static_cast<size_t>(n), x, z);
}

int RegionIndex::HitTest(double x, double z, double tolerance) const {
  if (!std::isfinite(x) || !std::isfinite(z)) return -1;
  std::vector<int> near;
  // A negative tolerance counts as 0 here, as it would otherwise turn the search box inside out.
  Query(Around(x, z, std::max(0.0, tolerance)), &near);
  int best = -1;
  double best_area = std::numeric_limits<double>::infinity();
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
    // Query gives regions in tree order, so equal areas are settled by the lower index to keep the
    // result independent of the packing. With areas 100 and 25 under the point, 25 wins.
    if (area < best_area || (area == best_area && i < best)) {
      best = i;
      best_area = area;
    }
  }
  return best;
}
