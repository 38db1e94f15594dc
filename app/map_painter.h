// Drawing the map: every region's outline, quietly, with names where the
// zoom leaves room; the shown region filled and outlined strongly, with its
// respawn point and marks as symbols; the region under the cursor.
//
// Work follows what is visible, not the size of the set: the tree gives the
// regions in view, a region smaller than three pixels is one dot, runs of
// points that land on one pixel are one point, and outlines go to the
// painter in batches. Coordinates far outside the widget are clipped before
// they reach the painter, so no coordinate (NaN aside, which MapShapes leaves
// out) can make it slow or wrong.
#ifndef TOLLGROVE_APP_MAP_PAINTER_H_
#define TOLLGROVE_APP_MAP_PAINTER_H_

#include <QColor>
#include <QString>
#include <vector>

#include "app/map_shapes.h"
#include "app/map_view.h"

class QPainter;

// Colours of the map; the tests read the fill colour back from the pixels.
namespace map_colors {
inline QColor Background() { return QColor(0xFB, 0xFB, 0xF8); }
inline QColor Outline() { return QColor(0x8C, 0x96, 0xA3); }
inline QColor Label() { return QColor(0x3B, 0x44, 0x50); }
inline QColor ShownFill() { return QColor(0xC9, 0xDE, 0xFF); }
inline QColor ShownOutline() { return QColor(0x1A, 0x56, 0xC4); }
inline QColor Hovered() { return QColor(0xE0, 0x8A, 0x1C); }
inline QColor Respawn() { return QColor(0xD0, 0x2B, 0x2B); }
inline QColor Mark() { return QColor(0x0F, 0x8A, 0x5F); }
inline QColor Dimmed() { return QColor(0xD9, 0xDC, 0xE0); }
}  // namespace map_colors

// The shown region's symbols, copied from its record.
struct MapSymbols {
  struct Mark {
    QString name;
    MapPoint pos;
  };
  bool has_respawn = false;
  MapPoint respawn;
  std::vector<Mark> marks;
};

// What one frame shows.
struct MapScene {
  const MapShapes* shapes = nullptr;
  MapView view;
  int shown = -1;    // region filled and outlined strongly, or -1
  int hovered = -1;  // region under the cursor, or -1
  const MapSymbols* symbols = nullptr;  // of `shown`; may be null
  bool labels = true;
  // Regions the filter matches, one entry per region; empty when there is no
  // filter. Regions whose entry is false are drawn dimmed and unnamed.
  const std::vector<bool>* matches = nullptr;

  bool Dimmed(int i) const {
    return matches != nullptr && !matches->empty() &&
           (i < 0 || static_cast<size_t>(i) >= matches->size() || !(*matches)[static_cast<size_t>(i)]);
  }
};

// Counts of one frame, for tests and benchmarks.
struct MapPaintStats {
  int regions = 0;  // regions met by the view
  int dots = 0;     // of them drawn as one dot
  int labels = 0;   // names drawn
};

// Background and the shown region's fill (below the outlines).
void PaintMapBase(QPainter& painter, const MapScene& scene);
// Outlines of every region in view and their names; transparent elsewhere,
// so it can be kept in a picture and drawn again while only the top changes.
void PaintMapOutlines(QPainter& painter, const MapScene& scene, MapPaintStats* stats);
// The shown region's outline and symbols, and the hovered region.
void PaintMapTop(QPainter& painter, const MapScene& scene);
// The three in order.
void PaintMap(QPainter& painter, const MapScene& scene, MapPaintStats* stats);

#endif  // TOLLGROVE_APP_MAP_PAINTER_H_
