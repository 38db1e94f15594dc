// The checker's findings as tollgrove-dump --check prints them: one line a
// finding ("region 3 "Gate": zero-area (region 1 "Well")") ending in a
// summary per rule, or with --json one array of {"region", "name",
// "problem", "other", ...} (docs/tollgrove-check.schema.json), or a SARIF
// 2.1.0 log whose results point at each region's first line.
#ifndef TOLLGROVE_REGION_CHECK_FORMAT_H_
#define TOLLGROVE_REGION_CHECK_FORMAT_H_

#include <string>
#include <vector>

#include "region/check_baseline.h"
#include "region/output_sink.h"
#include "region/region_check.h"

class Precinct;

// Writes `found` (findings over `set`) as lines, or as a JSON array, without
// a summary.
void WriteCheck(const Precinct& set, const std::vector<RegionFinding>& found, bool json,
                OutputSink& sink);

// How a check is reported.
struct CheckReport {
  enum class Form { kText, kJson, kSarif };
  Form form = Form::kText;
  bool summary = true;       // text: end with a count per rule
  int max_per_rule = -1;     // findings shown per rule (-1: all); all are counted
  // With a baseline: the findings it knows are left out, and the summary
  // says how many remain and how many were fixed.
  const BaselineMatch* baseline = nullptr;
  // The load, when it did not read the whole file: its reason, and the
  // region it stopped at (-1: none). JSON and SARIF carry it.
  bool complete = true;
  std::string load_reason;
  int load_region = -1;
  // SARIF: the region file as a URI reference, the line of each region's
  // name (index = region; missing ones get line 1), the tool's version.
  std::string artifact_uri;
  const std::vector<int>* region_lines = nullptr;
  std::string tool_version;
};

// Writes `found` as `report` says.
void WriteCheckReport(const Precinct& set, const std::vector<RegionFinding>& found,
                      const CheckReport& report, OutputSink& sink);

// The text of one finding as its line shows it, without the line end.
std::string FindingText(const Precinct& set, const RegionFinding& f);

#endif  // TOLLGROVE_REGION_CHECK_FORMAT_H_
