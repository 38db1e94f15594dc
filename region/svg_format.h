// The SVG picture of a region set: the whole set fitted into 1000 pixels'
// width, north (growing z) up; each region a group titled with its name, its
// points a path filled by a hue of its own, its name at the middle of its
// bounds.
#ifndef TOLLGROVE_REGION_SVG_FORMAT_H_
#define TOLLGROVE_REGION_SVG_FORMAT_H_

#include "region/output_sink.h"
#include "region/region_fields.h"

class Precinct;

// Writes the picture of `set`, titled with info.shown_name.
void WriteSvg(const Precinct& set, const SetInfo& info, OutputSink& out);

#endif  // TOLLGROVE_REGION_SVG_FORMAT_H_
