// The region checker of tollgrove-dump --check: the problems a map designer
// must fix before the game meets them.
//
// Geometry is the polygon of the points' x and z in file order (closed from
// the last point back to the first). Overlaps are found through a sweep over
// the regions' bounding boxes, never by testing all pairs.
#ifndef TOLLGROVE_REGION_REGION_CHECK_H_
#define TOLLGROVE_REGION_REGION_CHECK_H_

#include <vector>

class Precinct;

enum class RegionProblem {
  kTooFewPoints,         // fewer than 3 points
  kZeroArea,             // 3 or more points enclosing no area
  kSelfIntersecting,     // two edges of the boundary cross or overlap
  kDuplicatePoint,       // a point (x, z) appears twice in the boundary
  kDuplicateNumber,      // an earlier region (`other`) has the same number
  kDuplicateName,        // an earlier region (`other`) has the same name
  kOverlapSamePriority,  // overlaps earlier region `other` of equal priority
  kNonFinite,            // a coordinate (point, mark or respawn) is not finite
  kTextEndsEarly,        // the file's text ended inside this region: its values
                         // from there on are not the file's (noted from the
                         // load by AddTextEnd, never by CheckRegions)
};

struct RegionFinding {
  int region;   // index in the set
  RegionProblem problem;
  int other;    // the other region, or -1
};

// The code of a problem in the JSON output ("too-few-points", ...).
const char* RegionProblemCode(RegionProblem problem);

// Every problem of every region of `set`, ordered by region, then by the
// order of the enum, then by `other`.
std::vector<RegionFinding> CheckRegions(const Precinct& set);

// Adds to `found` (CheckRegions' list for the same set) that the text ended
// inside region `region`, the last region of the set, or nothing when it
// ended before any region (`region` -1). The order stays CheckRegions'.
void AddTextEnd(int region, std::vector<RegionFinding>* found);

#endif  // TOLLGROVE_REGION_REGION_CHECK_H_
