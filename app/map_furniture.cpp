/*
 * Picks round lengths in plane units and draws them as grid lines and a scale bar. RoundLength
 * rounds down; GridStep then corrects upward to keep lines apart, while the bar takes the
 * rounded-down length so that it does not outgrow its intended width. A length of 0 means there is
 * nothing usable, and both painters then return before touching the painter.
 */
#include "app/map_furniture.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace {

// Round values print in the C form without trailing zeros ("500", "0.02").
QString LengthText(double v) { return QString::number(v, 'g', 12); }

}  // namespace

double RoundLength(double units) {
  if (!(units > 0) || !std::isfinite(units)) return 0;
  // The power of ten at or below `units`: 730 gives p = 100 and m = 7.3, so the result is 500.
  const double p = std::pow(10.0, std::floor(std::log10(units)));
  if (!(p > 0) || !std::isfinite(p)) return 0;
  const double m = units / p;
  return (m >= 5 ? 5 : m >= 2 ? 2 : 1) * p;
}

double GridStep(const MapView& view, double min_pixels) {
  const double units = min_pixels / view.scale();
  // Rounded down, the lines could be too close: 80 pixels at scale 0.5 are 160 units, which gives
  // 100. Then 100 * 2.6 = 260 rounds to 200, or 100 pixels. The factor 2.6 leads from 1 to 2, from
  // 2 to 5 and from 5 to 10.
  double r = RoundLength(units);
  // Up the 1, 2, 5 steps to the first at or above `units`.
  for (int k = 0; k < 3 && r > 0 && r < units; ++k) r = RoundLength(r * 2.6);
  return r;
}

void PaintGrid(QPainter& painter, const MapView& view) {
  const double step = GridStep(view, 80);
  if (!(step > 0)) return;
  const MapRect v = view.Visible();
  // Lines are whole multiples of the step, so they stay fixed to the plane while the view moves
  // over it.
  const double first_x = std::ceil(v.x0 / step), last_x = std::floor(v.x1 / step);
  const double first_z = std::ceil(v.z0 / step), last_z = std::floor(v.z1 / step);
  if (!(last_x - first_x < 200 && last_z - first_z < 200)) return;  // precision is gone
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QColor line(0xE4, 0xE7, 0xEB);
  const QColor text(0x9A, 0xA1, 0xAB);
  QFont small = painter.font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  painter.setFont(small);
  const QFontMetrics fm(small);
  const double w = view.size().width(), h = view.size().height();
  for (double k = first_x; k <= last_x; ++k) {
    const double x = std::round(view.ToWidget(k * step, 0).x()) + 0.5;
    painter.setPen(line);
    painter.drawLine(QPointF(x, 0), QPointF(x, h));
    painter.setPen(text);
    painter.drawText(QPointF(x + 2, h - 34 - fm.descent()), LengthText(k * step));  // above the scale bar
  }
  for (double k = first_z; k <= last_z; ++k) {
    const double y = std::round(view.ToWidget(0, k * step).y()) + 0.5;
    painter.setPen(line);
    painter.drawLine(QPointF(0, y), QPointF(w, y));
    painter.setPen(text);
    painter.drawText(QPointF(2, y - 2), LengthText(k * step));
  }
  painter.restore();
}

void PaintScaleBar(QPainter& painter, const MapView& view, QPointF bottom_left) {
  // At least 60 pixels, turned into plane units. A view 900 wide at scale 0.5 wants 150 pixels or
  // 300 units; that rounds to 200 units, a bar of 100 pixels.
  const double want = std::max(60.0, view.size().width() / 6) / view.scale();
  const double length = RoundLength(want);
  if (!(length > 0)) return;
  const double pixels = length * view.scale();
  if (!(pixels >= 1) || !std::isfinite(pixels)) return;
  const QString label = LengthText(length);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QFontMetrics fm(painter.font());
  const QRectF back(bottom_left.x(), bottom_left.y() - fm.height() - 12, pixels + fm.horizontalAdvance(label) + 16, fm.height() + 12);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 200));
  painter.drawRect(back);
  const double y = bottom_left.y() - 5;
  const double x0 = bottom_left.x() + 4;
  painter.setPen(QPen(QColor(0x3B, 0x44, 0x50), 1));
  painter.setBrush(QColor(0x3B, 0x44, 0x50));
  painter.drawRect(QRectF(x0, y - 3, pixels / 2, 3));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(x0 + pixels / 2, y - 3, pixels / 2, 3));
  painter.drawLine(QPointF(x0, y - 7), QPointF(x0, y));
  painter.drawLine(QPointF(x0 + pixels, y - 7), QPointF(x0 + pixels, y));
  painter.drawText(QPointF(x0 + pixels + 6, y), label);
  painter.drawText(QPointF(x0, y - 9), QStringLiteral("0"));
  painter.restore();
}
