#include "region/region_diff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "region/geometry.h"
#include "region/precinct.h"
#include "region/region_match.h"

namespace {

// Differences beyond this many edits are paired by position: the alignment
// costs about (n + m) times the edits it finds.
constexpr int kMaxAlignedEdits = 256;

std::u16string_view View(const VWString& s) { return {s, static_cast<size_t>(s.GetLength())}; }
std::string_view View(const VString& s) { return {s, static_cast<size_t>(s.GetLength())}; }

bool SameValue(int32_t a, int32_t b, double) { return a == b; }
bool SameValue(bool a, bool b, double) { return a == b; }
bool SameValue(const VWString& a, const VWString& b, double) { return View(a) == View(b); }
bool SameValue(const VString& a, const VString& b, double) { return View(a) == View(b); }
bool SameValue(const Point3& a, const Point3& b, double epsilon) { return SamePoint3(a, b, epsilon); }
bool SameValue(const vsdk::vector<Point3>& a, const vsdk::vector<Point3>& b, double epsilon) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i) {
    if (!SamePoint3(a[i], b[i], epsilon)) return false;
  }
  return true;
}
bool SameValue(const VPtrArray<VString*>& a, const VPtrArray<VString*>& b, double) {
  if (a.GetSize() != b.GetSize()) return false;
  for (int i = 0; i < a.GetSize(); ++i) {
    if (View(*a[i]) != View(*b[i])) return false;
  }
  return true;
}
bool SameValue(const VPtrArray<Precinct::MARK*>& a, const VPtrArray<Precinct::MARK*>& b,
               double epsilon) {
  if (a.GetSize() != b.GetSize()) return false;
  for (int i = 0; i < a.GetSize(); ++i) {
    if (View(a[i]->name) != View(b[i]->name) || !SamePoint3(a[i]->pos, b[i]->pos, epsilon)) {
      return false;
    }
  }
  return true;
}

