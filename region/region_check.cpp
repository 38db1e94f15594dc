#include "region/region_check.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "region/check_music.h"
#include "region/geometry.h"
#include "region/parallel.h"
#include "region/precinct.h"
#include "region/region_index.h"
#include "sdk/base/codepage.h"
#include "sdk/base/utf8_text.h"

namespace {

// A region set can stack many regions on one spot; listing every pair would
// make the output (and the time) grow with the square of the stack.
const int kMostOverlapsPerRegion = 16;

// A region with up to this many candidates to cover it is tested against
// their own union; beyond, against the union of all the levels above it.
const size_t kLocalCover = 64;

// A point under more boxes than this of one priority is looked up by
// walking that priority's regions instead.
const size_t kFewHits = 32;

struct Shape {
  std::vector<PlanePoint> ring;  // the boundary, without a repeated closing point
  PlaneBox box;
  bool usable = false;  // 3 or more finite points enclosing some area
  bool simple = false;  // usable, and its boundary does not cross itself
};

bool Finite(const Point3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

struct Edge {
  PlanePoint a;
  PlanePoint b;
  int index;
  double min_x;
  double max_x;
};

// Two edges of one ring that share a point other than the corner between
// neighbours, or neighbours that fold back along each other. A sweep over the
// edges' x ranges keeps the common case far from all pairs.
bool SelfIntersects(const std::vector<PlanePoint>& ring) {
  const int n = static_cast<int>(ring.size());
  std::vector<Edge> edges;
  edges.reserve(n);
  for (int i = 0; i < n; ++i) {
    const PlanePoint& a = ring[i];
    const PlanePoint& b = ring[(i + 1) % n];
    if (SamePoint(a, b)) continue;  // a repeated point, reported as such
    const int position = static_cast<int>(edges.size());
    edges.push_back({a, b, position, std::min(a.x, b.x), std::max(a.x, b.x)});
  }
  // Two distinct points or fewer enclose nothing: reported as zero area.
  const int m = static_cast<int>(edges.size());
  if (m < 3) return false;
  std::sort(edges.begin(), edges.end(),
            [](const Edge& l, const Edge& r) { return l.min_x < r.min_x; });
  // Edges that only touch along x may still share an end.
  XSweep<SweepTouch::kMeets> sweep;
  bool meet = false;
  for (int k = 0; k < m && !meet; ++k) {
    const Edge& e = edges[k];
    sweep.Add(k, e.min_x, e.max_x, [&](int other) {
      const Edge& o = edges[other];
      // Positions along the ring of the edges that remain.
      const int gap = std::abs(o.index - e.index);
      if (gap == 1 || gap == m - 1) {
        // Neighbours share a corner; they fold back when collinear and
        // pointing the same way from it.
        const PlanePoint& shared = (o.index + 1) % m == e.index ? o.b : o.a;
        const PlanePoint& p = SamePoint(o.a, shared) ? o.b : o.a;
        const PlanePoint& q = SamePoint(e.a, shared) ? e.b : e.a;
        meet = Orient(shared, p, q) == 0 &&
               ((p.x - shared.x) * (q.x - shared.x) + (p.z - shared.z) * (q.z - shared.z)) > 0;
      } else {
        meet = SegmentsMeet(o.a, o.b, e.a, e.b);
      }
      return !meet;
    });
  }
  return meet;
}

bool InsideOf(const PlanePoint& q, const Shape& s) {
  return Locate(s.ring.data(), s.ring.size(), q) == RingSide::kInside;
}

// Whether some point of one shape's boundary (corners and edge middles) lies
// strictly inside the other.
bool ReachesInto(const Shape& s, const Shape& t) {
  const size_t n = s.ring.size();
  for (size_t i = 0; i < n; ++i) {
    const PlanePoint& a = s.ring[i];
    const PlanePoint& b = s.ring[(i + 1) % n];
    if (InsideOf(a, t)) return true;
    if (InsideOf(PlanePoint{(a.x + b.x) / 2, (a.z + b.z) / 2}, t)) return true;
  }
  return false;
}

// A point strictly inside the shape, when one of a few candidates is.
bool InnerPoint(const Shape& s, PlanePoint* out) {
  double sx = 0, sz = 0;
  for (const PlanePoint& p : s.ring) {
    sx += p.x;
    sz += p.z;
  }
  const double n = static_cast<double>(s.ring.size());
  const PlanePoint centre{sx / n, sz / n};
  if (InsideOf(centre, s)) {
    *out = centre;
    return true;
  }
  // The middle of the triangle of three corners in a row.
  for (size_t i = 0; i + 2 < s.ring.size(); ++i) {
    const PlanePoint& a = s.ring[i];
    const PlanePoint& b = s.ring[i + 1];
    const PlanePoint& c = s.ring[i + 2];
    const PlanePoint q{(a.x + b.x + c.x) / 3, (a.z + b.z + c.z) / 3};
    if (InsideOf(q, s)) {
      *out = q;
      return true;
    }
  }
  return false;
}

// Whether the interiors of two shapes overlap (touching edges do not count).
bool Overlap(const Shape& s, const Shape& t) {
  if (!s.box.Overlaps(t.box)) return false;
  const size_t n = s.ring.size();
  const size_t m = t.ring.size();
  for (size_t i = 0; i < n; ++i) {
    const PlanePoint& a = s.ring[i];
    const PlanePoint& b = s.ring[(i + 1) % n];
    PlaneBox edge;
    edge.Add(a.x, a.z);
    edge.Add(b.x, b.z);
    if (!edge.Intersects(t.box)) continue;
    for (size_t j = 0; j < m; ++j) {
      if (SegmentsCross(a, b, t.ring[j], t.ring[(j + 1) % m])) return true;
    }
  }
  if (ReachesInto(s, t) || ReachesInto(t, s)) return true;
  // Boundaries that only touch: equal shapes, or one exactly on the other's
  // edges. An inner point of either settles it.
  PlanePoint q;
  if (InnerPoint(s, &q) && InsideOf(q, t)) return true;
  if (InnerPoint(t, &q) && InsideOf(q, s)) return true;
  return false;
}

struct PointKey {
  size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
    return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
  }
};

uint64_t Bits(double v) {
  if (v == 0) v = 0;  // -0 and 0 are the same place
  uint64_t b;
  std::memcpy(&b, &v, sizeof(b));
  return b;
}


}  // namespace

