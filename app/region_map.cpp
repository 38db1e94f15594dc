/*
 * Shows a region set as a map that can be zoomed and panned, and turns mouse and key input into
 * view changes, region clicks and status lines. What is drawn hangs on scene_, which points at
 * this widget's own shapes, symbols, filter matches and legend, so changing those in place changes
 * the next picture. The outlines are kept in an image between paints: ViewChanged discards it,
 * Panned lets it be moved, and a bare update() reuses it. paintEvent puts that image between a
 * base layer and a top layer. A set has to be loaded before a region is shown, because loading
 * forgets the shown region and SetShown checks its index against the loaded shapes.
 */
#include "app/region_map.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/map_svg.h"
#include "region/precinct.h"

namespace {

// Pixels between the set and the widget's edge after a fit.
constexpr double kFitMargin = 12;
// Room the scale bar takes at the bottom.
constexpr double kScaleBand = 30;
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
  // Without tracking, Qt sends moves only while a button is held, and hovering would not work.
  setMouseTracking(true);
  // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
  // widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
  // These pointers lead to members, so a copied scene, as the exports make, still reads this
  // widget's data and must not outlive it.
  scene_.shapes = &shapes_;
  scene_.symbols = &symbols_;
  scene_.matches = &matches_;
  scene_.legend = &legend_;
  scene_.furniture = true;
  // The buttons in one slim strip at the top left; fitting keeps its band free.
  strip_ = new QWidget(this);
  strip_->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(strip_);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);
  auto button = [this, row](const char16_t* text, const char16_t* tip) {
    auto* b = new QToolButton(strip_);
    b->setText(QString::fromUtf16(text));
    b->setToolTip(QString::fromUtf16(tip));
    // Clicking a button leaves the keyboard focus on the map, so its keys go on working.
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::ArrowCursor);
    b->setAutoRaise(true);
    row->addWidget(b);
    return b;
  };
  fit_button_ = button(u"全图", u"显示全部区域 (Home)");
  connect(fit_button_, &QToolButton::clicked, this, [this] { FitAll(); });
  shown_button_ = button(u"选中", u"显示选中的区域、复活点和标记 (Z)");
  connect(shown_button_, &QToolButton::clicked, this, [this] { ZoomToShown(); });
  colour_box_ = new QComboBox(strip_);
  colour_box_->setFocusPolicy(Qt::NoFocus);
  colour_box_->setToolTip(QString::fromUtf16(u"按数值着色"));
  for (MapAttribute a : {MapAttribute::kNone, MapAttribute::kPriority, MapAttribute::kInstance,
                         MapAttribute::kDomain, MapAttribute::kPkProtect}) {
    colour_box_->addItem(AttributeName(a), static_cast<int>(a));
  }
  row->addWidget(colour_box_);
  // activated comes from the user's choice alone, so setCurrentIndex in SetColourBy does not call
  // back here.
  connect(colour_box_, &QComboBox::activated, this,
          [this](int k) { SetColourBy(static_cast<MapAttribute>(colour_box_->itemData(k).toInt())); });
  grid_button_ = button(u"网格", u"显示坐标网格");
  grid_button_->setCheckable(true);
  connect(grid_button_, &QToolButton::toggled, this, [this](bool on) { SetGrid(on); });
  export_button_ = button(u"导出", u"把当前视图存为 PNG 或 SVG 图片");
  connect(export_button_, &QToolButton::clicked, this, [this] { ChooseExport(); });
  more_button_ = button(u"更多", u"网格、导出");
  more_button_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(more_button_);
  QAction* grid = menu->addAction(QString::fromUtf16(u"网格"));
  grid->setCheckable(true);
  connect(grid, &QAction::toggled, this, [this](bool on) { SetGrid(on); });
  // Keeps the menu entry in step with the button. The circle of signals ends because setChecked
  // emits toggled only when the state changes.
  connect(grid_button_, &QToolButton::toggled, grid, &QAction::setChecked);
  menu->addAction(QString::fromUtf16(u"导出…"), this, [this] { ChooseExport(); });
  more_button_->setMenu(menu);
  PlaceStrip();
}

