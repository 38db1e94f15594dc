#include "region/geojson_format.h"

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

// A GeoJSON position: x and z.
void AppendPosition(std::string& out, const Point3& p) {
  out += '[';
  vtext::AppendFloat(out, p.x);
  out += ',';
  vtext::AppendFloat(out, p.z);
  out += ']';
}

void AppendRegionGeometry(std::string& out, const Precinct& r) {
  const int n = r.points.size();
  bool finite = n > 0;
  for (int j = 0; j < n && finite; ++j) finite = Finite(r.points[j]);
  if (!finite) {
    out += "null";
    return;
  }
  if (n == 1) {
    out += "{\"type\":\"Point\",\"coordinates\":";
    AppendPosition(out, r.points[0]);
    out += '}';
    return;
  }
  if (n == 2) {
    out += "{\"type\":\"LineString\",\"coordinates\":[";
    AppendPosition(out, r.points[0]);
    out += ',';
    AppendPosition(out, r.points[1]);
    out += "]}";
    return;
  }
  // The exterior ring runs counter-clockwise; a clockwise one is walked
  // backwards from the same first point.
  const bool reverse = TwiceSignedArea(r.points.begin(), static_cast<size_t>(n)) < 0;
  out += "{\"type\":\"Polygon\",\"coordinates\":[[";
  for (int j = 0; j < n; ++j) {
    const int k = reverse ? (n - j) % n : j;
    if (j > 0) out += ',';
    AppendPosition(out, r.points[k]);
  }
  const Point3& first = r.points[0];
  const Point3& last = r.points[reverse ? 1 : n - 1];
  if (first.x != last.x || first.z != last.z) {
    out += ',';
    AppendPosition(out, first);
  }
  out += "]]}";
}

// A Point feature of a mark (with its name) or a respawn (name null).
void AppendPointFeature(OutputSink& sink, const Point3& p, const char* kind, int region,
                        const Precinct& r, const VWString* name) {
  std::string& out = sink.text();
  out += ",\n{\"type\":\"Feature\",\"geometry\":";
  if (Finite(p)) {
    out += "{\"type\":\"Point\",\"coordinates\":";
    AppendPosition(out, p);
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

void WriteGeoJson(const Precinct& set, const SetInfo& info, OutputSink& sink) {
  std::string& out = sink.text();
  out += "{\"type\":\"FeatureCollection\",\"complete\":";
  out += info.complete ? "true" : "false";
  out += ",\"fileValue\":";
  AppendJsonValue(sink, set.fileValue);
  out += ",\"features\":[";
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    if (i > 0) out += ',';
    out += "\n{\"type\":\"Feature\",\"geometry\":";
    AppendRegionGeometry(out, r);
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
    AppendPointFeature(sink, r.respawn, "respawn", i, r, nullptr);
    for (int j = 0; j < r.marks.GetSize(); ++j) {
      AppendPointFeature(sink, r.marks[j]->pos, "mark", i, r, &r.marks[j]->name);
      if ((j & 1023) == 1023) sink.MaybeFlush();
    }
    sink.MaybeFlush();
  }
  out += "]}\n";
}
