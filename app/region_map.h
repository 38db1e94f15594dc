// RegionMap: the main window's map pane. Draws every region of the set (see
// app/map_painter.h), the shown one filled, with a scale bar, an optional
// grid and, when the regions are coloured by a value, its legend. The mouse
// wheel zooms about the cursor, dragging pans, Home, F or the "全图" button
// fit everything drawn (the regions and the shown region's respawn point
// and marks); Z or the "选中" button bring the shown region with its
// respawn point and marks into view. A click selects the smallest region
// under it; hovering names the region (or the shown region's mark) under
// the cursor and reports the cursor's plane coordinates. The buttons sit in
// a slim strip at the top, and fitting leaves them, the scale bar and the
// legend their room. The view can be written to a PNG or SVG file.
//
// Holds its own copy of the shapes (MapShapes), so it never points into a
// region set. Owned by its parent widget. Not copyable.
#ifndef TOLLGROVE_APP_REGION_MAP_H_
#define TOLLGROVE_APP_REGION_MAP_H_

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/map_legend.h"
#include "app/map_painter.h"
#include "app/map_shapes.h"
#include "app/map_view.h"

class Precinct;
class QComboBox;
class QToolButton;

class RegionMap : public QWidget {
  Q_OBJECT

 public:
  explicit RegionMap(QWidget* parent);

  // Takes the shapes of `set` and fits them; null or empty clears the map.
  void SetRegions(const Precinct* set);
  // Forgets every shape and the shown region.
  void Clear();
  // Shows region `index` of the set (record `region`), or none for -1.
  // With `follow`, the view moves (and zooms in or out) when the region is
  // out of sight or too small to see; otherwise the view stays.
  void SetShown(int index, const Precinct* region, bool follow);
  int shown() const { return scene_.shown; }
  // Regions the filter matches, one entry per region of the set: those whose
  // entry is false are drawn dimmed. Empty means no filter.
  void SetFilterMatch(std::vector<bool> matches);
  // Fits the whole set and the shown region's respawn point and marks.
  void FitAll();
  // Fits region `index` with some of its surroundings (and, when it is the
  // shown one, its respawn point and marks).
  void FitRegion(int index);
  // Fits the shown region as FitRegion does; nothing without one.
  void ZoomToShown();
  // Colours the regions by `a` (kNone: one colour) and shows its legend.
  void SetColourBy(MapAttribute a);
  MapAttribute colour_by() const { return legend_.attribute; }
  const MapLegend& legend() const { return legend_; }
  // Grid lines of round coordinates under the regions.
  void SetGrid(bool on);
  bool grid() const { return scene_.grid; }
  // Writes what the pane shows to a PNG or an SVG file; false when it
  // cannot be written.
  bool ExportPng(const QString& path) const;
  bool ExportSvg(const QString& path) const;
  // The part of the pane at the top that the buttons cover.
  int ToolBand() const;
  // The box around everything FitAll shows.
  MapRect DrawnExtent() const;

  const MapShapes& shapes() const { return shapes_; }
  const MapView& view() const { return scene_.view; }
  // Shows the plane as `view` does (the pane keeps its own size).
  void SetView(const MapView& view);
  // The region a click at widget point `p` selects, or -1.
  int RegionAt(QPoint p) const;
  // The text the map shows for widget point `p`: region name and number,
  // or the shown region's mark near it; empty over nothing.
  QString HoverText(QPoint p) const;

  // Called with the region a click selected.
  std::function<void(int)> on_region_clicked;
  // Called with a line for the status bar: the cursor's coordinates and what
  // is under it (empty when the cursor leaves).
  std::function<void(const QString&)> on_cursor_text;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The view changed: the kept outlines are redrawn on the next paint.
  void ViewChanged();
  // The view moved by (dx, dy) pixels at the same scale: the kept outlines
  // move with it and only what comes into sight is drawn (without names,
  // which come back when the drag ends).
  void Panned(int dx, int dy);
  void SetHovered(int index);
  // Fits `box` in what the buttons, the scale bar and the legend leave.
  void FitBox(const MapRect& box);
  void ChooseExport();
  // Lays out the strip: what does not fit goes into the "更多" menu.
  void PlaceStrip();
  // Pixels within which a click finds a point or a line.
  static constexpr double kPickPixels = 4;

  MapShapes shapes_;
  MapSymbols symbols_;
  MapScene scene_;
  std::vector<bool> matches_;
  QImage outlines_;  // kept outline layer
  bool outlines_valid_ = false;
  QPoint shift_;          // of the kept outlines since they were drawn
  bool shifted_ = false;  // the kept outlines are valid once moved by shift_
  MapLegend legend_;
  QWidget* strip_ = nullptr;
  QToolButton* fit_button_ = nullptr;
  QToolButton* shown_button_ = nullptr;
  QToolButton* grid_button_ = nullptr;
  QToolButton* export_button_ = nullptr;
  QToolButton* more_button_ = nullptr;  // grid and export, in a narrow pane
  QComboBox* colour_box_ = nullptr;
  QPoint press_at_;
  QPoint last_mouse_;
  bool pressed_ = false;
  bool dragging_ = false;
};

#endif  // TOLLGROVE_APP_REGION_MAP_H_