namespace {

struct RuleInfo {
  RegionProblem problem;
  const char* code;
  const char* description;
};

const RuleInfo kRules[] = {
    {RegionProblem::kTooFewPoints, "too-few-points", "The region has fewer than 3 boundary points."},
    {RegionProblem::kZeroArea, "zero-area", "The region's boundary encloses no area."},
    {RegionProblem::kSelfIntersecting, "self-intersecting", "Two edges of the region's boundary cross or overlap."},
    {RegionProblem::kDuplicatePoint, "duplicate-point", "A boundary point (x, z) appears twice."},
    {RegionProblem::kDuplicateNumber, "duplicate-number", "An earlier region has the same region number."},
    {RegionProblem::kDuplicateName, "duplicate-name", "An earlier region has the same name."},
    {RegionProblem::kOverlapSamePriority, "overlap-same-priority",
     "The region overlaps an earlier region of the same priority."},
    {RegionProblem::kNonFinite, "non-finite", "A coordinate (point, mark or respawn) is not a finite number."},
    {RegionProblem::kNotANumber, "not-a-number", "A numeric value's text is no number; it was read as 0."},
    {RegionProblem::kRespawnOutside, "respawn-outside", "The respawn point is not inside its own region (x, z)."},
    {RegionProblem::kMarkOutside, "mark-outside", "A mark lies outside its region (x, z)."},
    {RegionProblem::kHiddenRegion, "hidden-region",
     "Regions of higher priority cover the whole region, so it never takes effect."},
    {RegionProblem::kRespawnShadowed, "respawn-shadowed",
     "The respawn point lies inside a region of higher priority."},
    {RegionProblem::kMusicMissing, "music-missing", "No package given holds a music path of the region."},
};
static_assert(sizeof(kRules) / sizeof(kRules[0]) == kRuleCount, "one entry a rule");

// The shape of one region on the plane, and whether its coordinates are all
// finite.
Shape MakeShape(const Precinct& r, bool* points_finite) {
  Shape shape;
  bool finite = true;
  shape.ring.reserve(r.points.size());
  for (int j = 0; j < r.points.size(); ++j) {
    const Point3& p = r.points[j];
    finite = finite && Finite(p);
    shape.ring.push_back({p.x, p.z});
  }
  *points_finite = finite;
  return shape;
}

bool RespawnUsable(const Precinct& r) { return Finite(r.respawn); }

// A region's name as a view of the text the region holds.
std::u16string_view NameOf(const Precinct& r) {
  const char16_t* text = r.name;
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// Whether q lies inside shape s or on its boundary.
bool Holds(const Shape& s, const PlanePoint& q) {
  return Locate(s.ring.data(), s.ring.size(), q) != RingSide::kOutside;
}

PlaneRing RingOf(const Shape& s) { return PlaneRing{s.ring.data(), s.ring.size()}; }

// The value a not-a-number finding names.
const char* ValueCode(Precinct::LoadValue value) {
  using V = Precinct::LoadValue;
  switch (value) {
    case V::kNone: break;
    case V::kVersion: return "version";
    case V::kFileValue: return "file-value";
    case V::kNumber: return "number";
    case V::kPointCount: return "point-count";
    case V::kMarkCount: return "mark-count";
    case V::kPriority: return "priority";
    case V::kTargetInstance: return "target-instance";
    case V::kMusicCount: return "music-count";
    case V::kMusicInterval: return "music-interval";
    case V::kLoopType: return "loop-type";
    case V::kInstance: return "instance";
    case V::kDomain: return "domain";
    case V::kPkProtect: return "pk-protect";
    case V::kRespawn: return "respawn";
    case V::kPoints: return "point";
    case V::kMarks: return "mark";
    case V::kMusicPath: return "music";
    case V::kMusicList: return "music";
    case V::kMusicPath2: return "music";
  }
  return "value";
}

std::string Utf8OfNarrow(const char* narrow) {
  const VWString wide = ToWideString(narrow);
  return Utf16ToUtf8(wide);
}

bool FindingBefore(const RegionFinding& l, const RegionFinding& r) {
  if (l.region != r.region) return l.region < r.region;
  if (l.problem != r.problem) return l.problem < r.problem;
  return l.other < r.other;
}

// Stable, and for the few findings a region mostly has without the buffer
// std::stable_sort takes.
template <class It>
void InsertionSort(It first, It last) {
  if (last - first > 32) {
    // A region may still be the later one of many overlapping pairs.
    if (!std::is_sorted(first, last, FindingBefore)) std::stable_sort(first, last, FindingBefore);
    return;
  }
  for (It i = first; i != last; ++i) {
    for (It j = i; j != first && FindingBefore(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
  }
}

// Regions per piece of work given to a thread.
const int kRegionsPerPiece = 4096;

int PieceCount(int n, int grain) { return n <= 0 ? 0 : (n + grain - 1) / grain; }

// The checker spreads its passes over up to this many threads.
constexpr int kCheckThreads = 8;


}  // namespace

const std::string& RegionFinding::detail() const {
  static const std::string kNone;
  return more != nullptr ? more->text : kNone;
}

const char* RegionProblemCode(RegionProblem problem) {
  if (problem == RegionProblem::kTextEndsEarly) return "text-ends-early";
  const int i = static_cast<int>(problem);
  if (i >= 0 && i < kRuleCount) return kRules[i].code;
  return "unknown";
}

const char* RegionProblemDescription(RegionProblem problem) {
  if (problem == RegionProblem::kTextEndsEarly) return "The file's text ends inside the region.";
  const int i = static_cast<int>(problem);
  if (i >= 0 && i < kRuleCount) return kRules[i].description;
  return "";
}

bool RegionProblemFromCode(const std::string& code, RegionProblem* problem) {
  for (const RuleInfo& r : kRules) {
    if (code == r.code) {
      *problem = r.problem;
      return true;
    }
  }
  return false;
}

RegionProblem RuleAt(int i) { return kRules[i].problem; }

// What a check keeps between Check and Recheck.
struct RegionChecker::State {
  CheckOptions options;
  int count = 0;
  std::vector<Shape> shapes;
  std::vector<int32_t> priorities;  // as checked, for leaving the old level
  std::vector<int32_t> numbers;
  std::vector<uint64_t> name_keys;  // hash of each name, as checked
  std::vector<PlaneBox> respawn_boxes;  // the respawn point, or empty
  std::vector<std::vector<RegionFinding>> by_region;
  // Made at the first Recheck: the regions of each number and name key,
  // ascending.
  bool holders_ready = false;
  std::unordered_map<int32_t, std::vector<int>> number_holders;
  std::unordered_map<uint64_t, std::vector<int>> name_holders;
  // One level per priority: the usable and the simple shapes of it.
  struct Level {
    int32_t priority = 0;
    std::vector<int> members;  // its regions, ascending
    PlaneBoxIndex usable;
    PlaneBoxIndex simple;
    std::unique_ptr<PlaneUnion> cover_above;  // the simple shapes of higher
                                              // levels, made when first asked
    std::once_flag cover_made;
  };
  std::vector<std::unique_ptr<Level>> levels;  // highest priority first
  PlaneBoxIndex respawns;
  bool covers_valid = true;  // cover_above may be used (a full check)
  bool by_region_ready = false;
  bool levels_ready = false;

  Level* LevelOf(int32_t priority, bool make);
  void BuildLevels();
  // The union of the simple shapes above `level`, made once.
  const PlaneUnion* CoverAbove(Level* level);
  void Reshape(const Precinct& set, int i);
  void OwnRules(const Precinct& set, int i, std::vector<RegionFinding>* out) const;
  void Shadowed(const Precinct& set, int i, std::vector<RegionFinding>* out) const;
  // hidden-region for region i. False, with nothing done, when it needs its
  // level's union of the levels above and that is not made yet and `wait`
  // is false.
  bool Hidden(int i, std::vector<RegionFinding>* out, bool wait = true);
  void OverlapsOf(int i, std::vector<int>* out) const;
};

const PlaneUnion* RegionChecker::State::CoverAbove(Level* level) {
  std::call_once(level->cover_made, [&] {
    std::vector<PlaneRing> cover;
    for (int k = 0; k < count; ++k) {
      if (shapes[k].simple && priorities[k] > level->priority) cover.push_back(RingOf(shapes[k]));
    }
    level->cover_above = std::make_unique<PlaneUnion>();
    level->cover_above->Build(cover);
  });
  return level->cover_above.get();
}

RegionChecker::State::Level* RegionChecker::State::LevelOf(int32_t priority, bool make) {
  auto at = std::lower_bound(levels.begin(), levels.end(), priority,
                             [](const std::unique_ptr<Level>& l, int32_t p) { return l->priority > p; });
  if (at != levels.end() && (*at)->priority == priority) return at->get();
  if (!make) return nullptr;
  auto level = std::make_unique<Level>();
  level->priority = priority;
  return levels.insert(at, std::move(level))->get();
}

// Makes region i's shape and the values the rules between regions use.
void RegionChecker::State::Reshape(const Precinct& set, int i) {
  const Precinct& r = *set.regions[i];
  bool points_finite = false;
  Shape shape = MakeShape(r, &points_finite);
  const int n = static_cast<int>(shape.ring.size());
  if (points_finite && n >= 3) {
    shape.box = BoundsOf(shape.ring.data(), shape.ring.size());
    const double extent = std::max(shape.box.Width(), shape.box.Height());
    const double least = extent * extent * 1e-12;
    double area = std::fabs(TwiceSignedArea(shape.ring.data(), shape.ring.size()));
    // Parts of a crossing boundary can cancel in the signed area (a bow
    // tie's two halves): then the parts' own areas decide.
    if (!(area > least)) area = 2 * std::fabs(PartsArea(shape.ring.data(), shape.ring.size()));
    shape.usable = area > least;
    shape.simple = shape.usable && !SelfIntersects(shape.ring);
  }
  shapes[i] = std::move(shape);
  priorities[i] = r.priority;
  numbers[i] = r.number;
  name_keys[i] = std::hash<std::u16string_view>()(NameOf(r));
  respawn_boxes[i] = PlaneBox();
  if (RespawnUsable(r)) respawn_boxes[i].Add(r.respawn.x, r.respawn.z);
}

// The rules that look at region i alone.
void RegionChecker::State::OwnRules(const Precinct& set, int i, std::vector<RegionFinding>* out) const {
  const Precinct& r = *set.regions[i];
  const Shape& shape = shapes[i];
  const CheckOptions& o = options;
  bool points_finite = true;
  for (int j = 0; j < r.points.size(); ++j) points_finite = points_finite && Finite(r.points[j]);
  bool finite = points_finite && Finite(r.respawn);
  for (int j = 0; j < r.marks.GetSize(); ++j) finite = finite && Finite(r.marks[j]->pos);
  const int n = static_cast<int>(shape.ring.size());
  if (n < 3 && o.Runs(RegionProblem::kTooFewPoints)) out->push_back({i, RegionProblem::kTooFewPoints, -1});
  if (points_finite && n >= 3) {
    // A boundary enclosing nothing folds onto itself: that is its zero area,
    // not a crossing.
    if (!shape.usable && o.Runs(RegionProblem::kZeroArea)) out->push_back({i, RegionProblem::kZeroArea, -1});
    if (shape.usable && !shape.simple && o.Runs(RegionProblem::kSelfIntersecting)) {
      out->push_back({i, RegionProblem::kSelfIntersecting, -1});
    }
  }
  if (points_finite && n >= 2 && o.Runs(RegionProblem::kDuplicatePoint)) {
    std::unordered_set<std::pair<uint64_t, uint64_t>, PointKey> seen;
    seen.reserve(static_cast<size_t>(n));
    for (const PlanePoint& p : shape.ring) {
      if (!seen.insert({Bits(p.x), Bits(p.z)}).second) {
        out->push_back({i, RegionProblem::kDuplicatePoint, -1});
        break;
      }
    }
  }
  if (!finite && o.Runs(RegionProblem::kNonFinite)) out->push_back({i, RegionProblem::kNonFinite, -1});
  if (shape.usable && Finite(r.respawn) && o.Runs(RegionProblem::kRespawnOutside) &&
      !Holds(shape, PlanePoint{r.respawn.x, r.respawn.z})) {
    out->push_back({i, RegionProblem::kRespawnOutside, -1});
  }
  if (shape.usable && o.Runs(RegionProblem::kMarkOutside)) {
    for (int j = 0; j < r.marks.GetSize(); ++j) {
      const Point3& m = r.marks[j]->pos;
      if (!Finite(m) || Holds(shape, PlanePoint{m.x, m.z})) continue;
      auto more = std::make_shared<FindingDetail>();
      more->text = Utf16ToUtf8(r.marks[j]->name);
      out->push_back({i, RegionProblem::kMarkOutside, -1, j, std::move(more)});
    }
  }
  if (o.music != nullptr && o.Runs(RegionProblem::kMusicMissing)) {
    // The game plays every music name from the music folder.
    std::vector<std::string> paths;
    if (!r.musicPath.IsEmpty()) paths.push_back(static_cast<const char*>(r.musicPath));
    for (int j = 0; j < r.musicList.GetSize(); ++j) {
      paths.push_back(std::string("music\\") + static_cast<const char*>(*r.musicList[j]));
    }
    if (!r.musicPath2.IsEmpty()) paths.push_back(static_cast<const char*>(r.musicPath2));
    std::vector<std::string> told;
    for (const std::string& path : paths) {
      if (std::find(told.begin(), told.end(), path) != told.end()) continue;
      told.push_back(path);
      if (o.music->Holds(path.c_str())) continue;
      auto more = std::make_shared<FindingDetail>();
      more->text = Utf8OfNarrow(path.c_str());
      out->push_back({i, RegionProblem::kMusicMissing, -1, -1, std::move(more)});
    }
  }
}

// respawn-shadowed for region i: of the regions of higher priority holding
// the respawn point strictly inside, the one of highest priority (the one in
// effect there), the first in the file among equals.
void RegionChecker::State::Shadowed(const Precinct& set, int i, std::vector<RegionFinding>* out) const {
  const Precinct& r = *set.regions[i];
  if (!RespawnUsable(r)) return;
  const PlanePoint q{r.respawn.x, r.respawn.z};
  PlaneBox at;
  at.Add(q.x, q.z);
  std::vector<int> hits;
  for (const auto& level : levels) {
    if (level->priority <= r.priority) break;
    hits.clear();
    int best = -1;
    const auto inside = [&](int h) {
      const Shape& s = shapes[h];
      return h != i && s.box.Contains(q.x, q.z) &&
             Locate(s.ring.data(), s.ring.size(), q) == RingSide::kInside;
    };
    if (level->usable.Query(at, &hits, kFewHits)) {
      for (int h : hits) {
        if ((best < 0 || h < best) && inside(h)) best = h;
      }
    } else {
      // Many boxes hold the point: the level's regions in file order, up to
      // the first that holds it, cost less than all of them.
      for (int h : level->members) {
        if (shapes[h].usable && inside(h)) {
          best = h;
          break;
        }
      }
    }
    if (best >= 0) {
      out->push_back({i, RegionProblem::kRespawnShadowed, best});
      return;
    }
  }
}

// hidden-region for region i: every point of it inside (or on) a region of
// higher priority.
bool RegionChecker::State::Hidden(int i, std::vector<RegionFinding>* out, bool wait) {
  const Shape& s = shapes[i];
  if (!s.simple) return true;
  const int32_t priority = priorities[i];
  std::vector<int> near;
  std::vector<int> candidates;
  int above = 0;  // levels above this one
  for (const auto& level : levels) {
    if (level->priority <= priority) break;
    ++above;
    near.clear();
    level->simple.Query(s.box, &near);
    for (int h : near) {
      if (shapes[h].box.Overlaps(s.box)) candidates.push_back(h);
    }
  }
  if (candidates.empty()) return true;
  // A point of the region that no candidate holds settles it cheaply.
  const auto held = [&](const PlanePoint& q) {
    for (int c : candidates) {
      if (shapes[c].box.Contains(q.x, q.z) && Holds(shapes[c], q)) return true;
    }
    return false;
  };
  PlanePoint inner;
  if (InnerPoint(s, &inner) && !held(inner)) return true;
  for (const PlanePoint& corner : s.ring) {
    if (!held(corner)) return true;
  }
  bool covered;
  if (candidates.size() <= kLocalCover || !covers_valid) {
    std::vector<PlaneRing> cover;
    cover.reserve(candidates.size());
    for (int c : candidates) cover.push_back(RingOf(shapes[c]));
    covered = RingCoveredBy(RingOf(s), cover);
  } else {
    // Many candidates: one union of all higher levels serves every region of
    // this level.
    Level* level = LevelOf(priority, false);
    if (!wait && level->cover_above == nullptr) return false;  // asked again once it is made
    covered = CoverAbove(level)->Covers(RingOf(s));
  }
  if (!covered) return true;
  (void)above;
  // The first few that share some of its inside; one more says there are
  // others.
  auto more = std::make_shared<FindingDetail>();
  std::sort(candidates.begin(), candidates.end());
  for (int c : candidates) {
    if (!Overlap(s, shapes[c])) continue;
    if (static_cast<int>(more->covering.size()) == kMostCovering) {
      more->more_covering = true;
      break;
    }
    more->covering.push_back(c);
  }
  out->push_back({i, RegionProblem::kHiddenRegion, -1, -1, std::move(more)});
  return true;
}

// The usable regions of i's priority whose inside overlaps i's.
void RegionChecker::State::OverlapsOf(int i, std::vector<int>* out) const {
  const Shape& s = shapes[i];
  if (!s.usable) return;
  const auto at = std::find_if(levels.begin(), levels.end(),
                               [&](const std::unique_ptr<Level>& l) { return l->priority == priorities[i]; });
  if (at == levels.end()) return;
  std::vector<int> near;
  (*at)->usable.Query(s.box, &near);
  std::sort(near.begin(), near.end());
  for (int o : near) {
    if (o != i && Overlap(s, shapes[o])) out->push_back(o);
  }
}

RegionChecker::RegionChecker() : state_(new State) {}
RegionChecker::~RegionChecker() = default;

void RegionChecker::State::BuildLevels() {
  std::vector<std::vector<std::pair<PlaneBox, int>>> usable, simple;
  for (int i = 0; i < count; ++i) LevelOf(priorities[i], true);
  usable.resize(levels.size());
  simple.resize(levels.size());
  std::unordered_map<int32_t, size_t> slot;
  for (size_t k = 0; k < levels.size(); ++k) slot[levels[k]->priority] = k;
  std::vector<std::pair<PlaneBox, int>> points;
  for (int i = 0; i < count; ++i) {
    const size_t k = slot[priorities[i]];
    levels[k]->members.push_back(i);
    if (shapes[i].usable) usable[k].push_back({shapes[i].box, i});
    if (shapes[i].simple) simple[k].push_back({shapes[i].box, i});
    if (!respawn_boxes[i].Empty()) points.push_back({respawn_boxes[i], i});
  }
  ParallelFor(static_cast<int>(levels.size()), 1, kCheckThreads, [&](int first, int last, int) {
    for (int k = first; k < last; ++k) {
      levels[k]->usable.Build(usable[k]);
      levels[k]->simple.Build(simple[k]);
    }
  });
  respawns.Build(points);
  levels_ready = true;
}

const std::vector<RegionFinding>& RegionChecker::Check(const Precinct& set, const CheckOptions& options) {
  state_ = std::make_unique<State>();
  State& st = *state_;
  st.options = options;
  const int count = set.regions.size();
  st.count = count;
  st.shapes.resize(count);
  st.priorities.resize(count);
  st.numbers.resize(count);
  st.name_keys.resize(count);
  st.respawn_boxes.resize(count);
  // Findings come in runs, each in region order but overlaps: put in order
  // at the end. Runs made on several threads are one run per piece.
  std::vector<std::vector<RegionFinding>> runs;
  std::mutex runs_lock;
  const auto add_run = [&](std::vector<RegionFinding>&& run) {
    if (run.empty()) return;
    std::lock_guard<std::mutex> hold(runs_lock);
    runs.push_back(std::move(run));
  };
  // The rules of one region alone, and the shapes, piece by piece. Package
  // look-ups are left to one thread.
  const int grain = options.music != nullptr ? count : kRegionsPerPiece;
  std::vector<std::vector<RegionFinding>> own(static_cast<size_t>(PieceCount(count, grain)));
  ParallelFor(count, grain, kCheckThreads, [&](int first, int last, int piece) {
    for (int i = first; i < last; ++i) {
      st.Reshape(set, i);
      st.OwnRules(set, i, &own[piece]);
    }
  });
  for (auto& run : own) add_run(std::move(run));

  const std::vector<Shape>& shapes = st.shapes;
  const bool shadowed = options.Runs(RegionProblem::kRespawnShadowed);
  const bool hidden = options.Runs(RegionProblem::kHiddenRegion);
  // Numbers and names, the overlap sweep and the indexes per priority do
  // not depend on each other: side by side.
  BackgroundJob identity([&] {
    std::vector<RegionFinding> duplicates;
    std::unordered_map<int32_t, int> first_number;
    std::unordered_map<std::u16string_view, int> first_name;
    first_number.reserve(static_cast<size_t>(count));
    first_name.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const auto number = first_number.emplace(st.numbers[i], i);
      if (!number.second && options.Runs(RegionProblem::kDuplicateNumber)) {
        duplicates.push_back({i, RegionProblem::kDuplicateNumber, number.first->second});
      }
      const auto name = first_name.emplace(NameOf(*set.regions[i]), i);
      if (!name.second && options.Runs(RegionProblem::kDuplicateName)) {
        duplicates.push_back({i, RegionProblem::kDuplicateName, name.first->second});
      }
    }
    if (options.not_numbers != nullptr && options.Runs(RegionProblem::kNotANumber)) {
      for (const Precinct::LoadRecord::NotNumber& note : *options.not_numbers) {
        if (note.region < 0 || note.region >= count) continue;
        auto more = std::make_shared<FindingDetail>();
        more->text = ValueCode(note.value);
        duplicates.push_back({note.region, RegionProblem::kNotANumber, -1, note.item, std::move(more)});
      }
    }
    add_run(std::move(duplicates));
  });
  BackgroundJob levels([&] {
    if (shadowed || hidden) st.BuildLevels();
  });
  if (options.Runs(RegionProblem::kOverlapSamePriority)) {
    // Overlaps: per priority, a sweep along x over the usable shapes.
    std::vector<int> order;
    for (int i = 0; i < count; ++i) {
      if (shapes[i].usable) order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](int l, int r) {
      const int pl = set.regions[l]->priority;
      const int pr = set.regions[r]->priority;
      if (pl != pr) return pl < pr;
      return shapes[l].box.x0 < shapes[r].box.x0;
    });
    // Where each priority's stretch of the order begins: one sweep each.
    std::vector<int> starts;
    for (size_t k = 0; k < order.size(); ++k) {
      if (k == 0 || set.regions[order[k]]->priority != set.regions[order[k - 1]]->priority) {
        starts.push_back(static_cast<int>(k));
      }
    }
    starts.push_back(static_cast<int>(order.size()));
    // Shapes that end before this one starts can meet no later one either:
    // they leave the sweep when it passes them. The scan stops once enough
    // overlaps are listed, so a stack of equal shapes costs no more than a
    // few tests per shape.
    ParallelFor(static_cast<int>(starts.size()) - 1, 1, kCheckThreads, [&](int first, int last, int) {
      std::vector<RegionFinding> overlaps;
      for (int level = first; level < last; ++level) {
        XSweep<SweepTouch::kApart> sweep;
        for (int k = starts[level]; k < starts[level + 1]; ++k) {
          const int i = order[k];
          const Shape& s = shapes[i];
          int listed = 0;
          sweep.Add(i, s.box.x0, s.box.x1, [&](int o) {
            if (Overlap(s, shapes[o])) {
              overlaps.push_back({std::max(i, o), RegionProblem::kOverlapSamePriority, std::min(i, o)});
              ++listed;
            }
            return listed < kMostOverlapsPerRegion;
          });
        }
      }
      add_run(std::move(overlaps));
    });
  }
  identity.Join();
  levels.Join();

  if ((shadowed || hidden) && st.levels.size() > 1) {
    // Where many simple shapes lie above a priority, its union of them is
    // likely needed: made beforehand, side by side. Others are made when
    // first needed, by whichever piece needs them.
    // Regions that need their level's union of the levels above wait until
    // every union needed is made, side by side.
    std::vector<int> waiting;
    std::mutex waiting_lock;
    ParallelFor(count, kRegionsPerPiece, kCheckThreads, [&](int first, int last, int) {
      std::vector<RegionFinding> found;
      std::vector<int> later;
      for (int i = first; i < last; ++i) {
        if (hidden && !st.Hidden(i, &found, false)) later.push_back(i);
        if (shadowed) st.Shadowed(set, i, &found);
      }
      add_run(std::move(found));
      std::lock_guard<std::mutex> hold(waiting_lock);
      waiting.insert(waiting.end(), later.begin(), later.end());
    });
    std::vector<State::Level*> wanted;
    for (int i : waiting) {
      State::Level* level = st.LevelOf(st.priorities[i], false);
      if (std::find(wanted.begin(), wanted.end(), level) == wanted.end()) wanted.push_back(level);
    }
    ParallelFor(static_cast<int>(wanted.size()), 1, kCheckThreads, [&](int first, int last, int) {
      for (int k = first; k < last; ++k) st.CoverAbove(wanted[k]);
    });
    ParallelFor(static_cast<int>(waiting.size()), 256, kCheckThreads, [&](int first, int last, int) {
      std::vector<RegionFinding> found;
      for (int k = first; k < last; ++k) st.Hidden(waiting[k], &found);
      add_run(std::move(found));
    });
  }

  // All runs into one list by region (a counting sort), then each region's
  // few findings into the order of the rules.
  std::vector<size_t> start(static_cast<size_t>(count) + 1, 0);
  for (const auto& run : runs) {
    for (const RegionFinding& f : run) ++start[static_cast<size_t>(f.region) + 1];
  }
  for (int i = 0; i < count; ++i) start[i + 1] += start[i];
  std::vector<RegionFinding> found(start[count]);
  {
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (auto& run : runs) {
      for (RegionFinding& f : run) found[next[f.region]++] = std::move(f);
      std::vector<RegionFinding>().swap(run);
    }
  }
  ParallelFor(count, kRegionsPerPiece * 4, kCheckThreads, [&](int first, int last, int) {
    for (int i = first; i < last; ++i) {
      InsertionSort(found.begin() + static_cast<std::ptrdiff_t>(start[i]),
                    found.begin() + static_cast<std::ptrdiff_t>(start[i + 1]));
    }
  });
  st.by_region_ready = false;  // made from the findings when first rechecked
  findings_ = std::move(found);
  st.covers_valid = false;  // from here on the shapes may change
  for (auto& level : st.levels) level->cover_above.reset();
  return findings_;
}

const std::vector<RegionFinding>& RegionChecker::Recheck(const Precinct& set, const std::vector<int>& changed) {
  State& st = *state_;
  const CheckOptions& o = st.options;
  if (!st.by_region_ready) {
    st.by_region.assign(st.count, {});
    for (RegionFinding& f : findings_) st.by_region[f.region].push_back(std::move(f));
    st.by_region_ready = true;
  }
  if (!st.levels_ready) st.BuildLevels();
  if (!st.holders_ready) {
    for (int i = 0; i < st.count; ++i) {
      st.number_holders[st.numbers[i]].push_back(i);
      st.name_holders[st.name_keys[i]].push_back(i);
    }
    st.holders_ready = true;
  }
  std::vector<char> is_changed(st.count, 0);
  std::vector<int> todo;
  for (int c : changed) {
    if (c >= 0 && c < st.count && !is_changed[c]) {
      is_changed[c] = 1;
      todo.push_back(c);
    }
  }
  std::vector<char> affected(st.count, 0);
  std::vector<int> around;
  std::vector<int32_t> touched_numbers;
  std::vector<uint64_t> touched_names;
  // Whatever meets `box`: shapes of every priority and respawn points.
  const auto near = [&](const PlaneBox& box) {
    for (const auto& level : st.levels) level->usable.Query(box, &around);
    st.respawns.Query(box, &around);
  };
  const auto leave = [&](int c) {
    State::Level* level = st.LevelOf(st.priorities[c], false);
    level->members.erase(std::find(level->members.begin(), level->members.end(), c));
    if (st.shapes[c].usable) level->usable.Remove(st.shapes[c].box, c);
    if (st.shapes[c].simple) level->simple.Remove(st.shapes[c].box, c);
    st.respawns.Remove(st.respawn_boxes[c], c);
    auto& with_number = st.number_holders[st.numbers[c]];
    with_number.erase(std::find(with_number.begin(), with_number.end(), c));
    auto& with_name = st.name_holders[st.name_keys[c]];
    with_name.erase(std::find(with_name.begin(), with_name.end(), c));
    touched_numbers.push_back(st.numbers[c]);
    touched_names.push_back(st.name_keys[c]);
  };
  const auto enter = [&](int c) {
    State::Level* level = st.LevelOf(st.priorities[c], true);
    level->members.insert(std::lower_bound(level->members.begin(), level->members.end(), c), c);
    if (st.shapes[c].usable) level->usable.Insert(st.shapes[c].box, c);
    if (st.shapes[c].simple) level->simple.Insert(st.shapes[c].box, c);
    st.respawns.Insert(st.respawn_boxes[c], c);
    auto& with_number = st.number_holders[st.numbers[c]];
    with_number.insert(std::lower_bound(with_number.begin(), with_number.end(), c), c);
    auto& with_name = st.name_holders[st.name_keys[c]];
    with_name.insert(std::lower_bound(with_name.begin(), with_name.end(), c), c);
    touched_numbers.push_back(st.numbers[c]);
    touched_names.push_back(st.name_keys[c]);
  };
  for (int c : todo) {
    // Before and after: what the old shape met may have lost a finding.
    near(st.shapes[c].box);
    near(st.respawn_boxes[c]);
    leave(c);
    st.Reshape(set, c);
    enter(c);
    near(st.shapes[c].box);
    near(st.respawn_boxes[c]);
  }
  for (int a : around) affected[a] = 1;
  for (int c : todo) affected[c] = 1;

  const auto drop = [&](int r, auto&& which) {
    std::vector<RegionFinding>& list = st.by_region[r];
    list.erase(std::remove_if(list.begin(), list.end(), which), list.end());
  };
  // The rules of one region alone, for the changed ones.
  for (int c : todo) {
    drop(c, [](const RegionFinding& f) {
      return f.problem != RegionProblem::kNotANumber && f.problem != RegionProblem::kDuplicateNumber &&
             f.problem != RegionProblem::kDuplicateName && f.problem != RegionProblem::kOverlapSamePriority &&
             f.problem != RegionProblem::kHiddenRegion && f.problem != RegionProblem::kRespawnShadowed;
    });
    st.OwnRules(set, c, &st.by_region[c]);
  }
  // Numbers and names: every holder of a value a changed region left or took.
  // Holders of one key: each names the first earlier one of an equal value
  // (names of one key may still differ).
  const auto redo_holders = [&](const std::vector<int>& holders, RegionProblem problem) {
    for (size_t k = 0; k < holders.size(); ++k) {
      const int r = holders[k];
      drop(r, [&](const RegionFinding& f) { return f.problem == problem; });
      if (!o.Runs(problem)) continue;
      for (size_t j = 0; j < k; ++j) {
        const bool same = problem == RegionProblem::kDuplicateNumber
                              ? set.regions[holders[j]]->number == set.regions[r]->number
                              : NameOf(*set.regions[holders[j]]) == NameOf(*set.regions[r]);
        if (same) {
          st.by_region[r].push_back({r, problem, holders[j]});
          break;
        }
      }
    }
  };
  for (int c : todo) {
    drop(c, [](const RegionFinding& f) {
      return f.problem == RegionProblem::kDuplicateNumber || f.problem == RegionProblem::kDuplicateName;
    });
  }
  for (int32_t number : touched_numbers) redo_holders(st.number_holders[number], RegionProblem::kDuplicateNumber);
  for (uint64_t name : touched_names) redo_holders(st.name_holders[name], RegionProblem::kDuplicateName);
  // Overlaps: the pairs a changed region is in.
  if (o.Runs(RegionProblem::kOverlapSamePriority)) {
    for (int r = 0; r < st.count; ++r) {
      if (!affected[r]) continue;
      drop(r, [&](const RegionFinding& f) {
        return f.problem == RegionProblem::kOverlapSamePriority && (is_changed[f.region] || is_changed[f.other]);
      });
    }
    std::vector<int> pairs;
    for (int c : todo) {
      pairs.clear();
      st.OverlapsOf(c, &pairs);
      for (int other : pairs) {
        if (is_changed[other] && other > c) continue;  // listed from the other side
        const int high = std::max(c, other), low = std::min(c, other);
        st.by_region[high].push_back({high, RegionProblem::kOverlapSamePriority, low});
      }
    }
  }
  // The rules of priority, for every region near a change.
  for (int r = 0; r < st.count; ++r) {
    if (!affected[r]) continue;
    drop(r, [](const RegionFinding& f) {
      return f.problem == RegionProblem::kHiddenRegion || f.problem == RegionProblem::kRespawnShadowed;
    });
    if (o.Runs(RegionProblem::kRespawnShadowed)) st.Shadowed(set, r, &st.by_region[r]);
    if (o.Runs(RegionProblem::kHiddenRegion)) st.Hidden(r, &st.by_region[r]);
  }
  findings_.clear();
  for (int r = 0; r < st.count; ++r) {
    std::vector<RegionFinding>& list = st.by_region[r];
    if (list.empty()) continue;
    if (!std::is_sorted(list.begin(), list.end(), FindingBefore)) {
      std::stable_sort(list.begin(), list.end(), FindingBefore);
    }
    findings_.insert(findings_.end(), list.begin(), list.end());
  }
  return findings_;
}

std::vector<RegionFinding> CheckRegions(const Precinct& set) {
  return CheckRegions(set, CheckOptions::GeometryOnly());
}

std::vector<RegionFinding> CheckRegions(const Precinct& set, const CheckOptions& options) {
  RegionChecker checker;
  checker.Check(set, options);
  return checker.TakeFindings();
}

void AddTextEnd(int region, std::vector<RegionFinding>* found) {
  // The last region, and the last kind: its place is the end of the list.
  if (region >= 0) found->push_back(RegionFinding{region, RegionProblem::kTextEndsEarly, -1});
}