// Measures the strip with the full row shown first, so a strip that was shortened can widen again.
// It sits one pixel from the left edge and leaves one free at the right: a 200 pixel pane takes a
// strip of up to 198. Call it after each change of width, since it also renews scene_.top_band.
void RegionMap::PlaceStrip() {
  // Everything in one row when it fits; else the grid and export move into
  // the menu, so the strip never runs past the pane.
  grid_button_->show();
  export_button_->show();
  more_button_->hide();
  strip_->adjustSize();
  if (strip_->width() > width() - 2) {
    grid_button_->hide();
    export_button_->hide();
    more_button_->show();
    strip_->adjustSize();
  }
  strip_->move(1, 1);
  scene_.top_band = ToolBand();
}

// bottom() is the strip's last row, so one more is the first free row: a strip 24 pixels high at y
// 1 ends at 24, and the band is 25.
int RegionMap::ToolBand() const { return strip_->geometry().bottom() + 1; }

void RegionMap::SetColourBy(MapAttribute a) {
  legend_ = BuildLegend(shapes_, a);
  const int k = colour_box_->findData(static_cast<int>(a));
  // An attribute the box does not list gives -1 and leaves its selection alone.
  if (k >= 0 && k != colour_box_->currentIndex()) colour_box_->setCurrentIndex(k);
  ViewChanged();
}

void RegionMap::SetGrid(bool on) {
  // setChecked emits toggled, which enters SetGrid again with the same value. That inner call does
  // the work, and the outer one then returns at the next test.
  if (grid_button_->isChecked() != on) grid_button_->setChecked(on);
  if (scene_.grid == on) return;
  scene_.grid = on;
  update();
}

// Symbols count only while a region is shown, since they belong to that region.
MapRect RegionMap::DrawnExtent() const {
  MapRect box = shapes_.extent();
  if (scene_.shown >= 0) {
    if (symbols_.has_respawn) box.Add(symbols_.respawn.x, symbols_.respawn.z);
    for (const MapSymbols::Mark& m : symbols_.marks) box.Add(m.pos.x, m.pos.z);
  }
  return box;
}

// Gives the view the pane's size before fitting to it. The legend must already be built, as its
// width is kept free: one 80 pixels wide takes 12 + 80 + 6 = 98 pixels. The caller has to call
// ViewChanged afterwards.
void RegionMap::FitBox(const MapRect& box) {
  scene_.view.SetSize(size());
  const double legend = legend_.empty() ? 0 : LegendSize(legend_, font()).width() + 6;
  scene_.view.Fit(box, kFitMargin, ToolBand() + kFitMargin / 2, kFitMargin + legend, kScaleBand);
}

void RegionMap::ZoomToShown() {
  if (scene_.shown >= 0) FitRegion(scene_.shown);
}

// Paints a changed copy of the scene, so the widget's own hover, band and kept outlines stay as
// they are. The picture has one pixel per logical pixel of the widget, whatever the screen's pixel
// ratio.
bool RegionMap::ExportPng(const QString& path) const {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setFont(font());
  MapScene scene = scene_;
  scene.top_band = 0;  // no buttons in the picture
  scene.hovered = -1;
  PaintMap(painter, scene, nullptr);
  painter.end();
  return image.save(path, "PNG");
}

bool RegionMap::ExportSvg(const QString& path) const {
  MapScene scene = scene_;
  scene.top_band = 0;
  scene.hovered = -1;
  return WriteMapSvg(scene, font(), path);
}

void RegionMap::ChooseExport() {
  QString filter;
  const QString path = QFileDialog::getSaveFileName(
      this, QString::fromUtf16(u"导出当前视图"), QString(),
      QStringLiteral("PNG (*.png);;SVG (*.svg)"), &filter);
  if (path.isEmpty()) return;
  // A typed ending wins over the chosen filter: "a.png" is a PNG even under the SVG filter, while
  // "a" under that filter is written as SVG with no ending added.
  const bool svg = path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive) ||
                   (filter.startsWith(QStringLiteral("SVG")) && !path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive));
  if (on_cursor_text) {
    const bool ok = svg ? ExportSvg(path) : ExportPng(path);
    on_cursor_text(ok ? QString::fromUtf16(u"已导出 ") + path : QString::fromUtf16(u"无法写入 ") + path);
  }
}

