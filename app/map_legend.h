// MapLegend: what the colours of the map say. Built from a set's shapes for
// one attribute: the most common values each get a colour of a fixed
// palette, the rest share one "other" colour; every region gets the tone of
// its value. Drawn as a small box of swatches in a corner of the map.
// Copyable value.
#ifndef TOLLGROVE_APP_MAP_LEGEND_H_
#define TOLLGROVE_APP_MAP_LEGEND_H_

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/map_shapes.h"

class QPainter;

struct MapLegend {
  struct Entry {
    QString text;
    QColor colour;
    int regions = 0;
  };
  // Values that get a colour of their own.
  static constexpr int kColours = 10;

  MapAttribute attribute = MapAttribute::kNone;
  QString title;
  std::vector<Entry> entries;
  // Per region: 1 + its entry, or 0 when not coloured (kNone, or no shape).
  std::vector<uint8_t> tones;

  bool empty() const { return entries.empty(); }
};

// The name of attribute `a` as the map's chooser shows it.
QString AttributeName(MapAttribute a);
// The legend of `shapes` coloured by `a`; empty for kNone.
MapLegend BuildLegend(const MapShapes& shapes, MapAttribute a);
// The size the legend takes when drawn with the painter's font.
QSizeF LegendSize(const MapLegend& legend, const QFont& font);
// Draws the legend with its top-right corner at `top_right`.
void PaintLegend(QPainter& painter, const MapLegend& legend, QPointF top_right);

#endif  // TOLLGROVE_APP_MAP_LEGEND_H_
