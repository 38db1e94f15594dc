#include "app/map_painter.h"

#include <QFontMetrics>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "app/map_furniture.h"
#include "region/outline_lod.h"

namespace {

// Margin of the clip box around the widget, in pixels: cut edges end there,
// out of sight.
constexpr double kClipMargin = 8;
// A region whose box is smaller than this many pixels both ways is one dot:
// an outline that small draws the same few pixels at many times the cost.
constexpr double kDotPixels = 3;
// Regions of one point drawn as rings per frame; the rest are dots.
constexpr size_t kRingsDrawn = 2000;
// Names tried and drawn per frame, largest regions first.
constexpr size_t kLabelTries = 400;
constexpr int kLabelsDrawn = 150;
// Regions in view up to which each is filled in its colour.
constexpr size_t kFilledRegions = 3000;
// Points of a cut ring up to which the painter draws it; above, the ring is
// drawn on the pixel grid by our own code, which needs no memory of its own.
constexpr size_t kPainterPoints = 4096;
// Regions whose outlines are measured to choose a frame's stride.
constexpr size_t kSampled = 2048;

// Tones of the coverage grid: the default outline, the dimmed one, then the
// legend's colours.
constexpr uint8_t kToneOutline = 1;
constexpr uint8_t kToneDimmed = 2;
constexpr uint8_t kToneLegend = 3;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The value must fit an int, or the cast
// is undefined, so far coordinates have to be clipped first.
int Round(double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); }

PixelFrame FrameOf(const MapView& view) { return MapFrame(view); }

}  // namespace

PixelFrame MapFrame(const MapView& view) {
  PixelFrame f;
  const MapPoint top_left = view.ToPlane(QPointF(0, 0));
  f.x0 = top_left.x;
  f.z0 = top_left.z;
  f.scale = view.scale();
  f.width = std::max(1, static_cast<int>(std::ceil(view.size().width())));
  f.height = std::max(1, static_cast<int>(std::ceil(view.size().height())));
  return f;
}

