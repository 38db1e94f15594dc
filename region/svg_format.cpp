#include "region/svg_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "region/geometry.h"
#include "region/precinct.h"
#include "sdk/base/utf8_text.h"

namespace {

// XML character data: markup characters escaped; characters XML 1.0 cannot
// hold become U+FFFD.
void AppendXmlText(std::string& out, const std::string& utf8) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* end = p + utf8.size();
  while (p < end) {
    char32_t c;
    if (!DecodeUtf8(&p, end, &c)) c = 0xFFFD;
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      default: break;
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) {
      c = 0xFFFD;
    }
    AppendCodePoint(out, c);
  }
}

void AppendCoordinate(std::string& out, double v) {
  char buf[32];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 7);
  out.append(buf, r.ptr);
}

}  // namespace

void WriteSvg(const Precinct& set, const SetInfo& info, OutputSink& sink) {
  PlaneBox all;
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    all.Add(BoundsOf(r.points.begin(), static_cast<size_t>(r.points.size())));
  }
  if (all.Empty()) {
    all.x0 = all.z0 = 0;
    all.x1 = all.z1 = 1;
  }
  double width = all.x1 - all.x0;
  double height = all.z1 - all.z0;
  const double extent = std::fmax(std::fmax(width, height), 1e-6);
  if (width < extent * 1e-3) width = extent * 1e-3;
  if (height < extent * 1e-3) height = extent * 1e-3;
  const double margin = extent * 0.02;
  const double view_w = width + 2 * margin;
  const double view_h = height + 2 * margin;
  // Picture coordinates: x grows right, z grows up (SVG's y grows down).
  auto px = [&](double x) { return x - all.x0 + margin; };
  auto py = [&](double z) { return all.z1 - z + margin; };
  const double pixels = 1000;
  const double pixel_h = std::fmax(1.0, std::round(pixels * view_h / view_w));

  std::string& out = sink.text();
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"";
  AppendCoordinate(out, pixel_h);
  out += "\" viewBox=\"0 0 ";
  AppendCoordinate(out, view_w);
  out += ' ';
  AppendCoordinate(out, view_h);
  out += "\">\n<title>";
  AppendXmlText(out, info.shown_name);
  out += "</title>\n";
  out += "<style>path{stroke:#333;stroke-width:1;vector-effect:non-scaling-stroke;stroke-linecap:round;"
         "fill-opacity:0.35}text{fill:#111;text-anchor:middle;dominant-baseline:middle}</style>\n";
  const double font = extent / 60;
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    const PlaneBox box = BoundsOf(r.points.begin(), static_cast<size_t>(r.points.size()));
    std::string d;
    int drawn = 0;
    for (int j = 0; j < r.points.size(); ++j) {
      const Point3& p = r.points[j];
      if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;
      d += drawn == 0 ? 'M' : 'L';
      AppendCoordinate(d, px(p.x));
      d += ' ';
      AppendCoordinate(d, py(p.z));
      ++drawn;
    }
    const std::string name = Utf16ToUtf8(r.name);
    out += "<g id=\"region-";
    out += std::to_string(i);
    out += "\"><title>";
    AppendXmlText(out, name);
    out += "</title>";
    if (drawn > 0) {
      if (drawn == 1) {
        // A lone point is drawn as a short stroke so it stays visible.
        d += "h0";
      } else if (drawn >= 3) {
        d += 'Z';
      }
      char hue[64];
      std::snprintf(hue, sizeof(hue), "hsl(%d,65%%,55%%)", static_cast<int>((i * 137.508)) % 360);
      out += "<path d=\"";
      out += d;
      out += "\" fill=\"";
      out += drawn >= 3 ? hue : "none";
      out += "\"/><text x=\"";
      AppendCoordinate(out, px((box.x0 + box.x1) / 2));
      out += "\" y=\"";
      AppendCoordinate(out, py((box.z0 + box.z1) / 2));
      out += "\" font-size=\"";
      AppendCoordinate(out, font);
      out += "\">";
      AppendXmlText(out, name);
      out += "</text>";
    }
    out += "</g>\n";
    sink.MaybeFlush();
  }
  out += "</svg>\n";
}
