// The polygon booleans and the box index of region/geometry.h, over
// Boost.Geometry.
#if defined(__GNUC__) && !defined(__clang__)
// Boost.Geometry's envelope code trips this warning when inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "region/geometry.h"

namespace bg = boost::geometry;

namespace {

using Point = bg::model::d2::point_xy<double>;
using Polygon = bg::model::polygon<Point>;  // clockwise, closed
using Polygons = bg::model::multi_polygon<Polygon>;

Polygon ToPolygon(PlaneRing r) {
  Polygon p;
  p.outer().reserve(r.n + 1);
  for (size_t i = 0; i < r.n; ++i) p.outer().push_back(Point(r.v[i].x, r.v[i].z));
  bg::correct(p);  // orientation and the closing point
  return p;
}

// The union of rings [first, last) of `rings`, halves merged pairwise so
// that each step joins shapes of like size.
Polygons UnionOf(const std::vector<PlaneRing>& rings, size_t first, size_t last) {
  Polygons out;
  if (last - first == 1) {
    out.push_back(ToPolygon(rings[first]));
    return out;
  }
  if (first == last) return out;
  const size_t middle = first + (last - first) / 2;
  const Polygons left = UnionOf(rings, first, middle);
  const Polygons right = UnionOf(rings, middle, last);
  bg::union_(left, right, out);
  return out;
}

}  // namespace

struct PlaneUnion::Shapes {
  Polygons polygons;
};

PlaneUnion::PlaneUnion() : shapes_(new Shapes) {}
PlaneUnion::~PlaneUnion() = default;

void PlaneUnion::Build(const std::vector<PlaneRing>& rings) {
  shapes_->polygons = UnionOf(rings, 0, rings.size());
}

bool PlaneUnion::Covers(PlaneRing r) const {
  if (shapes_->polygons.empty()) return false;
  return bg::covered_by(ToPolygon(r), shapes_->polygons);
}

bool RingCoveredBy(PlaneRing r, const std::vector<PlaneRing>& cover) {
  if (cover.empty()) return false;
  return bg::covered_by(ToPolygon(r), UnionOf(cover, 0, cover.size()));
}

namespace {

using Box = bg::model::box<Point>;
using Boxed = std::pair<Box, int>;

Box ToBox(const PlaneBox& b) { return Box(Point(b.x0, b.z0), Point(b.x1, b.z1)); }

}  // namespace

struct PlaneBoxIndex::Tree {
  bg::index::rtree<Boxed, bg::index::rstar<16>> rtree;
};

PlaneBoxIndex::PlaneBoxIndex() : tree_(new Tree) {}
PlaneBoxIndex::~PlaneBoxIndex() = default;

void PlaneBoxIndex::Build(const std::vector<std::pair<PlaneBox, int>>& boxes) {
  std::vector<Boxed> values;
  values.reserve(boxes.size());
  for (const auto& b : boxes) {
    if (!b.first.Empty()) values.emplace_back(ToBox(b.first), b.second);
  }
  // The range constructor packs the tree, far faster than one insert a box.
  tree_->rtree = decltype(tree_->rtree)(values.begin(), values.end());
}

void PlaneBoxIndex::Insert(const PlaneBox& b, int id) {
  if (!b.Empty()) tree_->rtree.insert(Boxed(ToBox(b), id));
}

void PlaneBoxIndex::Remove(const PlaneBox& b, int id) {
  if (!b.Empty()) tree_->rtree.remove(Boxed(ToBox(b), id));
}

bool PlaneBoxIndex::Query(const PlaneBox& r, std::vector<int>* out, size_t limit) const {
  if (r.Empty()) return true;
  size_t found = 0;
  for (auto it = tree_->rtree.qbegin(bg::index::intersects(ToBox(r))); it != tree_->rtree.qend(); ++it) {
    if (++found > limit) return false;
    out->push_back(it->second);
  }
  return true;
}
