// The comparison of two region sets as data: which regions were added,
// removed or changed, and for a changed region which fields differ, how its
// boundary points line up (moved, inserted and removed vertices) and which
// marks were added, removed or moved. Regions are paired by MatchRegions
// (region_match.h). The values themselves stay in the two sets; the writers
// of diff_format.h take them from there, so a diff holds only what changed.
#ifndef TOLLGROVE_REGION_REGION_DIFF_H_
#define TOLLGROVE_REGION_REGION_DIFF_H_

#include <cstdint>
#include <vector>

#include "region/region_fields.h"

class Precinct;
struct Point3;

struct DiffOptions {
  // Coordinates (respawn, boundary points, mark positions) that differ by
  // at most this much are the same; 0: only the same value is.
  double epsilon = 0;
};

// One step of the alignment of a region's boundary points.
struct PointEdit {
  enum class Kind { kMoved, kInserted, kRemoved };
  Kind kind = Kind::kMoved;
  int old_index = -1;  // -1 when inserted
  int new_index = -1;  // -1 when removed
};

// A mark, paired with its namesake on the other side.
struct MarkEdit {
  enum class Kind { kMoved, kAdded, kRemoved };
  Kind kind = Kind::kMoved;
  int old_index = -1;  // -1 when added
  int new_index = -1;  // -1 when removed
};

// One region that is not the same on both sides.
struct RegionChange {
  enum class Kind { kChanged, kAdded, kRemoved };
  Kind kind = Kind::kChanged;
  int old_index = -1;  // in the old set's regions; -1 when added
  int new_index = -1;  // in the new set's regions; -1 when removed
  // Changed only: bit i set when field i of kRegionFields differs.
  uint32_t fields = 0;
  // Changed only: its place among the regions of both sides is not kept
  // (it is off the longest run of pairs that keep their order).
  bool moved = false;
  // With the points field: the alignment of old and new points, in order.
  std::vector<PointEdit> points;
  // With the marks field: the marks added, removed or moved, in new order
  // (removed ones in old order after them), and whether the marks both
  // sides hold are in another order.
  std::vector<MarkEdit> marks;
  bool marks_reordered = false;
  // With the points field: the area of each outline (x and z), or the
  // outline of the side that has it when added or removed.
  double old_area = 0;
  double new_area = 0;
};

struct SetDiff {
  int old_version = -1;  // -1: no version known (no file on that side)
  int new_version = -1;
  bool version_changed = false;
  bool file_value_changed = false;
  // In new order; a removed region comes after the region that came before
  // it in the old set.
  std::vector<RegionChange> regions;
  int added = 0;
  int removed = 0;
  int changed = 0;

  bool Same() const { return regions.empty() && !version_changed && !file_value_changed; }
};

// The index in kRegionFields of the field with JSON key `key`, or -1.
int RegionFieldIndex(const char* key);

// Whether two coordinates are the same under `epsilon`: the same bits, both
// NaN, or (epsilon > 0) at most epsilon apart.
bool SameCoordinate(float a, float b, double epsilon);
bool SamePoint3(const Point3& a, const Point3& b, double epsilon);

// Aligns old points a[0..n) with new points b[0..m): the common start and
// end are kept, the rest is aligned by the fewest insertions and removals
// (a removal next to an insertion is a moved vertex). When the two differ in
// more than a few hundred points the middle is paired by position instead,
// so the time stays about linear in n + m.
std::vector<PointEdit> AlignPoints(const Point3* a, int n, const Point3* b, int m, double epsilon);

// The comparison of the two sets, of file versions old_version and
// new_version (-1 when not known: the versions are then not compared).
SetDiff DiffRegionSets(const Precinct& old_set, int old_version, const Precinct& new_set,
                       int new_version, const DiffOptions& options);

#endif  // TOLLGROVE_REGION_REGION_DIFF_H_
