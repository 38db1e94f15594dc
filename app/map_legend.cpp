/*
 * Turns one attribute of the regions into a colour key and draws it as a box. BuildLegend counts
 * the regions per value, gives the commonest values palette colours and records a tone for each
 * region, which links it to its entry. LegendSize and PaintLegend work from the finished legend
 * alone, and both treat one without entries as nothing to draw. The tones index the entries, so
 * the two must be rebuilt together when the shapes or the attribute change.
 */
#include "app/map_legend.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <map>

namespace {

// Ten colours a reader tells apart, on the map's light background.
const QColor kPalette[MapLegend::kColours] = {
    QColor(0x1F, 0x77, 0xB4), QColor(0xFF, 0x7F, 0x0E), QColor(0x2C, 0xA0, 0x2C), QColor(0xD6, 0x27, 0x28),
    QColor(0x94, 0x67, 0xBD), QColor(0x8C, 0x56, 0x4B), QColor(0xE3, 0x77, 0xC2), QColor(0x17, 0xBE, 0xCF),
    QColor(0xBC, 0xBD, 0x22), QColor(0x3B, 0x44, 0x50)};
const QColor kOther(0xA0, 0xA4, 0xAA);

constexpr double kSwatch = 10;
constexpr double kPad = 6;

}  // namespace

QString AttributeName(MapAttribute a) {
  switch (a) {
    case MapAttribute::kPriority:
      return QString::fromUtf16(u"优先级别");
    case MapAttribute::kInstance:
      return QString::fromUtf16(u"实例编号");
    case MapAttribute::kDomain:
      return QString::fromUtf16(u"网域编号");
    case MapAttribute::kPkProtect:
      return QString::fromUtf16(u"PK保护");
    case MapAttribute::kNone:
      break;
  }
  // Reached by kNone and by a value outside the enum, so a name is returned in either case.
  return QString::fromUtf16(u"不着色");
}

MapLegend BuildLegend(const MapShapes& shapes, MapAttribute a) {
  MapLegend legend;
  legend.attribute = a;
  if (a == MapAttribute::kNone) return legend;
  legend.title = AttributeName(a);
  std::map<int32_t, int> counts;
  for (int i = 0; i < shapes.size(); ++i) {
    if (!shapes.Bounds(i).Empty()) ++counts[shapes.Attribute(i, a)];
  }
  // The most common values get colours, shown in the order of their values.
  std::vector<std::pair<int32_t, int>> by_count(counts.begin(), counts.end());
  // The pairs arrive in ascending order of value, and the stable sort keeps that order among equal
  // counts, so the same shapes get the same colours on each build.
  std::stable_sort(by_count.begin(), by_count.end(),
                   [](const auto& x, const auto& y) { return x.second > y.second; });
  const bool other = by_count.size() > static_cast<size_t>(MapLegend::kColours);
  // One colour place is given up when the values do not all fit. With 10 values each has its own
  // entry; with 12, nine do and the other three are summed under the shared one, making 10 entries
  // again.
  const size_t own = std::min(by_count.size(), static_cast<size_t>(MapLegend::kColours - (other ? 1 : 0)));
  std::vector<std::pair<int32_t, int>> chosen(by_count.begin(), by_count.begin() + static_cast<std::ptrdiff_t>(own));
  std::sort(chosen.begin(), chosen.end());
  std::map<int32_t, uint8_t> tone_of;
  for (size_t k = 0; k < chosen.size(); ++k) {
    const int32_t v = chosen[k].first;
    QString text = QString::number(v);
    if (a == MapAttribute::kPkProtect) text = QString::fromUtf16(v != 0 ? u"受保护" : u"不保护");
    legend.entries.push_back(MapLegend::Entry{text, kPalette[k], chosen[k].second});
    // Tones start at 1 because 0 marks a region that is not coloured.
    tone_of[v] = static_cast<uint8_t>(k + 1);
  }
  if (other) {
    int rest = 0;
    for (size_t k = own; k < by_count.size(); ++k) rest += by_count[k].second;
    legend.entries.push_back(MapLegend::Entry{QString::fromUtf16(u"其他"), kOther, rest});
  }
  // The shared entry was appended last, so the entry count is its 1-based tone. Without a shared
  // entry this is not used, since each counted value is then in tone_of.
  const auto other_tone = static_cast<uint8_t>(legend.entries.size());
  legend.tones.assign(static_cast<size_t>(shapes.size()), 0);
  for (int i = 0; i < shapes.size(); ++i) {
    // The same test as in the counting loop: a region skipped there may hold a value that has no
    // entry, and keeps tone 0 here.
    if (shapes.Bounds(i).Empty()) continue;
    const auto it = tone_of.find(shapes.Attribute(i, a));
    legend.tones[static_cast<size_t>(i)] = it != tone_of.end() ? it->second : other_tone;
  }
  return legend;
}

QSizeF LegendSize(const MapLegend& legend, const QFont& font) {
  if (legend.empty()) return QSizeF();
  const QFontMetrics fm(font);
  double w = fm.horizontalAdvance(legend.title);
  for (const MapLegend::Entry& e : legend.entries) {
    w = std::max(w, kSwatch + 6 + fm.horizontalAdvance(e.text));
  }
  // A row must hold the swatch even when the font is small. With a font height of 15 and three
  // entries the box is 15 + 3 * 15 + 12 = 72 high.
  const double row = std::max<double>(fm.height(), kSwatch + 2);
  return QSizeF(w + 2 * kPad, fm.height() + row * static_cast<double>(legend.entries.size()) + 2 * kPad);
}

void PaintLegend(QPainter& painter, const MapLegend& legend, QPointF top_right) {
  if (legend.empty()) return;
  const QSizeF size = LegendSize(legend, painter.font());
  const QRectF box(top_right - QPointF(size.width(), 0), size);
  const QFontMetrics fm(painter.font());
  // Must match the row height in LegendSize, or the entries would not fill the box measured there.
  const double row = std::max<double>(fm.height(), kSwatch + 2);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QColor(0xC4, 0xC9, 0xD0));
  painter.setBrush(QColor(255, 255, 255, 230));
  painter.drawRect(box);
  const QFont plain = painter.font();
  QFont bold = plain;
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(QColor(0x3B, 0x44, 0x50));
  painter.drawText(QRectF(box.left() + kPad, box.top() + kPad, box.width() - 2 * kPad, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, legend.title);
  painter.setFont(plain);
  double y = box.top() + kPad + fm.height();
  for (const MapLegend::Entry& e : legend.entries) {
    // Centred in its row: a row of 15 leaves 2.5 above and below the swatch.
    const QRectF swatch(box.left() + kPad, y + (row - kSwatch) / 2, kSwatch, kSwatch);
    painter.setPen(e.colour.darker(130));
    painter.setBrush(e.colour);
    painter.drawRect(swatch);
    painter.setPen(QColor(0x3B, 0x44, 0x50));
    painter.drawText(QRectF(swatch.right() + 6, y, box.right() - kPad - swatch.right() - 6, row),
                     Qt::AlignLeft | Qt::AlignVCenter, e.text);
    y += row;
  }
  painter.restore();
}