namespace {

// The widget box of region `i`.
QRectF WidgetBounds(const MapShapes& shapes, const MapView& view, int i) {
  const MapRect& b = shapes.Bounds(i);
  // The larger z goes to the top edge, since map z grows upwards and widget y downwards; swapping
  // them would give a negative height.
  return QRectF(view.ToWidget(b.x0, b.z1), view.ToWidget(b.x1, b.z0));
}

// Regions met by the view: all of them when the view holds the whole set.
void RegionsInView(const MapScene& scene, std::vector<int>* ids) {
  const MapShapes& shapes = *scene.shapes;
  const MapRect visible = scene.view.Visible();
  if (visible.Contains(shapes.extent())) {
    ids->reserve(static_cast<size_t>(shapes.size()));
    for (int i = 0; i < shapes.size(); ++i) {
      if (!shapes.Bounds(i).Empty()) ids->push_back(i);
    }
    return;
  }
  shapes.Query(visible, ids);
  // Many regions: in set order instead, so that their boxes and points are
  // read front to back rather than in the tree's order all over memory.
  if (ids->size() > static_cast<size_t>(shapes.size()) / 16) {
    std::vector<uint8_t> in(static_cast<size_t>(shapes.size()), 0);
    for (int i : *ids) in[static_cast<size_t>(i)] = 1;
    ids->clear();
    for (int i = 0; i < shapes.size(); ++i) {
      if (in[static_cast<size_t>(i)]) ids->push_back(i);
    }
  }
}

bool IsDot(const QRectF& box) { return box.width() < kDotPixels && box.height() < kDotPixels; }

// Pixels of the outline of region `i` on the grid, cut to it.
double OutlinePixels(const MapShapes& shapes, const PixelFrame& f, const LineCoverage& grid, int i) {
  const MapRect& box = shapes.Bounds(i);
  if (box.Width() * f.scale < kDotPixels && box.Height() * f.scale < kDotPixels) return 1;
  int n = 0;
  const MapPoint* v = shapes.Points(i, &n);
  const int segments = n >= 3 ? n : n - 1;
  double total = 0;
  for (int k = 0; k < segments; ++k) {
    const MapPoint& a = v[k];
    const MapPoint& b = v[(k + 1) % n];
    total += grid.PixelsOf(f.Px(a.x), f.Py(a.z), f.Px(b.x), f.Py(b.z));
  }
  return total;
}

// The stride that keeps the frame's pixels within the budget, from a sample
// of the regions.
int ChooseStride(const MapShapes& shapes, const PixelFrame& f, const LineCoverage& grid, const std::vector<int>& ids,
                 double budget) {
  if (ids.empty()) return 1;
  const size_t step = std::max<size_t>(1, ids.size() / kSampled);
  double sum = 0;
  size_t sampled = 0;
  for (size_t k = 0; k < ids.size(); k += step, ++sampled) sum += OutlinePixels(shapes, f, grid, ids[k]);
  const double estimate = sum * static_cast<double>(ids.size()) / static_cast<double>(sampled);
  const double stride = std::ceil(estimate / budget);
  return static_cast<int>(std::clamp(stride, 1.0, 4096.0));
}

// Counts the outline of region `i`, runs of points on one pixel merged.
void CountOutline(const MapShapes& shapes, const PixelFrame& f, int i, uint8_t tone, LineCoverage* grid) {
  int n = 0;
  const MapPoint* v = shapes.Points(i, &n);
  if (n == 0) return;
  double lx = f.Px(v[0].x), ly = f.Py(v[0].z);
  const double fx = lx, fy = ly;
  if (n == 1) {
    grid->AddDot(lx, ly, tone);
    return;
  }
  for (int k = 1; k < n; ++k) {
    const double x = f.Px(v[k].x), y = f.Py(v[k].z);
    // Steps under half a pixel wait until they add up to more.
    if (std::fabs(x - lx) < 0.5 && std::fabs(y - ly) < 0.5) continue;
    grid->AddSegment(lx, ly, x, y, tone);
    lx = x;
    ly = y;
  }
  if (n >= 3) {
    grid->AddSegment(lx, ly, fx, fy, tone);
  } else if (lx == fx && ly == fy) {
    grid->AddDot(lx, ly, tone);
  }
}

QColor ToneColour(uint8_t tone, const MapLegend* legend) {
  if (tone == kToneDimmed) return map_colors::Dimmed();
  if (tone >= kToneLegend && legend != nullptr && tone - kToneLegend < static_cast<int>(legend->entries.size())) {
    return legend->entries[static_cast<size_t>(tone - kToneLegend)].colour;
  }
  return map_colors::Outline();
}

uint8_t ToneOf(const MapScene& scene, int i) {
  if (scene.Dimmed(i)) return kToneDimmed;
  if (scene.legend != nullptr && static_cast<size_t>(i) < scene.legend->tones.size()) {
    const uint8_t t = scene.legend->tones[static_cast<size_t>(i)];
    if (t > 0) return static_cast<uint8_t>(kToneLegend + t - 1);
  }
  return kToneOutline;
}

// Levels of coverage: sixteenths of an edge through a pixel, up to 64 edges.
constexpr int kLevels = 1024;
constexpr int kLevelsPerEdge = 16;

// Each pixel's level, its count spread over its neighbours (a 3 x 3 box,
// `passes` times) for strided frames, whose counted pixels stand for those
// between them.
std::vector<uint16_t> Levels(const LineCoverage& grid, int passes) {
  const int w = grid.width(), h = grid.height();
  const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint16_t> a(cells), b(passes > 0 ? cells : 0);
  for (size_t k = 0; k < cells; ++k) {
    const uint32_t weight = grid.Weight(k);
    if (weight != 0) a[k] = static_cast<uint16_t>(std::min<uint32_t>(kLevels * 3, weight * kLevelsPerEdge));
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) {  // across
      const uint16_t* in = a.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
      uint16_t* out = b.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
      for (int x = 0; x < w; ++x) {
        const int l = x > 0 ? in[x - 1] : 0, r = x + 1 < w ? in[x + 1] : 0;
        out[x] = static_cast<uint16_t>((l + in[x] + r) / 3);
      }
    }
    for (int y = 0; y < h; ++y) {  // down
      const uint16_t* mid = b.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
      const uint16_t* up = y > 0 ? mid - w : nullptr;
      const uint16_t* down = y + 1 < h ? mid + w : nullptr;
      uint16_t* out = a.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint16_t>(((up ? up[x] : 0) + mid[x] + (down ? down[x] : 0)) / 3);
    }
  }
  return a;
}

