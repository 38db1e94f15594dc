// The GeoJSON form of a region set: one FeatureCollection with a Feature per
// region (a Polygon of the points' x and z, exterior counter-clockwise; a
// Point or LineString below 3 points; null geometry without points) whose
// properties are the region's fields but its marks, and Point features for
// its marks and respawn.
#ifndef TOLLGROVE_REGION_GEOJSON_FORMAT_H_
#define TOLLGROVE_REGION_GEOJSON_FORMAT_H_

#include "region/output_sink.h"
#include "region/region_fields.h"

class Precinct;

// Writes the collection of `set`.
void WriteGeoJson(const Precinct& set, const SetInfo& info, OutputSink& out);

#endif  // TOLLGROVE_REGION_GEOJSON_FORMAT_H_
