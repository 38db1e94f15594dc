#include "region/geojson_format.h"

#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

#include "region/json_format.h"
#include "region/geometry.h"
#include "region/precinct.h"
#include "sdk/text/float_text.h"

namespace {

bool Finite(const Point3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The number of a scaled coordinate: the file's float as it is at scale 1,
// else the shortest text of the product.
void AppendScaled(std::string& out, float v, double scale) {
  if (scale == 1) {
    vtext::AppendFloat(out, v);
    return;
  }
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), static_cast<double>(v) * scale);
  out.append(buf, r.ptr);
}

// A GeoJSON position: x and z, times the scale.
void AppendPosition(std::string& out, const Point3& p, double scale) {
  out += '[';
  AppendScaled(out, p.x, scale);
  out += ',';
  AppendScaled(out, p.z, scale);
  out += ']';
}

// A Point feature of a mark (with its name) or a respawn (name null).
void AppendPointFeature(OutputSink& sink, const Point3& p, double scale, const char* kind,
                        int region, const Precinct& r, const VWString* name) {
  std::string& out = sink.text();
  out += ",\n{\"type\":\"Feature\",\"geometry\":";
  if (Finite(p)) {
    out += "{\"type\":\"Point\",\"coordinates\":";
    AppendPosition(out, p, scale);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"properties\":{\"kind\":\"";
  out += kind;
  out += "\",\"region\":";
  AppendJsonValue(sink, region);
  out += ",\"regionName\":";
  AppendJsonValue(sink, r.name);
  if (name != nullptr) {
    out += ",\"name\":";
    AppendJsonValue(sink, *name);
  }
  out += ",\"pos\":";
  AppendJsonValue(sink, p);
  out += "}}";
}

}  // namespace

void AppendGeoJsonGeometry(std::string& out, const Point3* points, int n, double scale) {
  bool finite = n > 0;
  for (int j = 0; j < n && finite; ++j) finite = Finite(points[j]);
  if (!finite) {
    out += "null";
    return;
  }
  if (n == 1) {
    out += "{\"type\":\"Point\",\"coordinates\":";
    AppendPosition(out, points[0], scale);
    out += '}';
    return;
  }
  if (n == 2) {
    out += "{\"type\":\"LineString\",\"coordinates\":[";
    AppendPosition(out, points[0], scale);
    out += ',';
    AppendPosition(out, points[1], scale);
    out += "]}";
    return;
  }
  // The exterior ring runs counter-clockwise; a clockwise one is walked
  // backwards from the same first point.
  const bool reverse = TwiceSignedArea(points, static_cast<size_t>(n)) < 0;
  out += "{\"type\":\"Polygon\",\"coordinates\":[[";
  for (int j = 0; j < n; ++j) {
    const int k = reverse ? (n - j) % n : j;
    if (j > 0) out += ',';
    AppendPosition(out, points[k], scale);
  }
  const Point3& first = points[0];
  const Point3& last = points[reverse ? 1 : n - 1];
  if (first.x != last.x || first.z != last.z) {
    out += ',';
    AppendPosition(out, first, scale);
  }
  out += "]]}";
}


void WriteGeoJson(const Precinct& set, const SetInfo& info, OutputSink& sink, double scale) {
  std::string& out = sink.text();
  out += "{\"type\":\"FeatureCollection\",\"complete\":";
  out += info.complete ? "true" : "false";
  // Readers assume longitude and latitude; say what the numbers are.
  out += ",\"units\":\"game\",\"scale\":";
  AppendScaled(out, 1, scale);
  out += ",\"coordinateNote\":\"x and z in game units times scale, not longitude and latitude\"";
  out += ",\"fileValue\":";
  AppendJsonValue(sink, set.fileValue);
  out += ",\"features\":[";
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    if (i > 0) out += ',';
    out += "\n{\"type\":\"Feature\",\"geometry\":";
    AppendGeoJsonGeometry(out, r.points.begin(), r.points.size(), scale);
    out += ",\"properties\":{\"kind\":\"region\",\"region\":";
    AppendJsonValue(sink, i);
    // The fields as the file holds them (points with y, in file order); the
    // marks are features of their own.
    ForEachField(kRegionFields, [&](const auto& field) {
      const auto& value = r.*field.member;
      if constexpr (!std::is_same_v<std::decay_t<decltype(value)>, VPtrArray<Precinct::MARK*>>) {
        out += ",\"";
        out += field.key;
        out += "\":";
        AppendJsonValue(sink, value);
      }
    });
    out += "}}";
    AppendPointFeature(sink, r.respawn, scale, "respawn", i, r, nullptr);
    for (int j = 0; j < r.marks.GetSize(); ++j) {
      AppendPointFeature(sink, r.marks[j]->pos, scale, "mark", i, r, &r.marks[j]->name);
      if ((j & 1023) == 1023) sink.MaybeFlush();
    }
    sink.MaybeFlush();
  }
  out += "]}\n";
}
