#include "app/map_painter.h"

#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace {

// Widget coordinates beyond this many pixels are clipped before drawing.
constexpr double kSafe = 1 << 15;
// Margin of the clip rectangle around the widget, in pixels.
constexpr double kClipMargin = 8;
// A region whose box is smaller than this many pixels both ways is one dot:
// an outline that small draws the same few pixels at many times the cost.
constexpr double kDotPixels = 3;
// Regions of one point drawn as rings per frame; the rest are dots.
constexpr size_t kRingsDrawn = 2000;
// Lines handed to the painter at once.
constexpr size_t kBatch = 8192;
// Names tried and drawn per frame, largest regions first.
constexpr size_t kLabelTries = 800;
constexpr int kLabelsDrawn = 300;

int Round(double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); }

struct ClipBox {
  double x0, y0, x1, y1;
};

ClipBox ClipFor(const MapView& view) {
  return ClipBox{-kClipMargin, -kClipMargin, view.size().width() + kClipMargin,
                 view.size().height() + kClipMargin};
}

// Liang-Barsky: cuts segment a-b to the box; false when nothing is left.
bool ClipSegment(const ClipBox& c, QPointF* a, QPointF* b) {
  double t0 = 0, t1 = 1;
  const double dx = b->x() - a->x(), dy = b->y() - a->y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a->x() - c.x0, c.x1 - a->x(), a->y() - c.y0, c.y1 - a->y()};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const QPointF from = *a;
  *a = QPointF(from.x() + t0 * dx, from.y() + t0 * dy);
  *b = QPointF(from.x() + t1 * dx, from.y() + t1 * dy);
  return std::isfinite(a->x()) && std::isfinite(a->y()) && std::isfinite(b->x()) &&
         std::isfinite(b->y());
}

// Sutherland-Hodgman against one edge of the box.
template <typename Inside, typename Cross>
void ClipEdge(const QPolygonF& in, QPolygonF* out, Inside inside, Cross cross) {
  out->clear();
  const qsizetype n = in.size();
  for (qsizetype k = 0; k < n; ++k) {
    const QPointF& cur = in[k];
    const QPointF& prev = in[(k + n - 1) % n];
    const bool ci = inside(cur), pi = inside(prev);
    if (ci) {
      if (!pi) out->append(cross(prev, cur));
      out->append(cur);
    } else if (pi) {
      out->append(cross(prev, cur));
    }
  }
}

QPolygonF ClipPolygon(const QPolygonF& poly, const ClipBox& c) {
  QPolygonF a = poly, b;
  auto at_x = [](double x) {
    return [x](const QPointF& p, const QPointF& q) {
      const double t = (x - p.x()) / (q.x() - p.x());
      return QPointF(x, p.y() + t * (q.y() - p.y()));
    };
  };
  auto at_y = [](double y) {
    return [y](const QPointF& p, const QPointF& q) {
      const double t = (y - p.y()) / (q.y() - p.y());
      return QPointF(p.x() + t * (q.x() - p.x()), y);
    };
  };
  ClipEdge(a, &b, [&](const QPointF& p) { return p.x() >= c.x0; }, at_x(c.x0));
  ClipEdge(b, &a, [&](const QPointF& p) { return p.x() <= c.x1; }, at_x(c.x1));
  ClipEdge(a, &b, [&](const QPointF& p) { return p.y() >= c.y0; }, at_y(c.y0));
  ClipEdge(b, &a, [&](const QPointF& p) { return p.y() <= c.y1; }, at_y(c.y1));
  return a;
}

// The widget box of region `i`.
QRectF WidgetBounds(const MapShapes& shapes, const MapView& view, int i) {
  const MapRect& b = shapes.Bounds(i);
  return QRectF(view.ToWidget(b.x0, b.z1), view.ToWidget(b.x1, b.z0));
}

bool Far(const QRectF& r) {
  return !(r.left() > -kSafe && r.top() > -kSafe && r.right() < kSafe && r.bottom() < kSafe);
}