// Keeps the chosen colouring by building the legend anew for the same attribute, but drops the
// filter matches, so a filter has to be set again after a new set is loaded.
void RegionMap::Clear() {
  shapes_.Clear();
  matches_.clear();
  legend_ = BuildLegend(shapes_, legend_.attribute);
  symbols_ = MapSymbols();
  scene_.shown = -1;
  scene_.hovered = -1;
  ViewChanged();
}

void RegionMap::SetFilterMatch(std::vector<bool> matches) {
  if (matches == matches_) return;
  matches_ = std::move(matches);
  // The kept outlines were drawn with the old matches, so they have to be drawn again.
  ViewChanged();
}

void RegionMap::SetRegions(const Precinct* set) {
  // Read before Clear rebuilds the legend, so the colouring carries over to the new set.
  const MapAttribute colour = legend_.attribute;
  Clear();
  if (set != nullptr) shapes_.Build(*set);
  // Must come before FitAll, which keeps room for the legend by its size.
  legend_ = BuildLegend(shapes_, colour);
  FitAll();
}

void RegionMap::FitAll() {
  FitBox(DrawnExtent());
  ViewChanged();
}

void RegionMap::FitRegion(int index) {
  // A region with no usable points has empty bounds and nothing to fit, so the view stays.
  if (index < 0 || index >= shapes_.size() || shapes_.Bounds(index).Empty()) return;
  MapRect box = shapes_.Bounds(index);
  if (index == scene_.shown) {
    if (symbols_.has_respawn) box.Add(symbols_.respawn.x, symbols_.respawn.z);
    for (const MapSymbols::Mark& m : symbols_.marks) box.Add(m.pos.x, m.pos.z);
  }
  // Some of the neighbourhood: the box grown by half its size on each side,
  // and by at least a typical region's size.
  const double grow = std::max({box.Width() / 2, box.Height() / 2, shapes_.typical_size()});
  // With a typical size of 30, a box of 100 by 40 grows by 50 on each side to 200 by 140. A growth
  // that is zero or not finite would help nothing or spoil the box, so the box is then fitted as
  // it is.
  if (std::isfinite(grow) && grow > 0) {
    box.x0 -= grow;
    box.x1 += grow;
    box.z0 -= grow;
    box.z1 += grow;
  }
  FitBox(box);
  ViewChanged();
}

void RegionMap::SetShown(int index, const Precinct* region, bool follow) {
  // Cleared before any return, so no symbol of the region shown before is left over.
  symbols_ = MapSymbols();
  if (index < 0 || index >= shapes_.size() || region == nullptr) {
    scene_.shown = -1;
    update();
    return;
  }
  scene_.shown = index;
  // Points that are not finite are left out here, which keeps them out of the boxes that FitRegion
  // and DrawnExtent build from the symbols.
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
    // Larger z is higher on the widget, so the top left corner comes from x0 and z1.
    const QRectF on(scene_.view.ToWidget(b.x0, b.z1), scene_.view.ToWidget(b.x1, b.z0));
    const QRectF widget = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Both sides must be under 8 pixels, so a long thin region, say 300 by 2, does not count as
    // tiny.
    const bool tiny = on.width() < 8 && on.height() < 8 && (b.Width() > 0 || b.Height() > 0);
    if (!widget.contains(on) || tiny) FitRegion(index);
  }
  // The shown region's name moves from the kept layer to the top.
  outlines_valid_ = false;
  update();
}

int RegionMap::RegionAt(QPoint p) const {
  // Half a pixel is added to test the middle of the pixel rather than its corner.
  const MapPoint at = scene_.view.ToPlane(QPointF(p) + QPointF(0.5, 0.5));
  // The reach is fixed on the screen, so it is divided by the scale: 4 pixels at 2 pixels per unit
  // are 2 units.
  return shapes_.HitTest(at.x, at.z, kPickPixels / scene_.view.scale());
}

