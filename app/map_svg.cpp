/*
 * Turns a scene into SVG text in widget pixels, written in paint order so that later elements
 * cover earlier ones: background, grid, the shown region's fill, the outlines, the shown region's
 * own outline, marks and name, then scale bar and legend. Cut brings a region into the pixel frame
 * and PathOf makes path data of the result. The outlines are gathered before any is written,
 * because their number and points decide between paths and one embedded image.
 */
#include "app/map_svg.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <cmath>
#include <vector>

#include "app/map_furniture.h"
#include "region/outline_lod.h"

namespace {

// Regions in view up to which the outlines are written as paths.
constexpr size_t kPathRegions = 20000;
// Points of all paths together up to which they are written as such.
constexpr size_t kPathPoints = 400000;
constexpr double kMargin = 8;

// Two decimals at most, trailing zeros dropped ("12.5", "3").
QString Num(double v) {
  // Two decimals are written first, so stripping zeros stops at the point: 100 becomes "100.00",
  // then "100.", then "100".
  QString s = QString::number(v, 'f', 2);
  while (s.endsWith(QLatin1Char('0'))) s.chop(1);
  if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  // A small negative value rounds to a signed zero: -0.001 gives "-0.00", which is stripped to
  // "-0".
  return s == QStringLiteral("-0") ? QStringLiteral("0") : s;
}

QString Colour(const QColor& c) { return c.name(QColor::HexRgb); }

// Double quotes are replaced as well as angle brackets and ampersands, since the font family goes
// into a quoted attribute.
QString Escaped(const QString& text) {
  QString out = text.toHtmlEscaped();
  return out;
}

// "M x y L x y ... Z" of a cut ring, or "M a L b" per pair of a line.
QString PathOf(const std::vector<PlanePoint>& cut, bool ring) {
  QString d;
  // Pairs after the first need no letter, as SVG reads them as further line ends: "M0 0 10 0 10
  // 10Z" is a closed triangle.
  if (ring) {
    for (size_t k = 0; k < cut.size(); ++k) {
      d += (k == 0 ? QStringLiteral("M") : QStringLiteral(" ")) + Num(cut[k].x) + QLatin1Char(' ') + Num(cut[k].z);
    }
    if (!d.isEmpty()) d += QStringLiteral("Z");
    return d;
  }
  // Each two points are a segment of their own, so four points give two strokes with a gap between
  // them. A last point without a partner is dropped.
  for (size_t k = 0; k + 1 < cut.size(); k += 2) {
    d += QStringLiteral("M") + Num(cut[k].x) + QLatin1Char(' ') + Num(cut[k].z) + QStringLiteral("L") +
         Num(cut[k + 1].x) + QLatin1Char(' ') + Num(cut[k + 1].z);
  }
  return d;
}

// Sets `ring` only for three or more points with a positive area. The caller must hand that same
// flag to PathOf, since it decides how the points are read.
std::vector<PlanePoint> Cut(const MapShapes& shapes, const PixelFrame& f, int i, bool* ring) {
  int n = 0;
  const MapPoint* v = shapes.Points(i, &n);
  *ring = n >= 3 && shapes.Area(i) > 0;
  std::vector<PlanePoint> out;
  PixelOutline(v, static_cast<size_t>(n), *ring, f, kMargin, &out);
  return out;
}

}  // namespace