// Outline segments of region `i`, in widget pixels, into `lines`: runs of
// points on one pixel become one, and far coordinates are clipped.
void AddOutline(const MapShapes& shapes, const MapView& view, int i, bool far,
                std::vector<QLine>* lines, std::vector<QPoint>* dots) {
  int n = 0;
  const MapPoint* v = shapes.Points(i, &n);
  if (n == 0) return;
  if (far) {
    const ClipBox clip = ClipFor(view);
    const int segments = n >= 3 ? n : n - 1;
    for (int k = 0; k < segments; ++k) {
      QPointF a = view.ToWidget(v[k].x, v[k].z);
      QPointF b = view.ToWidget(v[(k + 1) % n].x, v[(k + 1) % n].z);
      if (ClipSegment(clip, &a, &b)) {
        lines->emplace_back(Round(a.x()), Round(a.y()), Round(b.x()), Round(b.y()));
      }
    }
    return;
  }
  const QPointF f = view.ToWidget(v[0].x, v[0].z);
  const QPoint first(Round(f.x()), Round(f.y()));
  QPoint last = first;
  int distinct = 1;
  for (int k = 1; k < n; ++k) {
    const QPointF q = view.ToWidget(v[k].x, v[k].z);
    const QPoint p(Round(q.x()), Round(q.y()));
    if (p == last) continue;
    lines->emplace_back(last, p);
    last = p;
    ++distinct;
  }
  if (distinct == 1) {
    dots->push_back(first);
  } else if (n >= 3 && last != first) {
    lines->emplace_back(last, first);
  }
}

void Flush(QPainter& painter, std::vector<QLine>* lines) {
  if (lines->empty()) return;
  painter.drawLines(lines->data(), static_cast<int>(lines->size()));
  lines->clear();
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
}

void PaintLabels(QPainter& painter, const MapScene& scene, const std::vector<int>& candidates,
                 MapPaintStats* stats) {
  const MapShapes& shapes = *scene.shapes;
  const QFontMetrics fm(painter.font());
  const int text_height = fm.height();
  struct Candidate {
    int region;
    QRectF box;
  };
  std::vector<Candidate> big;
  for (int i : candidates) {
    if (i == scene.shown || scene.Dimmed(i)) continue;  // drawn in the top layer, or not named
    const QRectF box = WidgetBounds(shapes, scene.view, i);
    if (box.width() >= 24 && box.height() >= text_height + 2) big.push_back(Candidate{i, box});
  }
  // Largest first, so the names of big regions win over those inside them.
  const size_t tries = std::min(big.size(), kLabelTries);
  std::partial_sort(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(tries), big.end(),
                    [](const Candidate& a, const Candidate& b) {
                      return a.box.width() * a.box.height() > b.box.width() * b.box.height();
                    });
  const QRectF widget(QPointF(0, 0), scene.view.size());
  std::vector<QRectF> taken;
  painter.setPen(map_colors::Label());
  for (size_t k = 0; k < tries && static_cast<int>(taken.size()) < kLabelsDrawn; ++k) {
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
    painter.drawText(text, Qt::AlignCenter, name);
  }
  if (stats != nullptr) stats->labels = static_cast<int>(taken.size());
}

// The widget polygon of region `i`, runs on one pixel merged, clipped when far.
QPolygonF WidgetPolygon(const MapShapes& shapes, const MapView& view, int i) {
  int n = 0;
  const MapPoint* v = shapes.Points(i, &n);
  QPolygonF poly;
  poly.reserve(std::min(n, 1 << 16));
  QPoint last(INT32_MIN, INT32_MIN);
  const bool far = Far(WidgetBounds(shapes, view, i));
  for (int k = 0; k < n; ++k) {
    const QPointF q = view.ToWidget(v[k].x, v[k].z);
    if (far) {
      poly.append(q);
      continue;
    }
    const QPoint p(Round(q.x() * 4), Round(q.y() * 4));  // quarter pixels
    if (p == last) continue;
    last = p;
    poly.append(QPointF(p.x() / 4.0, p.y() / 4.0));
  }
  if (far) poly = ClipPolygon(poly, ClipFor(view));
  return poly;
}

}  // namespace

