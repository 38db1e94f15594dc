// The region checker of tollgrove-dump --check: the problems a map designer
// must fix before the game meets them, each found by a rule with a stable id.
//
// Geometry is the polygon of the points' x and z in file order (closed from
// the last point back to the first); a point is inside by the even-odd rule,
// and a point on the boundary counts as inside. Overlaps are found through a
// sweep over the regions' bounding boxes, never by testing all pairs; the
// rules of priority (hidden-region, respawn-shadowed) ask an index per
// priority, and coverage is decided by polygon booleans (region/geometry.h).
//
// RegionChecker keeps what a check learned so that, after an editor changed
// a few regions, only those and their neighbours are checked again.
#ifndef TOLLGROVE_REGION_REGION_CHECK_H_
#define TOLLGROVE_REGION_REGION_CHECK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "region/precinct.h"

class MusicLookup;

// The rules, in the order of the findings of one region. The first eight
// check geometry and identity, the rest the region's meaning.
enum class RegionProblem {
  kTooFewPoints,         // fewer than 3 points
  kZeroArea,             // 3 or more points enclosing no area
  kSelfIntersecting,     // two edges of the boundary cross or overlap
  kDuplicatePoint,       // a point (x, z) appears twice in the boundary
  kDuplicateNumber,      // an earlier region (`other`) has the same number
  kDuplicateName,        // an earlier region (`other`) has the same name
  kOverlapSamePriority,  // overlaps earlier region `other` of equal priority
  kNonFinite,            // a coordinate (point, mark or respawn) is not finite
  kNotANumber,           // a numeric value's text is no number (read as 0);
                         // `detail` names the value, `item` the point or mark
  kRespawnOutside,       // the respawn point is outside the region
  kMarkOutside,          // mark `item` lies outside the region
  kHiddenRegion,         // regions of higher priority cover it (`covering`)
  kRespawnShadowed,      // the respawn point is inside region `other`, of
                         // higher priority
  kMusicMissing,         // no package holds the music path `detail`
  kTextEndsEarly,        // the file's text ended inside this region: its values
                         // from there on are not the file's (noted from the
                         // load by AddTextEnd, never by the rules)
};

// Number of rules (every problem but kTextEndsEarly, which the load notes).
const int kRuleCount = 14;

// What a few rules say beyond the regions: shared, since findings are copied
// about in large numbers and most have none.
struct FindingDetail {
  std::string text;           // the music path, the mark's or the value's name
  std::vector<int> covering;  // hidden-region: covering regions, lowest first
  bool more_covering = false; // hidden-region: others cover it too
};

struct RegionFinding {
  int region;   // index in the set
  RegionProblem problem;
  int other;    // the other region, or -1
  int item = -1;  // the mark or point concerned, or -1
  std::shared_ptr<const FindingDetail> more = nullptr;  // or null

  // The detail's text, or the empty text.
  const std::string& detail() const;
};

// At most this many covering regions are named per hidden region.
const int kMostCovering = 8;

// The code of a problem in the outputs ("too-few-points", ...): the rule id.
const char* RegionProblemCode(RegionProblem problem);
// One line saying what the rule finds, for the rule catalogues.
const char* RegionProblemDescription(RegionProblem problem);
// The rule whose id is `code`; false when none is.
bool RegionProblemFromCode(const std::string& code, RegionProblem* problem);
// The rule at position `i` of the catalogue (0 to kRuleCount - 1).
RegionProblem RuleAt(int i);

// Which rules run, and what the rules of the file's text and of music need.
struct CheckOptions {
  uint32_t rules = (1u << kRuleCount) - 1;  // bit i: RuleAt(i) runs
  // Where music is looked up; without it music-missing does not run.
  const MusicLookup* music = nullptr;
  // The load's values whose text was no number (region indexes from 0 of
  // the set); without it not-a-number does not run.
  const std::vector<Precinct::LoadRecord::NotNumber>* not_numbers = nullptr;

  bool Runs(RegionProblem problem) const {
    return (rules >> static_cast<int>(problem) & 1u) != 0;
  }
  // Only the geometry and identity rules, as the checker had them first.
  static CheckOptions GeometryOnly() {
    CheckOptions o;
    o.rules = (1u << 8) - 1;
    return o;
  }
};

// The geometry and identity rules over every region of `set`, ordered by
// region, then by the order of the enum, then by `other`.
std::vector<RegionFinding> CheckRegions(const Precinct& set);
// The rules `options` names, in the same order.
std::vector<RegionFinding> CheckRegions(const Precinct& set, const CheckOptions& options);

// Adds to `found` (CheckRegions' list for the same set) that the text ended
// inside region `region`, the last region of the set, or nothing when it
// ended before any region (`region` -1). The order stays CheckRegions'.
void AddTextEnd(int region, std::vector<RegionFinding>* found);

// A check that can be brought up to date after some regions changed: Check
// runs every rule; Recheck, told which regions changed (their points,
// priority, number, name, respawn, marks or music), checks again those
// regions and the ones whose findings could change with them: regions whose
// box meets a changed region's box before or after the change, regions of
// the same number or name, and regions whose findings named a changed one.
// The findings equal a full check's, except that a region overlapping more
// than 16 regions of its priority may name others among them. The set must
// keep its regions (same count, same order) between calls. Not copyable.
class RegionChecker {
 public:
  RegionChecker();
  ~RegionChecker();
  RegionChecker(const RegionChecker&) = delete;
  RegionChecker& operator=(const RegionChecker&) = delete;

  // Checks every region of `set` with `options` (kept for Recheck; what the
  // options point to must outlive the checker's use).
  const std::vector<RegionFinding>& Check(const Precinct& set, const CheckOptions& options);
  // Checks again the regions `changed` (indexes into the set) and their
  // neighbours; the result is ordered as CheckRegions' is.
  const std::vector<RegionFinding>& Recheck(const Precinct& set, const std::vector<int>& changed);
  // The findings of the last Check or Recheck.
  const std::vector<RegionFinding>& findings() const { return findings_; }
  // Hands the findings over, leaving none; a later Recheck starts from a
  // new Check.
  std::vector<RegionFinding> TakeFindings() { return std::move(findings_); }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<RegionFinding> findings_;
};

#endif  // TOLLGROVE_REGION_REGION_CHECK_H_
