#include "region/svg_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "region/geometry.h"
#include "region/precinct.h"
#include "region/xml_text.h"
#include "sdk/base/utf8_text.h"

namespace {

// The picture's width in pixels; the height follows the set's shape.
constexpr double kPictureWidth = 1000;
// Below this size in pixels a name is not written: it could not be read.
constexpr double kSmallestLabel = 7;
// The size a label never exceeds, in pixels.
constexpr double kLargestLabel = 16;
// A region smaller than this (pixels, both ways) is filled but not outlined:
// thousands of outlines a pixel apart would paint the picture black.
constexpr double kOutlinedSize = 3;
// A region smaller than this (pixels, either way, at the scale of all
// outlines) has no respawn or mark symbols drawn: they would cover the region
// itself.
constexpr double kSymbolRegionSize = 12;
// Legend rows, in pixels.
constexpr double kLegendRow = 18;
// With more priorities than this the legend is a ramp from the lowest to
// the highest instead of a swatch each.
constexpr size_t kMostSwatches = 12;

void AppendCoordinate(std::string& out, double v) {
  char buf[32];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 7);
  out.append(buf, r.ptr);
}

// The width of `utf8` in ems, estimated: wide (CJK) characters one em, the
// rest six tenths.
double TextEms(const std::string& utf8) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* end = p + utf8.size();
  double ems = 0;
  while (p < end) {
    char32_t c;
    if (!DecodeUtf8(&p, end, &c)) c = 0xFFFD;
    ems += (c >= 0x1100 && c != 0xFFFD) ? 1.0 : 0.6;
  }
  return ems;
}

bool FiniteXz(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.z); }

// Colours of the priorities: a fixed qualitative palette while there are few,
// otherwise a ramp from blue (lowest) to red (highest) by rank.
class PriorityColours {
 public:
  explicit PriorityColours(const Precinct& set) {
    for (int i = 0; i < set.regions.size(); ++i) levels_.push_back(set.regions[i]->priority);
    std::sort(levels_.begin(), levels_.end());
    levels_.erase(std::unique(levels_.begin(), levels_.end()), levels_.end());
    for (size_t k = 0; k < levels_.size(); ++k) rank_[levels_[k]] = k;
  }

  const std::vector<int32_t>& levels() const { return levels_; }
  bool Ramp() const { return levels_.size() > kMostSwatches; }

  std::string Of(int32_t priority) const { return OfRank(rank_.at(priority)); }
  std::string OfRank(size_t rank) const {
    static const char* const kPalette[kMostSwatches] = {
        "#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#76b7b2", "#edc948",
        "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac", "#86bcb6", "#d37295"};
    if (!Ramp()) return kPalette[rank];
    const double t = static_cast<double>(rank) / static_cast<double>(levels_.size() - 1);
    char buf[40];
    std::snprintf(buf, sizeof(buf), "hsl(%d,70%%,50%%)", static_cast<int>(std::lround(230 * (1 - t))));
    return buf;
  }

 private:
  std::vector<int32_t> levels_;
  std::unordered_map<int32_t, size_t> rank_;
};

// Label boxes already placed, in pixels, bucketed on a grid so that each
// placement looks only at its neighbourhood.
class LabelSpace {
 public:
  // Places the box when it overlaps no placed one.
  bool Place(double x0, double y0, double x1, double y1) {
    const long cx0 = Cell(x0), cx1 = Cell(x1), cy0 = Cell(y0), cy1 = Cell(y1);
    for (long cx = cx0; cx <= cx1; ++cx) {
      for (long cy = cy0; cy <= cy1; ++cy) {
        auto it = cells_.find(Key(cx, cy));
        if (it == cells_.end()) continue;
        for (size_t b : it->second) {
          const Box& o = boxes_[b];
          if (x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1) return false;
        }
      }
    }
    boxes_.push_back({x0, y0, x1, y1});
    for (long cx = cx0; cx <= cx1; ++cx) {
      for (long cy = cy0; cy <= cy1; ++cy) cells_[Key(cx, cy)].push_back(boxes_.size() - 1);
    }
    return true;
  }