void PaintMapBase(QPainter& painter, const MapScene& scene) {
  const QRectF all(QPointF(0, 0), scene.view.size());
  painter.fillRect(all, map_colors::Background());
  if (scene.shapes == nullptr || scene.shown < 0 || scene.shown >= scene.shapes->size()) return;
  if (scene.shapes->Area(scene.shown) <= 0) return;
  const QPolygonF poly = WidgetPolygon(*scene.shapes, scene.view, scene.shown);
  if (poly.size() < 3) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(map_colors::ShownFill());
  painter.drawPolygon(poly, Qt::OddEvenFill);
  painter.restore();
}

void PaintMapOutlines(QPainter& painter, const MapScene& scene, MapPaintStats* stats) {
  if (scene.shapes == nullptr) return;
  const MapShapes& shapes = *scene.shapes;
  std::vector<int> ids;
  RegionsInView(scene, &ids);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(map_colors::Outline(), 0));
  std::vector<QLine> lines, dimmed;
  lines.reserve(kBatch + 1024);
  std::vector<QPoint> dots;
  std::vector<QPoint> rings;
  int dotted = 0;
  for (int i : ids) {
    const QRectF box = WidgetBounds(shapes, scene.view, i);
    if (box.width() < kDotPixels && box.height() < kDotPixels) {
      // Too small to show a shape: one dot where it is; a region of one
      // point gets a small ring while there are few, or it would be lost.
      const QPoint at(Round(box.center().x()), Round(box.center().y()));
      int n = 0;
      shapes.Points(i, &n);
      if (n == 1 && rings.size() < kRingsDrawn) {
        rings.push_back(at);
      } else {
        dots.push_back(at);
      }
      ++dotted;
      continue;
    }
    AddOutline(shapes, scene.view, i, Far(box), scene.Dimmed(i) ? &dimmed : &lines, &dots);
    if (lines.size() >= kBatch) Flush(painter, &lines);
    if (dimmed.size() >= kBatch) {
      painter.setPen(QPen(map_colors::Dimmed(), 0));
      Flush(painter, &dimmed);
      painter.setPen(QPen(map_colors::Outline(), 0));
    }
  }
  Flush(painter, &lines);
  painter.setPen(QPen(map_colors::Dimmed(), 0));
  Flush(painter, &dimmed);
  painter.setPen(QPen(map_colors::Outline(), 0));
  if (!dots.empty()) painter.drawPoints(dots.data(), static_cast<int>(dots.size()));
  for (const QPoint& p : rings) painter.drawEllipse(p, 3, 3);
  if (stats != nullptr) {
    stats->regions = static_cast<int>(ids.size());
    stats->dots = dotted;
    stats->labels = 0;
  }
  if (scene.labels) PaintLabels(painter, scene, ids, stats);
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
    QPen pen(color, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF box = WidgetBounds(shapes, scene.view, i);
    if (box.width() < 3 && box.height() < 3) {
      // A point, or a region too small to see: a ring marks it.
      painter.drawEllipse(box.center(), 5, 5);
      return;
    }
    const QPolygonF poly = WidgetPolygon(shapes, scene.view, i);
    if (n >= 3 && !Far(box)) {
      painter.drawPolygon(poly);
    } else {
      painter.drawPolyline(poly);
      if (n >= 3 && poly.size() >= 2) painter.drawLine(poly.last(), poly.first());
    }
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
    const QString& name = shapes.Name(scene.shown);
    const QRectF box = WidgetBounds(shapes, scene.view, scene.shown)
                           .intersected(QRectF(QPointF(0, 0), scene.view.size()));
    QFont bold = painter.font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int w = fm.horizontalAdvance(name);
    if (!name.isEmpty() && box.width() >= w + 4 && box.height() >= fm.height() * 2) {
      painter.setFont(bold);
      painter.setPen(map_colors::ShownOutline().darker(130));
      painter.drawText(QRectF(box.center().x() - w / 2.0 - 2, box.top() + 4, w + 4, fm.height()),
                       Qt::AlignCenter, name);
    }
  }
  painter.restore();
}

void PaintMap(QPainter& painter, const MapScene& scene, MapPaintStats* stats) {
  PaintMapBase(painter, scene);
  PaintMapOutlines(painter, scene, stats);
  PaintMapTop(painter, scene);
}
