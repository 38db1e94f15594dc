#include "app/map_view.h"

#include <algorithm>
#include <cmath>

void MapView::SetScale(double scale) {
  if (!std::isfinite(scale) || scale <= 0) return;
  scale_ = std::clamp(scale, kMinScale, kMaxScale);
}

void MapView::Fit(const MapRect& box, double margin) { Fit(box, margin, margin, margin, margin); }

void MapView::Fit(const MapRect& box, double left, double top, double right, double bottom) {
  if (box.Empty()) {
    center_ = MapPoint{};
    scale_ = 1;
    return;
  }
  // Halves first: the width of a box from -3e38 to 3e38 overflows a float
  // but not a double, and its centre must not.
  center_ = MapPoint{box.x0 / 2 + box.x1 / 2, box.z0 / 2 + box.z1 / 2};
  // Margins that leave nothing are shrunk alike until a pixel is left.
  double w = size_.width() - left - right, h = size_.height() - top - bottom;
  if (!(w >= 1)) {
    left = right = 0;
    w = std::max(1.0, size_.width());
  }
  if (!(h >= 1)) {
    top = bottom = 0;
    h = std::max(1.0, size_.height());
  }
  const double bw = box.Width(), bh = box.Height();
  if (!(bw > 0) && !(bh > 0)) {
    scale_ = 1;
    return;
  }
  double s = kMaxScale;
  if (bw > 0) s = std::min(s, w / bw);
  if (bh > 0) s = std::min(s, h / bh);
  scale_ = 1;
  SetScale(s);
  // The box's centre goes to the middle of what the margins leave.
  center_.x -= (left - right) / 2 / scale_;
  center_.z += (top - bottom) / 2 / scale_;
}

void MapView::ZoomAbout(QPointF at, double factor) {
  if (!std::isfinite(factor) || factor <= 0) return;
  const MapPoint fixed = ToPlane(at);
  SetScale(scale_ * factor);
  // Uses the clamped scale_, not factor, so the point stays put even at the limits. Width 200, x
  // 150, centre 0, scale 1 doubled: 50 - 50/2 = 25.
  center_.x = fixed.x - (at.x() - size_.width() / 2) / scale_;
  center_.z = fixed.z + (at.y() - size_.height() / 2) / scale_;
}

void MapView::Pan(double dx, double dy) {
  const double x = center_.x - dx / scale_;
  const double z = center_.z + dy / scale_;
  if (std::isfinite(x) && std::isfinite(z)) center_ = MapPoint{x, z};
}

MapPoint MapView::ToPlane(QPointF p) const {
  return MapPoint{center_.x + (p.x() - size_.width() / 2) / scale_,
                  center_.z - (p.y() - size_.height() / 2) / scale_};
}

MapRect MapView::Visible() const {
  MapRect r;
  const MapPoint a = ToPlane(QPointF(0, 0));
  const MapPoint b = ToPlane(QPointF(size_.width(), size_.height()));
  r.Add(a.x, a.z);
  r.Add(b.x, b.z);
  return r;
}