QString RegionMap::HoverText(QPoint p) const {
  // The shown region's marks first: they lie on top.
  if (scene_.shown >= 0) {
    for (const MapSymbols::Mark& m : symbols_.marks) {
      const QPointF at = scene_.view.ToWidget(m.pos.x, m.pos.z);
      // The first mark in list order within 6 pixels is named, even if a later one is nearer.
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

void RegionMap::SetView(const MapView& view) {
  scene_.view = view;
  scene_.view.SetSize(size());
  ViewChanged();
}

// Also drops a shift not yet painted; with both flags off, paintEvent draws the outlines afresh
// for the present view.
void RegionMap::ViewChanged() {
  outlines_valid_ = false;
  shifted_ = false;
  shift_ = QPoint();
  update();
}

// The caller has already panned the view; this only records how far the kept image lags behind.
// Steps add up until the next paint: (9, 0) and (13, 7) make (22, 7). When the image is neither
// valid nor shifted, a full redraw is due anyway and no shift is needed.
void RegionMap::Panned(int dx, int dy) {
  if (!outlines_valid_ && !shifted_) {
    update();
    return;
  }
  outlines_valid_ = false;
  shifted_ = true;
  shift_ += QPoint(dx, dy);
  update();
}

void RegionMap::SetHovered(int index) {
  // Mouse moves come often; without this test each one would cause a repaint.
  if (index == scene_.hovered) return;
  scene_.hovered = index;
  update();
}

// Brings outlines_ up to date in one of three ways: used as it is, moved with its bare edges
// filled in, or drawn anew. It then paints the layers from bottom to top.
void RegionMap::paintEvent(QPaintEvent*) {
  scene_.view.SetSize(size());
  const qreal dpr = devicePixelRatioF();
  // Moving pays only while much of the old image stays in sight: in a pane 400 pixels wide, a
  // sideways shift of 200 or more falls through to the full redraw. So does a changed size or
  // pixel ratio.
  if (!outlines_valid_ && shifted_ && outlines_.size() == size() * dpr && std::abs(shift_.x()) < width() / 2 &&
      std::abs(shift_.y()) < height() / 2) {
    // Moved: the kept picture moves, and the bands that came into sight
    // are drawn as views of their own.
    QImage moved(outlines_.size(), QImage::Format_ARGB32_Premultiplied);
    moved.setDevicePixelRatio(dpr);
    moved.fill(Qt::transparent);
    QPainter layer(&moved);
    layer.setFont(font());
    layer.drawImage(QPointF(shift_), outlines_);
    std::vector<QRect> bands;
    const int w = width(), h = height(), dx = shift_.x(), dy = shift_.y();
    // A shift to the right bares the left edge: dx = 9 in a pane 300 pixels high gives a band 9
    // wide and 300 high at x 0.
    if (dx > 0) bands.emplace_back(0, 0, dx, h);
    if (dx < 0) bands.emplace_back(w + dx, 0, -dx, h);
    if (dy > 0) bands.emplace_back(0, 0, w, dy);
    if (dy < 0) bands.emplace_back(0, h + dy, w, -dy);
    for (const QRect& band : bands) {
      MapScene part = scene_;
      part.labels = false;
      part.view.SetSize(band.size());
      // The band's view keeps the scale and takes the plane point under the band's middle as its
      // centre, so its lines meet those of the moved image.
      part.view.SetCenter(scene_.view.ToPlane(QRectF(band).center()));
      layer.save();
      // The clip is set before the translation because the band is given in widget coordinates.
      layer.setClipRect(band);
      layer.translate(band.topLeft());
      PaintMapOutlines(layer, part, nullptr);
      layer.restore();
    }
    layer.end();
    outlines_ = moved;
    outlines_valid_ = true;
    shifted_ = false;
    shift_ = QPoint();
  }
  // Reached with a valid image after a successful move; otherwise this is the full redraw, and any
  // shift left over is void.
  if (!outlines_valid_ || outlines_.size() != size() * dpr) {
    shifted_ = false;
    shift_ = QPoint();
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
  // drawRect with a thin pen reaches one pixel past the given width and height, so the rectangle
  // is made one smaller to keep the right and bottom lines in sight.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void RegionMap::resizeEvent(QResizeEvent*) {
  // Read before SetSize overwrites it; a size of at most 1 by 1 means the pane had no real size
  // yet.
  const QSizeF old = scene_.view.size();
  scene_.view.SetSize(size());
  // Keep what was in the middle in the middle; a first size fits the set.
  if (old.width() <= 1 && old.height() <= 1) FitBox(DrawnExtent());
  PlaceStrip();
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
    // Distance is the sum of both axes, so 2 right and 2 down already start a drag. Once started,
    // it stays one even if the cursor returns to where it was pressed.
    if (!dragging_ && (p - press_at_).manhattanLength() >= kDragStart) {
      dragging_ = true;
      setCursor(Qt::ClosedHandCursor);
    }
    if (dragging_) {
      // On the first step last_mouse_ is still the press point, so the pixels used up by the
      // threshold are made good and the grabbed point stays under the cursor.
      scene_.view.Pan(p.x() - last_mouse_.x(), p.y() - last_mouse_.y());
      Panned(p.x() - last_mouse_.x(), p.y() - last_mouse_.y());
      last_mouse_ = p;
    }
  } else {
    SetHovered(RegionAt(p));
  }
  if (on_cursor_text) {
    // Worked out after any pan above, so the line gives the place under the cursor in the moved
    // view.
    const MapPoint at = scene_.view.ToPlane(QPointF(p) + QPointF(0.5, 0.5));
    QString line = QString::fromUtf16(u"横向 ") + Coordinate(at.x) + QString::fromUtf16(u"  纵向 ") +
                   Coordinate(at.z);
    const QString what = HoverText(p);
    if (!what.isEmpty()) line += QStringLiteral("  ") + what;
    on_cursor_text(line);
  }
}

void RegionMap::mouseReleaseEvent(QMouseEvent* event) {
  // Without a left press that began on the map, a release is no click.
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (dragging_) {
    dragging_ = false;
    setCursor(Qt::CrossCursor);
    ViewChanged();  // the names back, drawn for the whole view
    return;
  }
  const int i = RegionAt(event->position().toPoint());
  if (i >= 0 && on_region_clicked) on_region_clicked(i);
}

void RegionMap::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 for one notch; finer wheels send parts of it, so 60 zooms by the square root of
  // 1.25, about 1.12.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return;
  scene_.view.ZoomAbout(event->position(), std::pow(kZoomStep, notches));
  ViewChanged();
  event->accept();
}

void RegionMap::keyPressEvent(QKeyEvent* event) {
  const QPointF middle(width() / 2.0, height() / 2.0);
  // An eighth of the shorter side but at least 16 pixels: 400 by 300 gives 37, as the division is
  // on integers.
  const double step = std::max(16, std::min(width(), height()) / 8);
  switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_F:
      FitAll();
      break;
    case Qt::Key_Z:
      ZoomToShown();
      break;
    case Qt::Key_Plus:
    // On many keyboards plus shares its key with the equals sign, so zooming in needs no Shift.
    case Qt::Key_Equal:
      scene_.view.ZoomAbout(middle, kZoomStep);
      ViewChanged();
      break;
    case Qt::Key_Minus:
      scene_.view.ZoomAbout(middle, 1 / kZoomStep);
      ViewChanged();
      break;
    case Qt::Key_Left:
      // The picture moves right, which brings what lies to the left into sight.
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
      // Returns before accept(), so a key the base class ignores can go on to the parent widget.
      return;
  }
  event->accept();
}

void RegionMap::leaveEvent(QEvent*) {
  // No move event comes from outside the widget, so the last hovered region would otherwise stay
  // marked.
  SetHovered(-1);
  if (on_cursor_text) on_cursor_text(QString());
}

bool RegionMap::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = HoverText(help->pos());
    if (text.isEmpty()) {
      // Takes down a tip left from an earlier place once the cursor rests over nothing.
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
}
