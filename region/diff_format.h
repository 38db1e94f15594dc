// The forms of a region-set comparison (region_diff.h): readable text laid
// out like a unified diff of the dump's fields, one JSON document
// (docs/tollgrove-diff.schema.json), and SVG and GeoJSON overlays of the old
// and new outlines of the regions that differ. Values are taken from the two
// sets the diff was made of; text is UTF-8.
#ifndef TOLLGROVE_REGION_DIFF_FORMAT_H_
#define TOLLGROVE_REGION_DIFF_FORMAT_H_

#include <string>

#include "region/output_sink.h"
#include "region/region_diff.h"

class Precinct;

// The two sides of a comparison: the sets, and the inputs as the user named
// them (UTF-8).
struct DiffSides {
  const Precinct* old_set = nullptr;
  const Precinct* new_set = nullptr;
  std::string old_name;
  std::string new_name;
};

// "--- OLD" and "+++ NEW", then a block per difference: "@@ file @@" with the
// version and file value, and per region "@@ -OLD +NEW @@ region "NAME"
// (number N)" with its changed fields as "-" and "+" lines. Nothing when the
// sets are the same.
void WriteDiffText(const SetDiff& diff, const DiffSides& sides, OutputSink& out);

// The JSON document of the comparison.
void WriteDiffJson(const SetDiff& diff, const DiffSides& sides, double epsilon, OutputSink& out);

// An SVG picture of the outlines of the regions that differ, old dashed red
// under new solid blue, fitted into 1000 pixels' width, north up.
void WriteDiffSvg(const SetDiff& diff, const DiffSides& sides, OutputSink& out);

// A GeoJSON FeatureCollection with a Feature per outline of a region that
// differs (x and z in game units), told apart by the properties "side"
// ("old" or "new") and "change".
void WriteDiffGeoJson(const SetDiff& diff, const DiffSides& sides, OutputSink& out);

// "Files OLD and NEW differ\n", as diff -q says it.
void WriteDiffBrief(const DiffSides& sides, OutputSink& out);

#endif  // TOLLGROVE_REGION_DIFF_FORMAT_H_
