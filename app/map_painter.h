// Drawing the map: every region's outline, quietly, with names where the
// zoom leaves room; the shown region filled and outlined strongly, with its
// respawn point and marks as symbols; the region under the cursor; a grid,
// a scale bar and the legend of the colours when asked.
//
// Work follows the screen, not the set: the tree gives the regions in view,
// a region under three pixels is one dot, and outlines are counted into a
// pixel grid (LineCoverage, region/outline_lod.h) after being cut to the
// view, so an edge that spans the world costs what it crosses of the
// screen. Where so much crosses the screen that a frame would visit more
// pixels than its budget, every few pixels of each edge are counted with a
// weight: dense overlaps show as coverage, darker where more edges pass,
// instead of being drawn edge by edge. The shown region is cut to the view
// and filled by its even-odd crossings on the same grid, so a ring of any
// size and any number of self-crossings draws in memory of the screen's size.
#ifndef TOLLGROVE_APP_MAP_PAINTER_H_
#define TOLLGROVE_APP_MAP_PAINTER_H_

#include <QColor>
#include <QRectF>
#include <cstdint>
#include <QString>
#include <vector>

#include "app/map_legend.h"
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
  // Colours of the regions and their legend; null or empty: one colour.
  const MapLegend* legend = nullptr;
  bool grid = false;        // grid lines under the regions
  bool furniture = false;   // scale bar and legend over them
  double top_band = 0;      // pixels at the top that controls cover

  bool Dimmed(int i) const {
    return matches != nullptr && !matches->empty() &&
           (i < 0 || static_cast<size_t>(i) >= matches->size() || !(*matches)[static_cast<size_t>(i)]);
  }
};

// Counts of one frame, for tests and benchmarks.
struct MapPaintStats {
  int regions = 0;     // regions met by the view
  int dots = 0;        // of them drawn as one dot
  int labels = 0;      // names drawn
  int stride = 1;      // every how many pixels of an edge were counted
  int64_t steps = 0;   // pixels of outlines visited
  int filled = 0;      // regions filled in their colour
  std::vector<QRectF> label_boxes;  // where names were drawn, the shown one's first
};

// Pixels of outlines one frame visits at most (before the stride grows).
constexpr int64_t kFramePixelBudget = 800000;

struct PixelFrame;
// The pixel grid of `view` (region/outline_lod.h).
PixelFrame MapFrame(const MapView& view);

// Where the shown region's name is drawn, or an empty box when it does not
// fit; other names keep out of it.
QRectF ShownLabelBox(const QPainter& painter, const MapScene& scene);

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
