// MapShapes: the regions of a set as the map shows them: their shapes and
// search tree (RegionIndex, region/region_index.h) with the names and numbers
// the map writes beside them.
//
// Built once per set from a copy of what the map needs (names, numbers,
// points, the values it colours by): the set may be destroyed afterwards. Copyable (plain values).
#ifndef TOLLGROVE_APP_MAP_SHAPES_H_
#define TOLLGROVE_APP_MAP_SHAPES_H_

#include <QString>
#include <cstdint>
#include <vector>

#include "region/geometry.h"
#include "region/region_index.h"

class Precinct;

// The map's plane is the regions' plane.
using MapPoint = PlanePoint;
using MapRect = PlaneBox;

// Region values the map can colour by.
enum class MapAttribute { kNone, kPriority, kInstance, kDomain, kPkProtect };

class MapShapes {
 public:
  MapShapes() = default;

  // Copies the shapes, names and numbers of every region of `set`.
  void Build(const Precinct& set);
  // Forgets every shape.
  void Clear();

  // A number no other set of shapes has had, changed by Build and Clear:
  // what is kept from the shapes is known by it.
  uint64_t generation() const { return generation_; }

  // The shapes and their tree (see RegionIndex).
  int size() const { return index_.size(); }
  const MapPoint* Points(int i, int* count) const { return index_.Points(i, count); }
  const MapRect& Bounds(int i) const { return index_.Bounds(i); }
  double Area(int i) const { return index_.Area(i); }
  const MapRect& extent() const { return index_.extent(); }
  double typical_size() const { return index_.typical_size(); }
  void Query(const MapRect& r, std::vector<int>* out) const { index_.Query(r, out); }
  int HitTest(double x, double z, double tolerance) const { return index_.HitTest(x, z, tolerance); }
  bool Inside(int i, double x, double z) const { return index_.Inside(i, x, z); }
  double OutlineDistance(int i, double x, double z) const { return index_.OutlineDistance(i, x, z); }

  // Region name and number.
  const QString& Name(int i) const { return labels_[static_cast<size_t>(i)].name; }
  int32_t Number(int i) const { return labels_[static_cast<size_t>(i)].number; }
  // Value `a` of region `i` (PK protection as 0 or 1; 0 for kNone).
  int32_t Attribute(int i, MapAttribute a) const;

 private:
  struct Label {
    QString name;
    int32_t number = 0;
    int32_t priority = 0;
    int32_t instance = 0;
    int32_t domain = 0;
    bool pk_protect = false;
  };

  RegionIndex index_;
  uint64_t generation_ = 0;
  std::vector<Label> labels_;  // one per region, in set order
};

#endif  // TOLLGROVE_APP_MAP_SHAPES_H_
