#include "app/region_map.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "region/precinct.h"

namespace {

// Pixels between the set and the widget's edge after a fit.
constexpr double kFitMargin = 12;
// Zoom per wheel notch and per key press.
constexpr double kZoomStep = 1.25;
// A press that moves less than this is a click, not a drag.
constexpr int kDragStart = 4;

QString Coordinate(double v) {
  // Plain numbers in the C form, as the value boxes show them.
  return QString::number(v, 'f', 2);
}

}  // namespace

RegionMap::RegionMap(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
  scene_.shapes = &shapes_;
  scene_.symbols = &symbols_;
  scene_.matches = &matches_;
  fit_button_ = new QToolButton(this);
  fit_button_->setText(QString::fromUtf16(u"全图"));
  fit_button_->setToolTip(QString::fromUtf16(u"显示全部区域 (Home)"));
  fit_button_->setFocusPolicy(Qt::NoFocus);
  fit_button_->setCursor(Qt::ArrowCursor);
  connect(fit_button_, &QToolButton::clicked, this, [this] { FitAll(); });
}

void RegionMap::Clear() {
  shapes_.Clear();
  matches_.clear();
  symbols_ = MapSymbols();
  scene_.shown = -1;
  scene_.hovered = -1;
  ViewChanged();
}

void RegionMap::SetFilterMatch(std::vector<bool> matches) {
  if (matches == matches_) return;
  matches_ = std::move(matches);
  ViewChanged();
}

void RegionMap::SetRegions(const Precinct* set) {
  Clear();
  if (set != nullptr) shapes_.Build(*set);
  FitAll();
}

void RegionMap::FitAll() {
  scene_.view.SetSize(size());
  scene_.view.Fit(shapes_.extent(), kFitMargin);
  ViewChanged();
}

void RegionMap::FitRegion(int index) {
  if (index < 0 || index >= shapes_.size() || shapes_.Bounds(index).Empty()) return;
  MapRect box = shapes_.Bounds(index);
  // Some of the neighbourhood: the box grown by half its size on each side,
  // and by at least a typical region's size.
  const double grow = std::max({box.Width() / 2, box.Height() / 2, shapes_.typical_size()});
  if (std::isfinite(grow) && grow > 0) {
    box.x0 -= grow;
    box.x1 += grow;
    box.z0 -= grow;
    box.z1 += grow;
  }
  scene_.view.SetSize(size());
  scene_.view.Fit(box, kFitMargin);
  ViewChanged();
}

void RegionMap::SetShown(int index, const Precinct* region, bool follow) {
  symbols_ = MapSymbols();
  if (index < 0 || index >= shapes_.size() || region == nullptr) {
    scene_.shown = -1;
    update();
    return;
  }
  scene_.shown = index;
  if (std::isfinite(region->respawn.x) && std::isfinite(region->respawn.z)) {
    symbols_.has_respawn = true;
    symbols_.respawn = MapPoint{region->respawn.x, region->respawn.z};
  }
  for (int k = 0; k < region->marks.GetSize(); ++k) {
    const Precinct::MARK* m = region->marks[k];
    if (m == nullptr || !std::isfinite(m->pos.x) || !std::isfinite(m->pos.z)) continue;
    symbols_.marks.push_back(MapSymbols::Mark{
        QString::fromUtf16(static_cast<const char16_t*>(m->name), m->name.GetLength()),
        MapPoint{m->pos.x, m->pos.z}});
  }
  if (follow && !shapes_.Bounds(index).Empty()) {
    const MapRect& b = shapes_.Bounds(index);
    const QRectF on(scene_.view.ToWidget(b.x0, b.z1), scene_.view.ToWidget(b.x1, b.z0));
    const QRectF widget = QRectF(rect()).adjusted(4, 4, -4, -4);
    const bool tiny = on.width() < 8 && on.height() < 8 && (b.Width() > 0 || b.Height() > 0);
    if (!widget.contains(on) || tiny) FitRegion(index);
  }
  // The shown region's name moves from the kept layer to the top.
  outlines_valid_ = false;
  update();
}

int RegionMap::RegionAt(QPoint p) const {
  const MapPoint at = scene_.view.ToPlane(QPointF(p) + QPointF(0.5, 0.5));
  return shapes_.HitTest(at.x, at.z, kPickPixels / scene_.view.scale());
}

