// MapShapes: the regions of a set as shapes on the map's plane (a point's x
// across, its z up the map; its height y is not drawn), with a packed R-tree
// over their bounding boxes for the regions that meet a rectangle and for the
// region under a point.
//
// Built once per set from a copy of what the map needs (names, numbers,
// points): the set may be destroyed afterwards. Points with a NaN or infinite
// coordinate are left out; a region without any finite point has no shape.
// Copyable (plain values).
#ifndef TOLLGROVE_APP_MAP_SHAPES_H_
#define TOLLGROVE_APP_MAP_SHAPES_H_

#include <QString>
#include <cstdint>
#include <vector>

class Precinct;

// A point of the map's plane.
struct MapPoint {
  double x = 0;
  double z = 0;
};

// An axis-aligned box of the plane; empty while x0 > x1.
struct MapRect {
  double x0 = 1, z0 = 1, x1 = 0, z1 = 0;

  bool Empty() const { return !(x0 <= x1 && z0 <= z1); }
  double Width() const { return Empty() ? 0 : x1 - x0; }
  double Height() const { return Empty() ? 0 : z1 - z0; }
  // Grows the box to hold `p` (or `r`).
  void Add(double x, double z);
  void Add(const MapRect& r);
  bool Intersects(const MapRect& r) const;
  bool Contains(double x, double z) const;
  bool Contains(const MapRect& r) const;
};

class MapShapes {
 public:
  MapShapes() = default;

  // Copies the shapes of every region of `set` (the root's `regions`).
  void Build(const Precinct& set);
  // Forgets every shape.
  void Clear();

  // Number of regions (with or without a shape).
  int size() const { return static_cast<int>(regions_.size()); }
  // The finite points of region `i`, in file order; `count` may be 0.
  const MapPoint* Points(int i, int* count) const;
  // Bounding box of region `i` (empty without points).
  const MapRect& Bounds(int i) const { return regions_[static_cast<size_t>(i)].bounds; }
  // Enclosed area of region `i` (0 for fewer than 3 points or a flat one).
  double Area(int i) const { return regions_[static_cast<size_t>(i)].area; }
  // Region name and number.
  const QString& Name(int i) const { return regions_[static_cast<size_t>(i)].name; }
  int32_t Number(int i) const { return regions_[static_cast<size_t>(i)].number; }
  // Box around every finite point of the set.
  const MapRect& extent() const { return extent_; }
  // The median of the regions' larger box sides (those that have one), a
  // scale for the surroundings of a region; 1 when no region has a size.
  double typical_size() const { return typical_size_; }

  // Appends to `out` every region whose box meets `r`, each once.
  void Query(const MapRect& r, std::vector<int>* out) const;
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
    QString name;
    int32_t number = 0;
    uint32_t first = 0;  // into points_
    uint32_t count = 0;
    MapRect bounds;
    double area = 0;
  };
  // A node of the packed tree: children are nodes [first, first+count) of
  // the level below, or entries of leaf_ at the lowest level.
  struct Node {
    MapRect box;
    uint32_t first = 0;
    uint32_t count = 0;
  };

  void BuildTree();

  std::vector<Region> regions_;
  std::vector<MapPoint> points_;
  MapRect extent_;
  double typical_size_ = 1;
  std::vector<int> leaf_;                  // region indexes in tree order
  std::vector<std::vector<Node>> levels_;  // levels_[0] over leaf_, last = root
};

#endif  // TOLLGROVE_APP_MAP_SHAPES_H_