// The coverage as a picture: a pixel one edge passes is the edge's colour,
// one many edges pass is darker; a pixel a strided frame only spread to is
// fainter.
QImage Shade(const LineCoverage& grid, const MapLegend* legend) {
  const int w = grid.width(), h = grid.height();
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const int passes = grid.stride() >= 16 ? 2 : grid.stride() > 1 ? 1 : 0;
  const std::vector<uint16_t> levels = Levels(grid, passes);
  // The premultiplied pixel per tone and level, made for the tones in use.
  static thread_local std::vector<QRgb> table;
  static thread_local std::vector<bool> made;
  table.assign(static_cast<size_t>(LineCoverage::kMaxTone + 1) * (kLevels + 1), 0);
  made.assign(LineCoverage::kMaxTone + 1, false);
  // How dense the frame is: the level nine in ten covered pixels stay under.
  // A frame dense all over is shaded by density relative to that, so that
  // its structure shows instead of one dark block.
  // Every third pixel tells the density well enough.
  std::vector<uint32_t> histogram(kLevels + 1, 0);
  uint32_t covered = 0;
  for (size_t k = 0; k < levels.size(); k += 3) {
    const uint16_t v = levels[k];
    if (v == 0) continue;
    ++histogram[std::min<int>(kLevels, v)];
    ++covered;
  }
  int high = 0;
  for (uint32_t seen = 0; high < kLevels && seen < covered - covered / 10; ++high) seen += histogram[static_cast<size_t>(high)];
  const double dense = static_cast<double>(high) / kLevelsPerEdge;
  const bool relative = dense > 3;
  const QColor dark(0x1E, 0x25, 0x30);
  auto make = [&](uint8_t tone) {
    const QColor c = ToneColour(tone, legend);
    QRgb* t = table.data() + static_cast<size_t>(tone) * (kLevels + 1);
    for (int level = 1; level <= kLevels; ++level) {
      const double d = static_cast<double>(level) / kLevelsPerEdge;
      double a = std::min(1.0, d);
      double k = d > 2 ? std::min(0.75, std::log2(d / 2) / 5) : 0;
      if (relative) {
        const double rel = std::min(1.0, std::log1p(d) / std::log1p(dense));
        a = std::min(a, 0.3 + 0.7 * rel);
        k = 0.6 * rel * rel;
      }
      const double r = c.red() + (dark.red() - c.red()) * k;
      const double g = c.green() + (dark.green() - c.green()) * k;
      const double b = c.blue() + (dark.blue() - c.blue()) * k;
      t[level] = qRgba(static_cast<int>(r * a), static_cast<int>(g * a), static_cast<int>(b * a),
                       static_cast<int>(255 * a));
    }
    made[tone] = true;
  };
  for (int y = 0; y < h; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const size_t base = static_cast<size_t>(y) * static_cast<size_t>(w);
    const uint16_t* lv = levels.data() + base;
    for (int x = 0; x < w; ++x) {
      // Most of a frame is empty: four empty pixels are passed at once.
      if ((x & 3) == 0 && x + 4 <= w) {
        uint64_t four;
        std::memcpy(&four, lv + x, sizeof(four));
        if (four == 0) {
          x += 3;
          continue;
        }
      }
      const int level = std::min<int>(kLevels, lv[x]);
      if (level == 0) continue;
      uint8_t tone = grid.Tone(base + static_cast<size_t>(x));
      if (tone == LineCoverage::kNoTone) tone = kToneOutline;
      if (!made[tone]) make(tone);
      row[x] = table[static_cast<size_t>(tone) * (kLevels + 1) + static_cast<size_t>(level)];
    }
  }
  return image;
}

// Region `i` cut to the view in widget pixels: a ring of 3 or more points,
// or pairs of points for a line.
//
// Kept per zoom level: the cut is made for the view grown by a screen on
// each side, and while the view stays inside that and the scale is the
// same, a frame only moves the kept points. The last two regions asked for
// (the shown one and the one under the cursor) are kept.
std::vector<PlanePoint> CutOutline(const MapShapes& shapes, const MapView& view, int i, bool* ring) {
  struct Kept {
    const MapPoint* points = nullptr;  // the region's, to know it again
    int count = 0;
    PixelFrame frame;  // the grown frame it was cut in
    bool ring = false;
    std::vector<PlanePoint> cut;
    uint64_t used = 0;
  };
  static thread_local Kept kept[2];
  static thread_local uint64_t clock = 0;
  int n = 0;
  const MapPoint* v = shapes.Points(i, &n);
  const PixelFrame f = FrameOf(view);
  Kept* hit = nullptr;
  for (Kept& k : kept) {
    if (k.points != v || k.count != n || v == nullptr || k.frame.scale != f.scale) continue;
    const double left = (f.x0 - k.frame.x0) * f.scale, top = (k.frame.z0 - f.z0) * f.scale;
    if (left >= 0 && top >= 0 && left + f.width <= k.frame.width && top + f.height <= k.frame.height) hit = &k;
  }
  if (hit == nullptr) {
    hit = kept[0].used <= kept[1].used ? &kept[0] : &kept[1];
    hit->points = v;
    hit->count = n;
    hit->frame = f;
    hit->frame.x0 = f.x0 - f.width / f.scale;
    hit->frame.z0 = f.z0 + f.height / f.scale;
    hit->frame.width = 3 * f.width;
    hit->frame.height = 3 * f.height;
    hit->ring = n >= 3 && shapes.Area(i) > 0;
    hit->cut.clear();
    PixelOutline(v, static_cast<size_t>(n), hit->ring, hit->frame, kClipMargin, &hit->cut);
    hit->cut.shrink_to_fit();
  }
  hit->used = ++clock;
  *ring = hit->ring;
  const double dx = (hit->frame.x0 - f.x0) * f.scale, dy = (f.z0 - hit->frame.z0) * f.scale;
  std::vector<PlanePoint> out(hit->cut);
  for (PlanePoint& p : out) {
    p.x += dx;
    p.z += dy;
  }
  return out;
}

