// The GeoJSON form of a region set: one FeatureCollection with a Feature per
// region (a Polygon of the points' x and z, exterior counter-clockwise; a
// Point or LineString below 3 points; null geometry without points) whose
// properties are the region's fields but its marks, and Point features for
// its marks and respawn. Coordinates are game units times a scale (1 unless
// asked), which the collection states in its "units", "scale" and
// "coordinateNote" members: they are not longitude and latitude.
#ifndef TOLLGROVE_REGION_GEOJSON_FORMAT_H_
#define TOLLGROVE_REGION_GEOJSON_FORMAT_H_

#include "region/output_sink.h"
#include "region/region_fields.h"

#include <string>

class Precinct;
struct Point3;

// Appends the GeoJSON geometry of outline points[0..n): a Polygon (exterior
// counter-clockwise, closed) from 3 points, a Point or LineString below, null
// without points or with one not finite; x and z times `scale`.
void AppendGeoJsonGeometry(std::string& out, const Point3* points, int n, double scale = 1);

// Writes the collection of `set`, its coordinates multiplied by `scale`.
void WriteGeoJson(const Precinct& set, const SetInfo& info, OutputSink& out, double scale = 1);

#endif  // TOLLGROVE_REGION_GEOJSON_FORMAT_H_
