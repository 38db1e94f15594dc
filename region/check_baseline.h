// Baselines of the region checker: the problems a map had when a team began
// checking it, so that a check fails only on problems that are new.
//
// A baseline file is UTF-8 text: the line "tollgrove-check-baseline 1", then
// one line a problem: its rule id, the region's number, a fingerprint of the
// geometry involved (16 hex digits) and the region's name as a JSON string,
// separated by single spaces. Blank lines and lines starting with '#' are
// skipped. A problem is known when the baseline holds a line equal to its
// own; each line answers for one problem. Region indexes are not recorded,
// so regions may move in the file.
#ifndef TOLLGROVE_REGION_CHECK_BASELINE_H_
#define TOLLGROVE_REGION_CHECK_BASELINE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "region/region_check.h"

class Precinct;

// One recorded problem.
struct BaselineEntry {
  std::string rule;      // rule id
  int32_t number = 0;    // the region's number
  uint64_t fingerprint = 0;
  std::string name;      // the name as a JSON string, quotes included

  bool operator==(const BaselineEntry& o) const {
    return rule == o.rule && number == o.number && fingerprint == o.fingerprint && name == o.name;
  }
};

// The entry of finding `f` over `set`. The fingerprint hashes the rule and
// the coordinates the rule looked at: the region's points, and by rule the
// respawn point, the mark, the other region's points, the music path or the
// value.
BaselineEntry BaselineEntryOf(const Precinct& set, const RegionFinding& f);

// The baseline file of `found`, header first.
std::string FormatBaseline(const Precinct& set, const std::vector<RegionFinding>& found);

// Reads a baseline file of `size` bytes at `data`. False when it is
// malformed: `line` (from 1) and `reason` then say where and why.
bool ReadBaseline(const char* data, size_t size, std::vector<BaselineEntry>* entries, int* line,
                  std::string* reason);

// Which findings the baseline knows (known[i] for found[i]), and how many of
// its entries no finding matched (the problems fixed since).
struct BaselineMatch {
  std::vector<char> known;
  int known_count = 0;
  int fixed_count = 0;
};
BaselineMatch MatchBaseline(const std::vector<BaselineEntry>& baseline, const Precinct& set,
                            const std::vector<RegionFinding>& found);

#endif  // TOLLGROVE_REGION_CHECK_BASELINE_H_