QPolygonF ToPolygon(const std::vector<PlanePoint>& v) {
  QPolygonF poly;
  poly.reserve(static_cast<qsizetype>(v.size()));
  for (const PlanePoint& p : v) poly.append(QPointF(p.x, p.z));
  return poly;
}

// Fills a cut ring: by the painter while it is small, else on the grid.
void FillRing(QPainter& painter, const std::vector<PlanePoint>& ring, const MapView& view, const QColor& colour) {
  if (ring.size() < 3) return;
  if (ring.size() <= kPainterPoints) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(ToPolygon(ring), Qt::OddEvenFill);
    return;
  }
  const PixelFrame f = FrameOf(view);
  ParityFill fill;
  fill.Reset(f.width, f.height);
  fill.AddRing(ring.data(), ring.size());
  fill.Resolve();
  if (!fill.any()) return;
  QImage image(f.width, f.height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QRgb c = qPremultiply(colour.rgba());
  for (int y = 0; y < f.height; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uint8_t* in = fill.inside() + static_cast<size_t>(y) * static_cast<size_t>(f.width);
    for (int x = 0; x < f.width; ++x) {
      if (in[x]) row[x] = c;
    }
  }
  painter.drawImage(QPointF(0, 0), image);
}

// Strokes a cut outline: smooth by the painter while it is small; above,
// a hairline drawn twice, which the painter draws without a path.
void StrokeOutline(QPainter& painter, const std::vector<PlanePoint>& cut, bool ring, const QColor& colour,
                   double width) {
  if (cut.empty()) return;
  if (!ring) {
    std::vector<QLineF> lines;
    for (size_t k = 0; k + 1 < cut.size(); k += 2) {
      lines.emplace_back(cut[k].x, cut[k].z, cut[k + 1].x, cut[k + 1].z);
    }
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    return;
  }
  painter.setBrush(Qt::NoBrush);
  if (cut.size() <= kPainterPoints) {
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawPolygon(ToPolygon(cut));
    return;
  }
  // A ring too large for the painter's stroker: counted on the pixel grid
  // within the frame's budget, two pixels wide.
  const QRect on = painter.viewport();
  static thread_local LineCoverage grid;
  grid.Reset(on.width(), on.height());
  double pixels = 0;
  for (size_t k = 0; k < cut.size(); ++k) {
    const PlanePoint& a = cut[k];
    const PlanePoint& b = cut[(k + 1) % cut.size()];
    pixels += grid.PixelsOf(a.x, a.z, b.x, b.z);
  }
  grid.set_stride(static_cast<int>(std::clamp(std::ceil(pixels / kFramePixelBudget), 1.0, 4096.0)));
  for (size_t k = 0; k < cut.size(); ++k) {
    const PlanePoint& a = cut[k];
    const PlanePoint& b = cut[(k + 1) % cut.size()];
    grid.AddSegment(a.x, a.z, b.x, b.z, 1);
  }
  QImage image(grid.width(), grid.height(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QRgb solid = qPremultiply(colour.rgba());
  for (int y = 0; y < grid.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(grid.width());
    const size_t up = y > 0 ? at - static_cast<size_t>(grid.width()) : at;
    for (int x = 0; x < grid.width(); ++x) {
      const size_t k = static_cast<size_t>(x), l = x > 0 ? k - 1 : k;
      if (grid.Weight(at + k) || grid.Weight(up + k) || grid.Weight(at + l) || grid.Weight(up + l)) row[x] = solid;
    }
  }
  painter.drawImage(QPointF(0, 0), image);
}

// The edges of a zoomed view kept per zoom level: those that meet the view
// grown by a screen on each side, in that grown frame's pixels, runs under
// half a pixel merged and regions under three pixels as dots. While the
// scale stays and the view stays inside, a frame (a pan, a band a pan
// brings into sight) counts these instead of visiting every region the
// view's box meets, which for edges spanning the world is all of them.
// Kept only while it stays small; a view holding the whole set has nothing
// to gain from it.
struct KeptEdges {
  struct Edge {
    float ax, ay, bx, by;
    int32_t region;
    uint8_t kind;  // 0 an edge, 1 a dot, 2 the dot of a one-point region
  };
  static constexpr size_t kMaxEdges = 400000;

  uint64_t generation = 0;
  PixelFrame frame;  // the grown frame
  bool usable = false;
  double last_scale = 0;  // of the last frame: a scale is kept from its second frame on
  std::vector<Edge> edges;

  bool Holds(uint64_t g, const PixelFrame& f) const {
    if (g != generation || f.scale != frame.scale) return false;
    const double left = (f.x0 - frame.x0) * f.scale, top = (frame.z0 - f.z0) * f.scale;
    return left >= 0 && top >= 0 && left + f.width <= frame.width && top + f.height <= frame.height;
  }

  void Build(const MapShapes& shapes, const PixelFrame& f) {
    generation = shapes.generation();
    // Grown by a screen, and by at least 1024 pixels: a thin band a pan
    // brings into sight keeps room for the other band of the same frame.
    const int grow = std::max({f.width, f.height, 1024});
    frame = f;
    frame.x0 = f.x0 - grow / f.scale;
    frame.z0 = f.z0 + grow / f.scale;
    frame.width = f.width + 2 * grow;
    frame.height = f.height + 2 * grow;
    edges.clear();
    usable = false;
    MapRect box;
    box.Add(frame.x0, frame.z0);
    box.Add(frame.x0 + frame.width / f.scale, frame.z0 - frame.height / f.scale);
    std::vector<int> ids;
    shapes.Query(box, &ids);
    std::sort(ids.begin(), ids.end());
    const double w = frame.width, h = frame.height;
    for (int i : ids) {
      const MapRect& b = shapes.Bounds(i);
      int n = 0;
      const MapPoint* v = shapes.Points(i, &n);
      if (n == 0) continue;
      if (b.Width() * f.scale < kDotPixels && b.Height() * f.scale < kDotPixels) {
        const float x = static_cast<float>(frame.Px(b.x0 / 2 + b.x1 / 2));
        const float y = static_cast<float>(frame.Py(b.z0 / 2 + b.z1 / 2));
        edges.push_back(Edge{x, y, x, y, i, static_cast<uint8_t>(n == 1 ? 2 : 1)});
        continue;
      }
      double lx = frame.Px(v[0].x), ly = frame.Py(v[0].z);
      const double fx = lx, fy = ly;
      auto add = [&](double ax, double ay, double bx, double by) {
        PlanePoint a{ax, ay}, b{bx, by};
        if (CutToBox(0, 0, w, h, &a, &b)) {
          edges.push_back(Edge{static_cast<float>(a.x), static_cast<float>(a.z), static_cast<float>(b.x),
                               static_cast<float>(b.z), i, 0});
        }
      };
      for (int k = 1; k < n; ++k) {
        const double x = frame.Px(v[k].x), y = frame.Py(v[k].z);
        if (std::fabs(x - lx) < 0.5 && std::fabs(y - ly) < 0.5) continue;
        add(lx, ly, x, y);
        lx = x;
        ly = y;
      }
      if (n >= 3) add(lx, ly, fx, fy);
      if (edges.size() > kMaxEdges) {
        edges.clear();
        edges.shrink_to_fit();
        return;
      }
    }
    usable = true;
  }
};

void PaintLabels(QPainter& painter, const MapScene& scene, const std::vector<int>& candidates,
                 MapPaintStats* stats) {
  const MapShapes& shapes = *scene.shapes;
  const QFontMetrics fm(painter.font());
  const int text_height = fm.height();
  const QRectF widget(QPointF(0, 0), scene.view.size());
  struct Candidate {
    int region;
    QRectF box;
  };
  std::vector<Candidate> big;
  for (int i : candidates) {
    if (i == scene.shown || scene.Dimmed(i)) continue;  // drawn in the top layer, or not named
    const QRectF box = WidgetBounds(shapes, scene.view, i);
    // A region far larger than the view has no middle on it worth naming.
    if (box.width() > 4 * widget.width() && box.height() > 4 * widget.height()) continue;
    if (box.width() >= 24 && box.height() >= text_height + 2) big.push_back(Candidate{i, box});
  }
  // Largest first, so the names of big regions win over those inside them.
  const size_t tries = std::min(big.size(), kLabelTries);
  std::partial_sort(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(tries), big.end(),
                    [](const Candidate& a, const Candidate& b) {
                      return a.box.width() * a.box.height() > b.box.width() * b.box.height();
                    });
  // The shown region's name wins its place, and the controls keep theirs.
  std::vector<QRectF> taken;
  const QRectF shown = ShownLabelBox(painter, scene);
  if (!shown.isEmpty()) taken.push_back(shown);
  if (scene.top_band > 0) taken.emplace_back(0, 0, widget.width(), scene.top_band);
  const size_t reserved = taken.size();
  painter.setPen(map_colors::Label());
  for (size_t k = 0; k < tries && static_cast<int>(taken.size() - reserved) < kLabelsDrawn; ++k) {
    const Candidate& c = big[k];
    const QString& name = shapes.Name(c.region);
    if (name.isEmpty()) continue;
    const int w = fm.horizontalAdvance(name);
    if (w + 4 > c.box.width()) continue;
    // Centred in the part of the box that is on screen.
    const QRectF on = c.box.intersected(widget);
    if (on.width() < w + 4 || on.height() < text_height) continue;
    const QRectF text(on.center().x() - w / 2.0 - 2, on.center().y() - text_height / 2.0, w + 4,
                      text_height);
    bool overlaps = false;
    for (const QRectF& t : taken) {
      if (t.intersects(text)) {
        overlaps = true;
        break;
      }
    }
    if (overlaps) continue;
    taken.push_back(text);
    // Laid out once and kept: the same names come back frame after frame.
    static thread_local std::unordered_map<int, QStaticText> laid_out;
    static thread_local uint64_t laid_out_for = 0;
    static thread_local QFont laid_out_font;
    if (laid_out_for != shapes.generation() || laid_out.size() > 4096 || laid_out_font != painter.font()) {
      laid_out.clear();
      laid_out_for = shapes.generation();
      laid_out_font = painter.font();
    }
    auto it = laid_out.find(c.region);
    if (it == laid_out.end()) {
      it = laid_out.emplace(c.region, QStaticText(name)).first;
      it->second.setTextFormat(Qt::PlainText);
      it->second.prepare(QTransform(), painter.font());
    }
    painter.drawStaticText(QPointF(text.left() + 2, text.top()), it->second);
  }
  if (stats != nullptr) {
    stats->labels = static_cast<int>(taken.size() - reserved);
    stats->label_boxes.clear();
    if (!shown.isEmpty()) stats->label_boxes.push_back(shown);
    stats->label_boxes.insert(stats->label_boxes.end(), taken.begin() + static_cast<std::ptrdiff_t>(reserved), taken.end());
  }
}

}  // namespace

QRectF ShownLabelBox(const QPainter& painter, const MapScene& scene) {
  if (scene.shapes == nullptr || scene.shown < 0 || scene.shown >= scene.shapes->size()) return QRectF();
  const QString& name = scene.shapes->Name(scene.shown);
  if (name.isEmpty() || scene.shapes->Bounds(scene.shown).Empty()) return QRectF();
  const QRectF box = WidgetBounds(*scene.shapes, scene.view, scene.shown)
                         .intersected(QRectF(QPointF(0, scene.top_band), scene.view.size()));
  QFont bold = painter.font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  const int w = fm.horizontalAdvance(name);
  if (box.width() < w + 4 || box.height() < fm.height() * 2) return QRectF();
  return QRectF(box.center().x() - w / 2.0 - 2, box.top() + 4, w + 4, fm.height());
}

void PaintMapBase(QPainter& painter, const MapScene& scene) {
  const QRectF all(QPointF(0, 0), scene.view.size());
  painter.fillRect(all, map_colors::Background());
  if (scene.grid) PaintGrid(painter, scene.view);
  if (scene.shapes == nullptr || scene.shown < 0 || scene.shown >= scene.shapes->size()) return;
  if (scene.shapes->Area(scene.shown) <= 0) return;
  bool ring = false;
  const std::vector<PlanePoint> cut = CutOutline(*scene.shapes, scene.view, scene.shown, &ring);
  if (!ring) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  FillRing(painter, cut, scene.view, map_colors::ShownFill());
  painter.restore();
}

void PaintMapOutlines(QPainter& painter, const MapScene& scene, MapPaintStats* stats) {
  if (scene.shapes == nullptr) return;
  const MapShapes& shapes = *scene.shapes;
  const PixelFrame frame = FrameOf(scene.view);
  // A zoomed view takes its edges from those kept for its zoom level.
  static thread_local KeptEdges kept;
  const bool zoomed = !scene.view.Visible().Contains(shapes.extent());
  // A wheel notch draws directly; the frames after it at its scale (a pan,
  // a band a pan brings into sight) keep the edges.
  if (zoomed && !kept.Holds(shapes.generation(), frame) && kept.last_scale == frame.scale) kept.Build(shapes, frame);
  kept.last_scale = frame.scale;
  const bool from_kept = zoomed && kept.usable && kept.Holds(shapes.generation(), frame);
  std::vector<int> ids;
  const bool fills = scene.legend != nullptr && !scene.legend->empty();
  if (!from_kept || scene.labels || fills) RegionsInView(scene, &ids);
  painter.save();
  // Few regions in view and a legend: each is filled lightly in its colour.
  int filled = 0;
  if (fills && ids.size() <= kFilledRegions) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i : ids) {
      if (i == scene.shown || scene.Dimmed(i) || shapes.Area(i) <= 0) continue;
      const uint8_t tone = ToneOf(scene, i);
      if (tone < kToneLegend || IsDot(WidgetBounds(shapes, scene.view, i))) continue;
      bool ring = false;
      const std::vector<PlanePoint> cut = CutOutline(shapes, scene.view, i, &ring);
      QColor c = ToneColour(tone, scene.legend);
      c.setAlpha(48);
      FillRing(painter, cut, scene.view, c);
      ++filled;
    }
  }
  // Kept edges in this frame's pixels: moved by where the kept frame lies.
  const double kept_dx = (kept.frame.x0 - frame.x0) * frame.scale;
  const double kept_dy = (frame.z0 - kept.frame.z0) * frame.scale;
  // The stride that keeps the frame within its budget.
  static thread_local LineCoverage grid;
  auto choose = [&](const PixelFrame& f, double to, double budget) {
    if (!from_kept) return ChooseStride(shapes, f, grid, ids, budget);
    const size_t n = kept.edges.size();
    if (n == 0) return 1;
    const size_t step = std::max<size_t>(1, n / (4 * kSampled));
    double sum = 0;
    size_t sampled = 0;
    for (size_t k = 0; k < n; k += step, ++sampled) {
      const KeptEdges::Edge& e = kept.edges[k];
      sum += e.kind != 0 ? 1
                         : grid.PixelsOf((e.ax + kept_dx) * to, (e.ay + kept_dy) * to, (e.bx + kept_dx) * to,
                                         (e.by + kept_dy) * to);
    }
    const double estimate = sum * static_cast<double>(n) / static_cast<double>(sampled);
    return static_cast<int>(std::clamp(std::ceil(estimate / budget), 1.0, 4096.0));
  };
  // A dense frame (edges on more than half the budget's pixels) is counted
  // on a grid of half the resolution, which stays in the processor's cache;
  // its picture is coverage, smoothed, anyway.
  PixelFrame counted = frame;
  grid.Reset(frame.width, frame.height);
  int stride = choose(frame, 1, kFramePixelBudget / 2.0);
  if (stride >= 2) {
    counted.scale = frame.scale / 2;
    counted.width = (frame.width + 1) / 2;
    counted.height = (frame.height + 1) / 2;
    grid.Reset(counted.width, counted.height);
    stride = choose(counted, 0.5, kFramePixelBudget);
  }
  const double to_grid = counted.scale / frame.scale;
  grid.set_stride(stride);
  const bool filtered = scene.matches != nullptr && !scene.matches->empty();
  std::vector<QPoint> rings;
  int dotted = 0;
  // Dimmed regions first: a pixel takes the tone of the last edge through it.
  for (int pass = filtered ? 0 : 1; pass < 2; ++pass) {
    if (from_kept) {
      for (const KeptEdges::Edge& e : kept.edges) {
        if (e.region == scene.shown) continue;  // drawn strongly on top
        const uint8_t tone = ToneOf(scene, e.region);
        if (filtered && (tone == kToneDimmed) != (pass == 0)) continue;
        const double ax = e.ax + kept_dx, ay = e.ay + kept_dy;
        if (e.kind == 0) {
          grid.AddSegment(ax * to_grid, ay * to_grid, (e.bx + kept_dx) * to_grid, (e.by + kept_dy) * to_grid, tone);
          continue;
        }
        if (!(ax >= -kClipMargin && ay >= -kClipMargin && ax < frame.width + kClipMargin &&
              ay < frame.height + kClipMargin)) {
          continue;
        }
        if (e.kind == 2 && rings.size() < kRingsDrawn && tone != kToneDimmed) {
          rings.emplace_back(Round(ax), Round(ay));
        } else {
          grid.AddDot(ax * to_grid, ay * to_grid, tone);
        }
        ++dotted;
      }
      continue;
    }
    for (int i : ids) {
      const uint8_t tone = ToneOf(scene, i);
      if (filtered && (tone == kToneDimmed) != (pass == 0)) continue;
      if (i == scene.shown) continue;  // drawn strongly on top
      const QRectF box = WidgetBounds(shapes, scene.view, i);
      if (IsDot(box)) {
        // Too small to show a shape: one dot where it is; a region of one
        // point gets a small ring while there are few, or it would be lost.
        const QPointF at = box.center();
        int n = 0;
        shapes.Points(i, &n);
        if (n == 1 && rings.size() < kRingsDrawn && tone != kToneDimmed) {
          rings.emplace_back(Round(at.x()), Round(at.y()));
        } else {
          grid.AddDot(at.x() * to_grid, at.y() * to_grid, tone);
        }
        ++dotted;
        continue;
      }
      CountOutline(shapes, counted, i, tone, &grid);
    }
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, to_grid < 1);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(counted.width / to_grid, counted.height / to_grid)),
                    Shade(grid, scene.legend));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(map_colors::Outline(), 0));
  painter.setBrush(Qt::NoBrush);
  for (const QPoint& p : rings) painter.drawEllipse(p, 3, 3);
  if (stats != nullptr) {
    stats->regions = static_cast<int>(ids.size());
    stats->dots = dotted;
    stats->labels = 0;
    stats->stride = grid.stride();
    stats->steps = grid.steps();
    stats->filled = filled;
  }
  // Names over coverage would only add to the noise: a dense frame has none.
  if (scene.labels && grid.stride() == 1) PaintLabels(painter, scene, ids, stats);
  painter.restore();
}