 private:
  struct Box {
    double x0, y0, x1, y1;
  };
  static long Cell(double v) { return static_cast<long>(std::floor(v / 64)); }
  static long long Key(long cx, long cy) {
    return (static_cast<long long>(cx) << 32) ^ static_cast<unsigned long>(cy);
  }
  std::vector<Box> boxes_;
  std::unordered_map<long long, std::vector<size_t>> cells_;
};

// Where a region's name goes: the middle of its bounds when that lies inside
// the outline, else the middle of the widest inside run along the bounds'
// middle line, else nowhere.
bool LabelAnchor(const Precinct& r, const PlaneBox& box, PlanePoint* at) {
  std::vector<PlanePoint> ring;
  ring.reserve(static_cast<size_t>(r.points.size()));
  for (int j = 0; j < r.points.size(); ++j) {
    if (FiniteXz(r.points[j])) ring.push_back({r.points[j].x, r.points[j].z});
  }
  if (ring.size() < 3) return false;
  const PlanePoint middle{(box.x0 + box.x1) / 2, (box.z0 + box.z1) / 2};
  if (Locate(ring.data(), ring.size(), middle) == RingSide::kInside) {
    *at = middle;
    return true;
  }
  // Crossings of the line z = middle.z, sorted; inside runs lie between
  // crossings 0-1, 2-3, ... by the even-odd rule.
  std::vector<double> cross;
  for (size_t j = 0; j < ring.size(); ++j) {
    const PlanePoint& a = ring[j];
    const PlanePoint& b = ring[(j + 1) % ring.size()];
    if ((a.z <= middle.z) != (b.z <= middle.z)) {
      cross.push_back(a.x + (middle.z - a.z) * (b.x - a.x) / (b.z - a.z));
    }
  }
  std::sort(cross.begin(), cross.end());
  double widest = 0;
  for (size_t k = 0; k + 1 < cross.size(); k += 2) {
    if (cross[k + 1] - cross[k] > widest) {
      widest = cross[k + 1] - cross[k];
      *at = {(cross[k] + cross[k + 1]) / 2, middle.z};
    }
  }
  return widest > 0;
}

struct Label {
  int region;
  PlanePoint at;
  double size;  // pixels
  double ems;
};

}  // namespace