QString RegionMap::HoverText(QPoint p) const {
  // The shown region's marks first: they lie on top.
  if (scene_.shown >= 0) {
    for (const MapSymbols::Mark& m : symbols_.marks) {
      const QPointF at = scene_.view.ToWidget(m.pos.x, m.pos.z);
      if (std::hypot(at.x() - p.x(), at.y() - p.y()) <= 6) {
        return QString::fromUtf16(u"标记 ") + m.name;
      }
    }
  }
  const int i = RegionAt(p);
  if (i < 0) return QString();
  return shapes_.Name(i) + QString::fromUtf16(u"  (区域编号 ") + QString::number(shapes_.Number(i)) +
         QLatin1Char(')');
}

void RegionMap::ViewChanged() {
  outlines_valid_ = false;
  update();
}

void RegionMap::SetHovered(int index) {
  if (index == scene_.hovered) return;
  scene_.hovered = index;
  update();
}

void RegionMap::paintEvent(QPaintEvent*) {
  scene_.view.SetSize(size());
  const qreal dpr = devicePixelRatioF();
  if (!outlines_valid_ || outlines_.size() != size() * dpr) {
    outlines_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    outlines_.setDevicePixelRatio(dpr);
    outlines_.fill(Qt::transparent);
    QPainter layer(&outlines_);
    layer.setFont(font());
    PaintMapOutlines(layer, scene_, nullptr);
    outlines_valid_ = true;
  }
  QPainter painter(this);
  PaintMapBase(painter, scene_);
  painter.drawImage(QPointF(0, 0), outlines_);
  PaintMapTop(painter, scene_);
  // A thin frame, like the other panes.
  painter.setPen(palette().color(QPalette::Mid));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void RegionMap::resizeEvent(QResizeEvent*) {
  const QSizeF old = scene_.view.size();
  scene_.view.SetSize(size());
  // Keep what was in the middle in the middle; a first size fits the set.
  if (old.width() <= 1 && old.height() <= 1) {
    scene_.view.Fit(shapes_.extent(), kFitMargin);
  }
  const QSize hint = fit_button_->sizeHint();
  fit_button_->setGeometry(width() - hint.width() - 6, 6, hint.width(), hint.height());
  ViewChanged();
}

void RegionMap::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  dragging_ = false;
  press_at_ = last_mouse_ = event->position().toPoint();
}

void RegionMap::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (pressed_ && (event->buttons() & Qt::LeftButton)) {
    if (!dragging_ && (p - press_at_).manhattanLength() >= kDragStart) {
      dragging_ = true;
      setCursor(Qt::ClosedHandCursor);
    }
    if (dragging_) {
      scene_.view.Pan(p.x() - last_mouse_.x(), p.y() - last_mouse_.y());
      last_mouse_ = p;
      ViewChanged();
    }
  } else {
    SetHovered(RegionAt(p));
  }
  if (on_cursor_text) {
    const MapPoint at = scene_.view.ToPlane(QPointF(p) + QPointF(0.5, 0.5));
    QString line = QString::fromUtf16(u"横向 ") + Coordinate(at.x) + QString::fromUtf16(u"  纵向 ") +
                   Coordinate(at.z);
    const QString what = HoverText(p);
    if (!what.isEmpty()) line += QStringLiteral("  ") + what;
    on_cursor_text(line);
  }
}

void RegionMap::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (dragging_) {
    dragging_ = false;
    setCursor(Qt::CrossCursor);
    return;
  }
  const int i = RegionAt(event->position().toPoint());
  if (i >= 0 && on_region_clicked) on_region_clicked(i);
}

void RegionMap::wheelEvent(QWheelEvent* event) {
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return;
  scene_.view.ZoomAbout(event->position(), std::pow(kZoomStep, notches));
  ViewChanged();
  event->accept();
}

void RegionMap::keyPressEvent(QKeyEvent* event) {
  const QPointF middle(width() / 2.0, height() / 2.0);
  const double step = std::max(16, std::min(width(), height()) / 8);
  switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_F:
      FitAll();
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      scene_.view.ZoomAbout(middle, kZoomStep);
      ViewChanged();
      break;
    case Qt::Key_Minus:
      scene_.view.ZoomAbout(middle, 1 / kZoomStep);
      ViewChanged();
      break;
    case Qt::Key_Left:
      scene_.view.Pan(step, 0);
      ViewChanged();
      break;
    case Qt::Key_Right:
      scene_.view.Pan(-step, 0);
      ViewChanged();
      break;
    case Qt::Key_Up:
      scene_.view.Pan(0, step);
      ViewChanged();
      break;
    case Qt::Key_Down:
      scene_.view.Pan(0, -step);
      ViewChanged();
      break;
    default:
      // Enter, Escape and the rest belong to the window.
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void RegionMap::leaveEvent(QEvent*) {
  SetHovered(-1);
  if (on_cursor_text) on_cursor_text(QString());
}

bool RegionMap::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = HoverText(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
}
