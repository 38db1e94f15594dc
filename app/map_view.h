// MapView: how the map's plane is laid on the widget: a centre on the plane,
// a scale in pixels per unit, equal on both axes, north (growing z) up.
// Every change keeps the scale finite and positive, whatever the set holds
// (NaN, enormous or equal coordinates). Copyable value.
#ifndef TOLLGROVE_APP_MAP_VIEW_H_
#define TOLLGROVE_APP_MAP_VIEW_H_

#include <QPointF>
#include <QSizeF>

#include "app/map_shapes.h"

class MapView {
 public:
  // Scales a view may take, whatever the set.
  static constexpr double kMinScale = 1e-36;
  static constexpr double kMaxScale = 1e12;

  MapView() = default;

  // Sets the widget size in pixels.
  void SetSize(QSizeF size) { size_ = size; }
  QSizeF size() const { return size_; }
  double scale() const { return scale_; }
  MapPoint center() const { return center_; }

  // Shows all of `box` with `margin` pixels on each side, centred; a box of
  // no width and height is centred at a scale of one pixel per unit.
  void Fit(const MapRect& box, double margin);
  // The same with a margin of its own on each side: the box is centred in
  // what the margins leave.
  void Fit(const MapRect& box, double left, double top, double right, double bottom);
  // Multiplies the scale by `factor`, keeping the plane point under the
  // widget point `at` where it is.
  void ZoomAbout(QPointF at, double factor);
  // Puts plane point `c` in the middle of the widget.
  void SetCenter(MapPoint c) {
    if (c.x == c.x && c.z == c.z) center_ = c;
  }
  // Moves what is shown by (dx, dy) pixels.
  void Pan(double dx, double dy);

  // Plane point -> widget point and back.
  QPointF ToWidget(double x, double z) const {
    return QPointF(size_.width() / 2 + (x - center_.x) * scale_, size_.height() / 2 - (z - center_.z) * scale_);
  }
  MapPoint ToPlane(QPointF p) const;
  // The part of the plane the widget shows.
  MapRect Visible() const;

 private:
  void SetScale(double scale);

  QSizeF size_{1, 1};
  MapPoint center_;
  double scale_ = 1;
};

#endif  // TOLLGROVE_APP_MAP_VIEW_H_