// The edit script of a[0..n) against b[0..m) with the fewest insertions and
// removals (Myers' greedy walk), as 'e'qual, 'r'emoved and 'i'nserted steps
// in order; false when it needs more than max_d of them.
template <class Same>
bool ShortestScript(int n, int m, Same same, int max_d, std::vector<char>* steps) {
  const int limit = std::min(max_d, n + m);
  const int offset = limit + 1;
  std::vector<int> v(2 * limit + 3, 0);
  std::vector<std::vector<int>> trace;
  int found = -1;
  for (int d = 0; d <= limit && found < 0; ++d) {
    trace.push_back(v);
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                             : v[offset + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && same(x, y)) {
        ++x;
        ++y;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;
  // Walk back from the end through the saved fronts.
  std::vector<char> back;
  int x = n, y = m;
  for (int d = found; d >= 0; --d) {
    const std::vector<int>& front = trace[d];
    const int k = x - y;
    const int prev_k =
        (k == -d || (k != d && front[offset + k - 1] < front[offset + k + 1])) ? k + 1 : k - 1;
    const int prev_x = d == 0 ? 0 : front[offset + prev_k];
    const int prev_y = d == 0 ? 0 : prev_x - prev_k;
    while (x > prev_x && y > prev_y) {
      back.push_back('e');
      --x;
      --y;
    }
    if (d > 0) back.push_back(x == prev_x ? 'i' : 'r');
    x = prev_x;
    y = prev_y;
  }
  steps->assign(back.rbegin(), back.rend());
  return true;
}

// Appends the edits of a run between two kept points: removals paired with
// insertions are moves, the rest stay removals or insertions.
void AddRun(const std::vector<int>& removed, const std::vector<int>& inserted,
            std::vector<PointEdit>* out) {
  const size_t paired = std::min(removed.size(), inserted.size());
  for (size_t t = 0; t < paired; ++t) {
    out->push_back({PointEdit::Kind::kMoved, removed[t], inserted[t]});
  }
  for (size_t t = paired; t < removed.size(); ++t) {
    out->push_back({PointEdit::Kind::kRemoved, removed[t], -1});
  }
  for (size_t t = paired; t < inserted.size(); ++t) {
    out->push_back({PointEdit::Kind::kInserted, -1, inserted[t]});
  }
}

double Area(const vsdk::vector<Point3>& points) {
  return std::fabs(TwiceSignedArea(points.begin(), static_cast<size_t>(points.size()))) / 2;
}

// Pairs the marks of a and b by name (the k-th of a name with the k-th of
// the same name); fills the change's mark edits. True when they differ.
bool DiffMarks(const Precinct& a, const Precinct& b, double epsilon, RegionChange* change) {
  const int n = a.marks.GetSize();
  const int m = b.marks.GetSize();
  std::vector<int> new_to_old(m, -1);
  std::vector<char> used(n, 0);
  if (static_cast<int64_t>(n) * m <= 4096) {
    for (int j = 0; j < m; ++j) {
      for (int i = 0; i < n; ++i) {
        if (!used[i] && View(a.marks[i]->name) == View(b.marks[j]->name)) {
          used[i] = 1;
          new_to_old[j] = i;
          break;
        }
      }
    }
  } else {
    // Old marks of each name, in order, taken from the front.
    std::unordered_map<std::u16string_view, std::vector<int>> by_name;
    for (int i = n - 1; i >= 0; --i) by_name[View(a.marks[i]->name)].push_back(i);
    for (int j = 0; j < m; ++j) {
      auto found = by_name.find(View(b.marks[j]->name));
      if (found == by_name.end() || found->second.empty()) continue;
      new_to_old[j] = found->second.back();
      used[found->second.back()] = 1;
      found->second.pop_back();
    }
  }
  int last_old = -1;
  for (int j = 0; j < m; ++j) {
    const int i = new_to_old[j];
    if (i < 0) {
      change->marks.push_back({MarkEdit::Kind::kAdded, -1, j});
      continue;
    }
    if (i < last_old) change->marks_reordered = true;
    last_old = i;
    if (!SamePoint3(a.marks[i]->pos, b.marks[j]->pos, epsilon)) {
      change->marks.push_back({MarkEdit::Kind::kMoved, i, j});
    }
  }
  for (int i = 0; i < n; ++i) {
    if (!used[i]) change->marks.push_back({MarkEdit::Kind::kRemoved, i, -1});
  }
  return !change->marks.empty() || change->marks_reordered;
}

// Fills change->fields (and the points and marks) for the pair a, b.
void DiffRegion(const Precinct& a, const Precinct& b, double epsilon, RegionChange* change) {
  int index = 0;
  ForEachField(kRegionFields, [&](const auto& field) {
    const int bit = index++;
    const auto& old_value = a.*field.member;
    const auto& new_value = b.*field.member;
    if (SameValue(old_value, new_value, epsilon)) return;
    using T = std::decay_t<decltype(old_value)>;
    if constexpr (std::is_same_v<T, VPtrArray<Precinct::MARK*>>) {
      // Marks in another order but otherwise alike differ only in order.
      if (!DiffMarks(a, b, epsilon, change)) return;
    } else if constexpr (std::is_same_v<T, vsdk::vector<Point3>>) {
      change->points = AlignPoints(a.points.begin(), a.points.size(), b.points.begin(),
                                   b.points.size(), epsilon);
      change->old_area = Area(a.points);
      change->new_area = Area(b.points);
    }
    change->fields |= uint32_t{1} << bit;
  });
}

// Which of the pairs, taken in old order, are off the longest run whose new
// indices grow: moved[i] for old region i.
std::vector<char> MovedRegions(const std::vector<int>& old_to_new) {
  std::vector<int> olds;  // old indices of the pairs, in old order
  for (int i = 0; i < static_cast<int>(old_to_new.size()); ++i) {
    if (old_to_new[i] >= 0) olds.push_back(i);
  }
  // Patience sorting: tails[l] is the pair ending the best run of length
  // l + 1 found so far; before[t] the pair before pair t on its run.
  std::vector<int> tails;
  std::vector<int> before(olds.size(), -1);
  for (int t = 0; t < static_cast<int>(olds.size()); ++t) {
    const int value = old_to_new[olds[t]];
    auto at = std::lower_bound(tails.begin(), tails.end(), value,
                               [&](int pair, int v) { return old_to_new[olds[pair]] < v; });
    if (at != tails.begin()) before[t] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(t);
    } else {
      *at = t;
    }
  }
  std::vector<char> moved(old_to_new.size(), 0);
  for (int t : olds) moved[t] = 1;
  for (int t = tails.empty() ? -1 : tails.back(); t >= 0; t = before[t]) moved[olds[t]] = 0;
  return moved;
}

}  // namespace

int RegionFieldIndex(const char* key) {
  int index = 0;
  int found = -1;
  ForEachField(kRegionFields, [&](const auto& field) {
    if (field.key == key) found = index;
    ++index;
  });
  return found;
}

