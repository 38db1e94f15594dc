// Search structures over the regions' boxes on the map's plane (see
// region/geometry.h).
//
// RegionIndex: the shapes of a region set with a packed R-tree over their
// bounding boxes, for the regions that meet a rectangle and for the region
// under a point. Built once per set from a copy of the points: the set may
// be destroyed afterwards. Points with a NaN or infinite x or z are left
// out; a region without any finite point has no shape. Copyable (plain
// values).
//
// XSweep: the open boxes of a sweep along x, for finding every pair of
// boxes that meet without testing all pairs. Copyable.
#ifndef TOLLGROVE_REGION_REGION_INDEX_H_
#define TOLLGROVE_REGION_REGION_INDEX_H_

#include <cstdint>
#include <vector>

#include "region/geometry.h"

class Precinct;

class RegionIndex {
 public:
  RegionIndex() = default;

  // Copies the shapes of every region of `set` (the root's `regions`).
  void Build(const Precinct& set);
  // Forgets every shape.
  void Clear();

  // Number of regions (with or without a shape).
  int size() const { return static_cast<int>(regions_.size()); }
  // The finite points of region `i`, in file order; `count` may be 0.
  const PlanePoint* Points(int i, int* count) const;
  // Bounding box of region `i` (empty without points).
  const PlaneBox& Bounds(int i) const { return regions_[static_cast<size_t>(i)].bounds; }
  // Enclosed area of region `i` (0 for fewer than 3 points or a flat one;
  // the largest double when it overflows).
  double Area(int i) const { return regions_[static_cast<size_t>(i)].area; }
  // Box around every finite point of the set.
  const PlaneBox& extent() const { return extent_; }
  // The median of the regions' larger box sides (those that have one), a
  // scale for the surroundings of a region; 1 when no region has a size.
  double typical_size() const { return typical_size_; }

  // Appends to `out` every region whose box meets `r`, each once.
  void Query(const PlaneBox& r, std::vector<int>* out) const;
  // The region under (x, z): of those whose polygon holds the point, the one
  // with the smallest area, so a region inside another can always be picked;
  // regions drawn as points or lines count when within `tolerance` of it
  // (area 0, so they win). -1 when there is none.
  int HitTest(double x, double z, double tolerance) const;

  // True when (x, z) is inside the polygon of region `i` (even-odd rule).
  bool Inside(int i, double x, double z) const;
  // Distance from (x, z) to the outline of region `i` (infinite without points).
  double OutlineDistance(int i, double x, double z) const;

 private:
  struct Region {
    uint32_t first = 0;  // into points_
    uint32_t count = 0;
    PlaneBox bounds;
    double area = 0;
  };
  // A node of the packed tree: children are nodes [first, first+count) of
  // the level below, or entries of leaf_ at the lowest level.
  struct Node {
    PlaneBox box;
    uint32_t first = 0;
    uint32_t count = 0;
  };

  void BuildTree();

  std::vector<Region> regions_;
  std::vector<PlanePoint> points_;
  PlaneBox extent_;
  double typical_size_ = 1;
  std::vector<int> leaf_;                  // region indexes in tree order
  std::vector<std::vector<Node>> levels_;  // levels_[0] over leaf_, last = root
};

// Whether two boxes of a sweep that only touch along x (one ends exactly
// where the other starts) meet.
enum class SweepTouch { kMeets, kApart };

// Boxes are added in order of growing x0. Each added box is shown the open
// boxes whose x range still reaches it, then opens itself; a box that ends
// before the one being added closes for good, since no later one can reach
// it. Only x is compared: the caller tests the rest. The touching rule is a
// template argument so that the scan does not test it per box.
template <SweepTouch kTouch>
class XSweep {
 public:
  // Closes every open box.
  void Clear() { open_.clear(); }
  // Adds box `id` spanning [x0, x1] along x: calls visit(other) for each
  // open box that reaches x0, until visit returns false, then opens `id`.
  // Boxes are shown in the order they are held, which is the order they
  // opened but for closed ones being replaced by the last opened. `visit`
  // must not use the sweep.
  template <class Visit>
  void Add(int id, double x0, double x1, Visit&& visit) {
    // The count and the start are kept in locals: the visit may call code
    // the compiler cannot see through, and they need no reload after it.
    Open* open = open_.data();
    size_t n = open_.size();
    for (size_t k = 0; k < n;) {
      if (kTouch == SweepTouch::kMeets ? open[k].x1 < x0 : open[k].x1 <= x0) {
        open[k] = open[--n];
        continue;
      }
      if (!visit(open[k].id)) break;
      ++k;
    }
    open_.resize(n);
    open_.push_back(Open{id, x1});
  }

 private:
  struct Open {
    int id;
    double x1;
  };
  std::vector<Open> open_;
};

#endif  // TOLLGROVE_REGION_REGION_INDEX_H_
