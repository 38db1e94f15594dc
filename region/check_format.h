// The checker's findings as tollgrove-dump --check prints them: one line a
// finding ("region 3 "Gate": zero-area (region 1 "Well")"), or with --json
// one array of {"region", "name", "problem", "other"}.
#ifndef TOLLGROVE_REGION_CHECK_FORMAT_H_
#define TOLLGROVE_REGION_CHECK_FORMAT_H_

#include <vector>

#include "region/output_sink.h"
#include "region/region_check.h"

class Precinct;

// Writes `found` (findings over `set`) as lines, or as a JSON array.
void WriteCheck(const Precinct& set, const std::vector<RegionFinding>& found, bool json,
                OutputSink& sink);

#endif  // TOLLGROVE_REGION_CHECK_FORMAT_H_