bool SameCoordinate(float a, float b, double epsilon) {
  if (std::memcmp(&a, &b, sizeof(float)) == 0) return true;
  if (std::isnan(a) && std::isnan(b)) return true;
  return epsilon > 0 && std::fabs(static_cast<double>(a) - b) <= epsilon;
}

bool SamePoint3(const Point3& a, const Point3& b, double epsilon) {
  return SameCoordinate(a.x, b.x, epsilon) && SameCoordinate(a.y, b.y, epsilon) &&
         SameCoordinate(a.z, b.z, epsilon);
}

std::vector<PointEdit> AlignPoints(const Point3* a, int n, const Point3* b, int m, double epsilon) {
  std::vector<PointEdit> edits;
  int start = 0;
  while (start < n && start < m && SamePoint3(a[start], b[start], epsilon)) ++start;
  int end = 0;  // common points at the end, after start
  while (start + end < n && start + end < m &&
         SamePoint3(a[n - 1 - end], b[m - 1 - end], epsilon)) {
    ++end;
  }
  const int old_middle = n - start - end;
  const int new_middle = m - start - end;
  std::vector<char> steps;
  const bool aligned = ShortestScript(
      old_middle, new_middle,
      [&](int x, int y) { return SamePoint3(a[start + x], b[start + y], epsilon); },
      kMaxAlignedEdits, &steps);
  std::vector<int> removed, inserted;
  if (!aligned) {
    // Too far apart to align: pair the middles by position.
    const int paired = std::min(old_middle, new_middle);
    for (int t = 0; t < paired; ++t) {
      if (!SamePoint3(a[start + t], b[start + t], epsilon)) {
        edits.push_back({PointEdit::Kind::kMoved, start + t, start + t});
      }
    }
    for (int t = paired; t < old_middle; ++t) removed.push_back(start + t);
    for (int t = paired; t < new_middle; ++t) inserted.push_back(start + t);
    AddRun(removed, {}, &edits);
    AddRun({}, inserted, &edits);
    return edits;
  }
  int x = start, y = start;
  for (char step : steps) {
    if (step == 'e') {
      AddRun(removed, inserted, &edits);
      removed.clear();
      inserted.clear();
      ++x;
      ++y;
    } else if (step == 'r') {
      removed.push_back(x++);
    } else {
      inserted.push_back(y++);
    }
  }
  AddRun(removed, inserted, &edits);
  return edits;
}

SetDiff DiffRegionSets(const Precinct& old_set, int old_version, const Precinct& new_set,
                       int new_version, const DiffOptions& options) {
  SetDiff diff;
  diff.old_version = old_version;
  diff.new_version = new_version;
  diff.version_changed = old_version >= 0 && new_version >= 0 && old_version != new_version;
  diff.file_value_changed = old_set.fileValue != new_set.fileValue;

  const RegionMatch match = MatchRegions(old_set, new_set);
  const std::vector<char> moved = MovedRegions(match.old_to_new);
  const int old_count = old_set.regions.size();
  const int new_count = new_set.regions.size();

  // Removed regions go after the new place of the nearest pair before them.
  std::vector<std::vector<int>> removed_after(static_cast<size_t>(new_count) + 1);
  int anchor = -1;
  for (int i = 0; i < old_count; ++i) {
    if (match.old_to_new[i] >= 0) {
      anchor = match.old_to_new[i];
    } else {
      removed_after[static_cast<size_t>(anchor + 1)].push_back(i);
    }
  }
  auto add_removed = [&](int slot) {
    for (int i : removed_after[static_cast<size_t>(slot)]) {
      RegionChange change;
      change.kind = RegionChange::Kind::kRemoved;
      change.old_index = i;
      change.old_area = Area(old_set.regions[i]->points);
      diff.regions.push_back(std::move(change));
      ++diff.removed;
    }
  };
  add_removed(0);
  for (int j = 0; j < new_count; ++j) {
    const int i = match.new_to_old[j];
    RegionChange change;
    change.new_index = j;
    if (i < 0) {
      change.kind = RegionChange::Kind::kAdded;
      change.new_area = Area(new_set.regions[j]->points);
      diff.regions.push_back(std::move(change));
      ++diff.added;
    } else {
      change.old_index = i;
      change.moved = moved[i] != 0;
      DiffRegion(*old_set.regions[i], *new_set.regions[j], options.epsilon, &change);
      if (change.fields != 0 || change.moved) {
        diff.regions.push_back(std::move(change));
        ++diff.changed;
      }
    }
    add_removed(j + 1);
  }
  return diff;
}
