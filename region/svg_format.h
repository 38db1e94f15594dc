// The SVG picture of a region set: the whole set (outlines, respawn points and
// marks) fitted into 1000 pixels' width, north (growing z) up, a legend band
// under it. Each region is a group titled with its name: its points a path
// filled by the colour of its priority (outlined when at least 3 pixels both
// ways), its respawn point a circle and its marks squares when the region is
// at least 12 pixels both ways, and its name, sized to the region, where the
// name fits inside and overlaps no larger label.
#ifndef TOLLGROVE_REGION_SVG_FORMAT_H_
#define TOLLGROVE_REGION_SVG_FORMAT_H_

#include "region/output_sink.h"
#include "region/region_fields.h"

class Precinct;

// Writes the picture of `set`, titled with info.shown_name.
void WriteSvg(const Precinct& set, const SetInfo& info, OutputSink& out);

#endif  // TOLLGROVE_REGION_SVG_FORMAT_H_