bool WriteMapSvg(const MapScene& scene, const QFont& font, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&file);
  // Must agree with the encoding named in the XML declaration below.
  out.setEncoding(QStringConverter::Utf8);
  const double w = scene.view.size().width(), h = scene.view.size().height();
  const PixelFrame f = MapFrame(scene.view);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(w) << "\" height=\"" << Num(h)
      << "\" viewBox=\"0 0 " << Num(w) << ' ' << Num(h) << "\" font-family=\"" << Escaped(font.family())
      << ", sans-serif\" font-size=\"" << Num(QFontMetrics(font).ascent()) << "\">\n";
  out << "<rect width=\"100%\" height=\"100%\" fill=\"" << Colour(map_colors::Background()) << "\"/>\n";
  if (scene.grid) {
    const double step = GridStep(scene.view, 80);
    const MapRect v = scene.view.Visible();
    // Leaves the grid out when either axis would need more than about 200 lines. A NaN fails these
    // comparisons too, and the test of step keeps the loops below from standing still.
    if (step > 0 && (v.x1 - v.x0) / step < 200 && (v.z1 - v.z0) / step < 200) {
      out << "<g stroke=\"#e4e7eb\">\n";
      // Counts whole multiples of the step instead of adding it up, so rounding does not build up.
      // With x0 = 130 and step = 100, k starts at 2 and the first line is at 200.
      for (double k = std::ceil(v.x0 / step); k * step <= v.x1; ++k) {
        const double x = scene.view.ToWidget(k * step, 0).x();
        out << "<line x1=\"" << Num(x) << "\" y1=\"0\" x2=\"" << Num(x) << "\" y2=\"" << Num(h) << "\"/>\n";
      }
      for (double k = std::ceil(v.z0 / step); k * step <= v.z1; ++k) {
        const double y = scene.view.ToWidget(0, k * step).y();
        out << "<line x1=\"0\" y1=\"" << Num(y) << "\" x2=\"" << Num(w) << "\" y2=\"" << Num(y) << "\"/>\n";
      }
      out << "</g>\n";
    }
  }
  if (scene.shapes != nullptr) {
    const MapShapes& shapes = *scene.shapes;
    // The shown region's fill first, under every outline.
    if (scene.shown >= 0 && scene.shown < shapes.size()) {
      bool ring = false;
      const std::vector<PlanePoint> cut = Cut(shapes, f, scene.shown, &ring);
      if (ring && !cut.empty()) {
        out << "<path fill=\"" << Colour(map_colors::ShownFill()) << "\" fill-rule=\"evenodd\" d=\""
            << PathOf(cut, true) << "\"/>\n";
      }
    }
    std::vector<int> ids;
    shapes.Query(scene.view.Visible(), &ids);
    std::vector<std::pair<int, std::vector<PlanePoint>>> paths;
    std::vector<bool> rings;
    size_t points = 0;
    // With too many regions the loop below does not run at all, so none is cut in vain.
    bool dense = ids.size() > kPathRegions;
    for (size_t k = 0; k < ids.size() && !dense; ++k) {
      const int i = ids[k];
      // The shown region gets its thicker outline later, above the others.
      if (i == scene.shown) continue;
      bool ring = false;
      std::vector<PlanePoint> cut = Cut(shapes, f, i, &ring);
      points += cut.size();
      // Stops the gathering early: 399990 points and a region of 20 more pass the limit. The paths
      // are then incomplete, but the image branch does not read them.
      dense = points > kPathPoints;
      // Goes in step with paths, not with ids, as the shown region is skipped in both.
      rings.push_back(ring);
      paths.emplace_back(i, std::move(cut));
    }
    if (dense) {
      // The coverage the window draws, as a picture.
      QImage layer(f.width, f.height, QImage::Format_ARGB32_Premultiplied);
      // A new QImage holds undefined pixels; transparent ones let the background, grid and fill
      // already written show through.
      layer.fill(Qt::transparent);
      QPainter p(&layer);
      p.setFont(font);
      MapScene outlines = scene;
      outlines.labels = false;
      PaintMapOutlines(p, outlines, nullptr);
      // The painter has to let go of the image before it is saved.
      p.end();
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      layer.save(&buffer, "PNG");
      out << "<image width=\"" << f.width << "\" height=\"" << f.height << "\" href=\"data:image/png;base64,"
          << png.toBase64() << "\"/>\n";
    } else {
      out << "<g fill=\"none\" stroke-width=\"1\" stroke-linejoin=\"round\">\n";
      for (size_t k = 0; k < paths.size(); ++k) {
        const int i = paths[k].first;
        // A region can be found by the query and still have nothing left after the cut.
        if (paths[k].second.empty()) continue;
        QColor stroke = map_colors::Outline();
        QString fill;
        // Dimming goes before the legend, so a dimmed region gets neither its tone's colour nor a
        // fill.
        if (scene.Dimmed(i)) {
          stroke = map_colors::Dimmed();
        } else if (scene.legend != nullptr && static_cast<size_t>(i) < scene.legend->tones.size() &&
                   scene.legend->tones[static_cast<size_t>(i)] > 0) {
          // Tones count from 1, with 0 for none: tone 3 takes entries[2].
          stroke = scene.legend->entries[scene.legend->tones[static_cast<size_t>(i)] - 1].colour;
          // Overrides the group's fill of none, for closed rings only.
          if (rings[k]) fill = QStringLiteral(" fill=\"") + Colour(stroke) + QStringLiteral("\" fill-opacity=\"0.19\"");
        }
        out << "<path stroke=\"" << Colour(stroke) << '"' << fill << " d=\"" << PathOf(paths[k].second, rings[k])
            << "\"><title>" << Escaped(shapes.Name(i)) << "</title></path>\n";
      }
      out << "</g>\n";
    }
    if (scene.shown >= 0 && scene.shown < shapes.size()) {
      bool ring = false;
      const std::vector<PlanePoint> cut = Cut(shapes, f, scene.shown, &ring);
      // Unlike the fill, the outline is also written for a region that is only a line.
      if (!cut.empty()) {
        out << "<path fill=\"none\" stroke=\"" << Colour(map_colors::ShownOutline())
            << "\" stroke-width=\"2.5\" stroke-linejoin=\"round\" d=\"" << PathOf(cut, ring) << "\"/>\n";
      }
      if (scene.symbols != nullptr) {
        for (const MapSymbols::Mark& m : scene.symbols->marks) {
          const QPointF p = scene.view.ToWidget(m.pos.x, m.pos.z);
          // Written as a negated test so that NaN is skipped along with far-off positions.
          if (!(std::fabs(p.x()) < 1e6 && std::fabs(p.y()) < 1e6)) continue;
          // A diamond drawn by relative steps from its top: for a mark at (100, 50) it runs
          // through (100, 45), (105, 50), (100, 55) and (95, 50).
          out << "<path fill=\"" << Colour(map_colors::Mark().lighter(170)) << "\" stroke=\""
              << Colour(map_colors::Mark()) << "\" stroke-width=\"1.5\" d=\"M" << Num(p.x()) << ' '
              << Num(p.y() - 5) << " l5 5 l-5 5 l-5 -5 Z\"><title>" << Escaped(m.name) << "</title></path>\n";
        }
        if (scene.symbols->has_respawn) {
          const QPointF p = scene.view.ToWidget(scene.symbols->respawn.x, scene.symbols->respawn.z);
          if (std::fabs(p.x()) < 1e6 && std::fabs(p.y()) < 1e6) {
            out << "<g stroke=\"" << Colour(map_colors::Respawn()) << "\" stroke-width=\"2\"><circle cx=\""
                << Num(p.x()) << "\" cy=\"" << Num(p.y()) << "\" r=\"5\" fill=\"white\"/><path d=\"M"
                << Num(p.x() - 8) << ' ' << Num(p.y()) << " h16 M" << Num(p.x()) << ' ' << Num(p.y() - 8)
                << " v16\"/></g>\n";
          }
        }
      }
      // The single pixel only gives the painter something to work on while the label is measured;
      // it is not written out.
      QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
      QPainter p(&probe);
      p.setFont(font);
      const QRectF at = ShownLabelBox(p, scene);
      if (!at.isEmpty()) {
        // SVG places text by its baseline, hence the box's bottom less the font's descent.
        out << "<text x=\"" << Num(at.center().x()) << "\" y=\"" << Num(at.bottom() - QFontMetrics(font).descent())
            << "\" text-anchor=\"middle\" font-weight=\"bold\" fill=\""
            << Colour(map_colors::ShownOutline().darker(130)) << "\">" << Escaped(shapes.Name(scene.shown))
            << "</text>\n";
      }
    }
  }
  if (scene.furniture) {
    // Aims at a sixth of the width but no less than 60 pixels, turned into plane units before
    // rounding. A width of 1200 at scale 2 asks for 200 pixels, or 100 units.
    const double length = RoundLength(std::max(60.0, w / 6) / scene.view.scale());
    const double pixels = length * scene.view.scale();
    if (length > 0 && pixels >= 1 && std::isfinite(pixels)) {
      const double x0 = 10, y = h - 11;
      out << "<g stroke=\"#3b4450\"><rect x=\"" << Num(x0) << "\" y=\"" << Num(y - 3) << "\" width=\""
          << Num(pixels / 2) << "\" height=\"3\" fill=\"#3b4450\"/><rect x=\"" << Num(x0 + pixels / 2) << "\" y=\""
          << Num(y - 3) << "\" width=\"" << Num(pixels / 2) << "\" height=\"3\" fill=\"white\"/></g>\n"
          << "<text x=\"" << Num(x0 + pixels + 6) << "\" y=\"" << Num(y) << "\" fill=\"#3b4450\">"
          << QString::number(length, 'g', 12) << "</text>\n";
    }
    if (scene.legend != nullptr && !scene.legend->empty()) {
      const QSizeF size = LegendSize(*scene.legend, font);
      const QFontMetrics fm(font);
      // No row is lower than 12 pixels, so the 10 pixel swatch fits and its offset stays positive.
      const double row = std::max<double>(fm.height(), 12);
      // The frame's size comes from LegendSize while the rows are stepped here, so paddings and
      // row height must agree in both.
      const double x = w - 6 - size.width(), y = scene.top_band + 6;
      out << "<rect x=\"" << Num(x) << "\" y=\"" << Num(y) << "\" width=\"" << Num(size.width()) << "\" height=\""
          << Num(size.height()) << "\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#c4c9d0\"/>\n"
          << "<text x=\"" << Num(x + 6) << "\" y=\"" << Num(y + 6 + fm.ascent()) << "\" font-weight=\"bold\">"
          << Escaped(scene.legend->title) << "</text>\n";
      double ry = y + 6 + fm.height();
      for (const MapLegend::Entry& e : scene.legend->entries) {
        // Swatch and text are centred in the row: with row 16, ascent 12 and descent 4 the swatch
        // starts 3 down and the baseline lies 12 down.
        out << "<rect x=\"" << Num(x + 6) << "\" y=\"" << Num(ry + (row - 10) / 2) << "\" width=\"10\" height=\"10\" fill=\""
            << Colour(e.colour) << "\"/><text x=\"" << Num(x + 22) << "\" y=\"" << Num(ry + (row + fm.ascent() - fm.descent()) / 2)
            << "\">" << Escaped(e.text) << "</text>\n";
        ry += row;
      }
    }
  }
  out << "</svg>\n";
  // Text waits in the stream's buffer, so a full disk may show only after this flush; the status
  // is read afterwards.
  out.flush();
  return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}