void PaintMapTop(QPainter& painter, const MapScene& scene) {
  if (scene.shapes == nullptr) return;
  const MapShapes& shapes = *scene.shapes;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  auto outline = [&](int i, const QColor& color, double width) {
    int n = 0;
    shapes.Points(i, &n);
    if (n == 0) return;
    const QRectF box = WidgetBounds(shapes, scene.view, i);
    if (IsDot(box)) {
      // A point, or a region too small to see: a ring marks it.
      painter.setPen(QPen(color, width));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(box.center(), 5, 5);
      return;
    }
    bool ring = false;
    const std::vector<PlanePoint> cut = CutOutline(shapes, scene.view, i, &ring);
    StrokeOutline(painter, cut, ring, color, width);
  };
  if (scene.hovered >= 0 && scene.hovered < shapes.size() && scene.hovered != scene.shown) {
    outline(scene.hovered, map_colors::Hovered(), 1.5);
  }
  if (scene.shown >= 0 && scene.shown < shapes.size()) {
    outline(scene.shown, map_colors::ShownOutline(), 2.5);
    if (scene.symbols != nullptr) {
      const QRectF widget(QPointF(-10, -10), scene.view.size() + QSizeF(20, 20));
      painter.setBrush(Qt::NoBrush);
      for (const MapSymbols::Mark& m : scene.symbols->marks) {
        const QPointF p = scene.view.ToWidget(m.pos.x, m.pos.z);
        if (!widget.contains(p)) continue;
        painter.setPen(QPen(map_colors::Mark(), 1.5));
        painter.setBrush(map_colors::Mark().lighter(170));
        const QPointF d[4] = {p + QPointF(0, -5), p + QPointF(5, 0), p + QPointF(0, 5),
                              p + QPointF(-5, 0)};
        painter.drawPolygon(d, 4);
      }
      if (scene.symbols->has_respawn) {
        const QPointF p = scene.view.ToWidget(scene.symbols->respawn.x, scene.symbols->respawn.z);
        if (widget.contains(p)) {
          painter.setPen(QPen(map_colors::Respawn(), 2));
          painter.setBrush(Qt::white);
          painter.drawEllipse(p, 5, 5);
          painter.drawLine(p + QPointF(-8, 0), p + QPointF(8, 0));
          painter.drawLine(p + QPointF(0, -8), p + QPointF(0, 8));
        }
      }
    }
    // The shown region's name, bold, when it fits.
    const QRectF at = ShownLabelBox(painter, scene);
    if (!at.isEmpty()) {
      QFont bold = painter.font();
      bold.setBold(true);
      painter.setFont(bold);
      painter.setPen(map_colors::ShownOutline().darker(130));
      painter.drawText(at, Qt::AlignCenter, shapes.Name(scene.shown));
      bold.setBold(false);
      painter.setFont(bold);
    }
  }
  if (scene.furniture) {
    PaintScaleBar(painter, scene.view, QPointF(6, scene.view.size().height() - 6));
    if (scene.legend != nullptr) {
      PaintLegend(painter, *scene.legend, QPointF(scene.view.size().width() - 6, scene.top_band + 6));
    }
  }
  painter.restore();
}

void PaintMap(QPainter& painter, const MapScene& scene, MapPaintStats* stats) {
  PaintMapBase(painter, scene);
  PaintMapOutlines(painter, scene, stats);
  PaintMapTop(painter, scene);
}