void WriteSvg(const Precinct& set, const SetInfo& info, OutputSink& sink) {
  const int count = set.regions.size();
  std::vector<PlaneBox> boxes(static_cast<size_t>(count));
  PlaneBox outlines;
  for (int i = 0; i < count; ++i) {
    const Precinct& r = *set.regions[i];
    boxes[i] = BoundsOf(r.points.begin(), static_cast<size_t>(r.points.size()));
    outlines.Add(boxes[i]);
  }
  // Respawn points and marks are drawn for regions large enough to hold their
  // symbols, so the picture holds those too. Whether a region is large enough
  // is judged at the scale of the outlines alone, which the symbols can only
  // shrink: a symbol far away never widens the picture for a region that then
  // draws none.
  PlaneBox all = outlines;
  const double outline_unit =
      outlines.Empty() ? 0 : std::fmax(outlines.Width(), outlines.Height()) * 1.04 / kPictureWidth;
  std::vector<char> with_symbols(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    const Precinct& r = *set.regions[i];
    if (boxes[i].Empty() || boxes[i].Width() < kSymbolRegionSize * outline_unit ||
        boxes[i].Height() < kSymbolRegionSize * outline_unit) {
      continue;
    }
    with_symbols[i] = 1;
    if (FiniteXz(r.respawn)) all.Add(r.respawn.x, r.respawn.z);
    for (int j = 0; j < r.marks.GetSize(); ++j) {
      if (FiniteXz(r.marks[j]->pos)) all.Add(r.marks[j]->pos.x, r.marks[j]->pos.z);
    }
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
  const double map_h = height + 2 * margin;
  // Picture coordinates: x grows right, z grows up (SVG's y grows down).
  auto px = [&](double x) { return x - all.x0 + margin; };
  auto py = [&](double z) { return all.z1 - z + margin; };
  const double unit = view_w / kPictureWidth;  // game units per pixel
  const double map_pixels_h = std::fmax(1.0, std::round(map_h / unit));

  const PriorityColours colours(set);
  const size_t legend_rows = colours.levels().empty() ? 0 : colours.Ramp() ? 2 : colours.levels().size() + 1;
  const double legend_pixels_h = legend_rows == 0 ? 0 : legend_rows * kLegendRow + 8;
  const double view_h = map_h + legend_pixels_h * unit;
  const double pixel_h = map_pixels_h + legend_pixels_h;

  // Labels: the largest first, each sized to its region and kept only where
  // it fits and overlaps no label placed before it.
  std::vector<Label> candidates;
  for (int i = 0; i < count; ++i) {
    const Precinct& r = *set.regions[i];
    const PlaneBox& box = boxes[i];
    if (box.Empty()) continue;
    const double w = box.Width() / unit;
    const double h = box.Height() / unit;
    const std::string name = Utf16ToUtf8(r.name);
    const double ems = TextEms(name);
    if (ems == 0) continue;
    const double size = std::fmin(kLargestLabel, std::fmin(h * 0.6, w * 0.9 / ems));
    if (size < kSmallestLabel) continue;
    PlanePoint at;
    if (!LabelAnchor(r, box, &at)) continue;
    candidates.push_back({i, at, size, ems});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Label& a, const Label& b) { return a.size > b.size; });
  std::vector<const Label*> label_of(static_cast<size_t>(count), nullptr);
  LabelSpace space;
  for (const Label& l : candidates) {
    const double cx = px(l.at.x) / unit, cy = py(l.at.z) / unit;
    const double half_w = l.size * l.ems / 2, half_h = l.size / 2;
    if (space.Place(cx - half_w, cy - half_h, cx + half_w, cy + half_h)) label_of[l.region] = &l;
  }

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
  // Strokes are one pixel of the 1000-pixel picture, in its own units: not
  // every reader honours non-scaling strokes.
  std::string stroke;
  AppendCoordinate(stroke, unit);
  out += "<style>path{stroke:#333;stroke-width:" + stroke + ";stroke-linecap:round;stroke-linejoin:round;"
         "fill-opacity:0.35}path.small{stroke:none;fill-opacity:0.6}"
         "text{fill:#111;text-anchor:middle;dominant-baseline:middle}"
         "path.marks,circle{stroke:#000;stroke-width:" + stroke + ";fill-opacity:1}"
         "path.marks{fill:#222}circle{fill:#fff}</style>\n";
  const double symbol = 3 * unit;  // respawn radius and half a mark's side
  for (int i = 0; i < count; ++i) {
    const Precinct& r = *set.regions[i];
    const PlaneBox& box = boxes[i];
    std::string d;
    int drawn = 0;
    for (int j = 0; j < r.points.size(); ++j) {
      const Point3& p = r.points[j];
      if (!FiniteXz(p)) continue;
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
    const bool outlined = box.Width() / unit >= kOutlinedSize && box.Height() / unit >= kOutlinedSize;
    if (drawn > 0) {
      if (drawn == 1) {
        // A lone point is drawn as a short stroke so it stays visible.
        d += "h0";
      } else if (drawn >= 3) {
        d += 'Z';
      }
      out += "<path";
      if (drawn >= 3 && !outlined) out += " class=\"small\"";
      out += " d=\"";
      out += d;
      out += "\" fill=\"";
      out += drawn >= 3 ? colours.Of(r.priority) : "none";
      out += "\"/>";
    }
    if (with_symbols[i]) {
      // One path for all marks and one circle for the respawn, so a large
      // set stays within the element counts SVG readers accept.
      std::string marks;
      std::string names;
      for (int j = 0; j < r.marks.GetSize(); ++j) {
        const Point3& m = r.marks[j]->pos;
        if (!FiniteXz(m)) continue;
        marks += 'M';
        AppendCoordinate(marks, px(m.x) - symbol);
        marks += ' ';
        AppendCoordinate(marks, py(m.z) - symbol);
        marks += 'h';
        AppendCoordinate(marks, 2 * symbol);
        marks += 'v';
        AppendCoordinate(marks, 2 * symbol);
        marks += 'h';
        AppendCoordinate(marks, -2 * symbol);
        marks += 'Z';
        if (!names.empty()) names += ", ";
        names += Utf16ToUtf8(r.marks[j]->name);
      }
      if (!marks.empty()) {
        out += "<path class=\"marks\" d=\"";
        out += marks;
        out += "\"><title>";
        AppendXmlText(out, names);
        out += "</title></path>";
      }
      if (FiniteXz(r.respawn)) {
        out += "<circle class=\"respawn\" cx=\"";
        AppendCoordinate(out, px(r.respawn.x));
        out += "\" cy=\"";
        AppendCoordinate(out, py(r.respawn.z));
        out += "\" r=\"";
        AppendCoordinate(out, symbol);
        out += "\"/>";
      }
    }
    if (const Label* l = label_of[i]) {
      out += "<text x=\"";
      AppendCoordinate(out, px(l->at.x));
      out += "\" y=\"";
      AppendCoordinate(out, py(l->at.z));
      out += "\" font-size=\"";
      AppendCoordinate(out, l->size * unit);
      out += "\">";
      AppendXmlText(out, name);
      out += "</text>";
    }
    out += "</g>\n";
    sink.MaybeFlush();
  }

  // The legend, in a band of its own under the map, drawn in pixels.
  if (legend_rows > 0) {
    out += "<svg id=\"legend\" x=\"0\" y=\"";
    AppendCoordinate(out, map_h);
    out += "\" width=\"";
    AppendCoordinate(out, view_w);
    out += "\" height=\"";
    AppendCoordinate(out, legend_pixels_h * unit);
    out += "\" viewBox=\"0 0 1000 ";
    AppendCoordinate(out, legend_pixels_h);
    out += "\"><rect x=\"0\" y=\"0\" width=\"1000\" height=\"";
    AppendCoordinate(out, legend_pixels_h);
    out += "\" style=\"fill:#fff;stroke:none\"/>";
    out += "<text x=\"8\" y=\"13\" font-size=\"12\" style=\"text-anchor:start\">Priority</text>";
    auto swatch = [&](double x, double y, const std::string& fill, const std::string& label) {
      out += "<rect x=\"";
      AppendCoordinate(out, x);
      out += "\" y=\"";
      AppendCoordinate(out, y);
      out += "\" width=\"14\" height=\"12\" style=\"fill:" + fill + ";fill-opacity:0.6\"/>";
      out += "<text x=\"";
      AppendCoordinate(out, x + 20);
      out += "\" y=\"";
      AppendCoordinate(out, y + 6);
      out += "\" font-size=\"12\" style=\"text-anchor:start\">" + label + "</text>";
    };
    const std::vector<int32_t>& levels = colours.levels();
    if (!colours.Ramp()) {
      for (size_t k = 0; k < levels.size(); ++k) {
        swatch(8, kLegendRow * (k + 1) + 2, colours.OfRank(k), std::to_string(levels[k]));
      }
    } else {
      // A ramp of steps from the lowest priority to the highest.
      const int steps = 40;
      for (int s = 0; s < steps; ++s) {
        const size_t rank = static_cast<size_t>(
            std::lround(static_cast<double>(s) * static_cast<double>(levels.size() - 1) / (steps - 1)));
        out += "<rect x=\"" + std::to_string(60 + s * 8) + "\" y=\"" + std::to_string(int(kLegendRow) + 2) +
               "\" width=\"8\" height=\"12\" style=\"fill:" + colours.OfRank(rank) +
               ";fill-opacity:0.6;stroke:none\"/>";
      }
      out += "<text x=\"8\" y=\"" + std::to_string(int(kLegendRow) + 8) +
             "\" font-size=\"12\" style=\"text-anchor:start\">" + std::to_string(levels.front()) + "</text>";
      out += "<text x=\"" + std::to_string(60 + steps * 8 + 6) + "\" y=\"" + std::to_string(int(kLegendRow) + 8) +
             "\" font-size=\"12\" style=\"text-anchor:start\">" + std::to_string(levels.back()) + "</text>";
    }
    out += "</svg>\n";
  }
  out += "</svg>\n";
}
