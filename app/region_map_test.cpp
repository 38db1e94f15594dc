// The map pane on real widgets (offscreen): what it draws, what a click
// picks, fitting and zooming; and the view behind it.
#include "app/region_map.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QWheelEvent>
#include <cmath>
#include <numbers>
#include <limits>
#include <utility>
#include <vector>

#include "app/map_painter.h"
#include "app/map_shapes.h"
#include "app/map_view.h"
#include "region/precinct.h"
#include "region/region_test_util.h"
#include "ui/test_application.h"

namespace {

using region_test::Fill;
using region_test::Shape;

// Outer square 0..100, a square 40..60 inside it, a square 200..300 apart.
std::vector<Shape> Nested() {
  return {{u"Outer", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}},
          {u"Inner", {{40, 40}, {60, 40}, {60, 60}, {40, 60}}},
          {u"Apart", {{200, 0}, {300, 0}, {300, 100}, {200, 100}}}};
}

class RegionMapTest : public testing::Test {
 protected:
  // Qt needs an application object before the first widget is constructed, and every test here
  // constructs its map in its body.
  void SetUp() override { ui::TestApplication(); }

  // A shown map of `shapes`, `w` x `h` pixels.
  void Show(RegionMap& map, Precinct& set, const std::vector<Shape>& shapes, int w = 400,
            int h = 300) {
    Fill(&set, shapes);
    map.resize(w, h);
    // Size and visibility come before the regions, and the events in between deliver the pending
    // resize, so SetRegions fits the shapes to the final w x h.
    map.show();
    QApplication::processEvents();
    map.SetRegions(&set);
    QApplication::processEvents();
  }
  // Uses the view as it is at the call, so a point has to be converted again after a zoom, pan or
  // fit. Rounding to a whole pixel can move it by up to half a pixel on each axis.
  QPoint At(const RegionMap& map, double x, double z) {
    return map.view().ToWidget(x, z).toPoint();
  }
  QRgb Pixel(RegionMap& map, double x, double z) {
    const QImage image = map.grab().toImage();
    // Widget coordinates index the image directly, which holds only while the grab has a device
    // pixel ratio of 1.
    const QPoint p = At(map, x, z);
    return image.pixel(p);
  }
};

TEST_F(RegionMapTest, ShownRegionIsFilledInsideAndNotOutside) {
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, Nested());
  map.SetShown(0, set.regions[0], false);
  const QRgb fill = map_colors::ShownFill().rgb();
  EXPECT_EQ(Pixel(map, 20, 20), fill);
  EXPECT_EQ(Pixel(map, 80, 70), fill);
  EXPECT_NE(Pixel(map, 150, 50), fill);   // between the squares
  EXPECT_NE(Pixel(map, 250, 50), fill);   // inside another, unshown region
  EXPECT_EQ(Pixel(map, 150, 50), map_colors::Background().rgb());
  // Another shown region moves the fill.
  map.SetShown(2, set.regions[2], false);
  EXPECT_EQ(Pixel(map, 250, 50), fill);
  EXPECT_NE(Pixel(map, 20, 20), fill);
  // None shown: no fill anywhere.
  map.SetShown(-1, nullptr, false);
  EXPECT_NE(Pixel(map, 250, 50), fill);
}

TEST_F(RegionMapTest, ClickInsideNestedPolygonSelectsTheInnerRegion) {
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, Nested());
  std::vector<int> clicked;
  map.on_region_clicked = [&](int i) { clicked.push_back(i); };
  // (50, 50) lies in both Outer (area 10000) and Inner (area 400), and the smaller one, index 1,
  // must win. The fourth click hits no region and must not call back at all, so three entries are
  // expected rather than a -1.
  QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, At(map, 50, 50));
  QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, At(map, 10, 90));
  QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, At(map, 290, 10));
  QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, At(map, 150, 50));  // nothing there
  EXPECT_EQ(clicked, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(map.HoverText(At(map, 50, 50)), QString::fromUtf16(u"Inner  (区域编号 101)"));
  EXPECT_TRUE(map.HoverText(At(map, 150, 50)).isEmpty());
}

TEST_F(RegionMapTest, ShownRegionsMarksAreNamedOnHover) {
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, Nested());
  auto* mark = new Precinct::MARK();
  mark->name = VWString(u"Old Well");
  // Plane position (20, 80) is also inside Outer, so the first hover check proves that a mark
  // takes precedence over the region around it.
  mark->pos = Point3{20, 0, 80};
  set.regions[0]->marks.Add(mark);
  map.SetShown(0, set.regions[0], false);
  EXPECT_EQ(map.HoverText(At(map, 20, 80)), QString::fromUtf16(u"标记 Old Well"));
  // Away from the mark, the region itself.
  EXPECT_EQ(map.HoverText(At(map, 10, 10)), QString::fromUtf16(u"Outer  (区域编号 100)"));
  // The marks belong to the shown region only.
  map.SetShown(2, set.regions[2], false);
  EXPECT_EQ(map.HoverText(At(map, 20, 80)), QString::fromUtf16(u"Outer  (区域编号 100)"));
}

TEST_F(RegionMapTest, DragPansAndIsNoClick) {
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, Nested());
  int clicks = 0;
  map.on_region_clicked = [&](int) { ++clicks; };
  const QPoint from = At(map, 50, 50);
  // Computed back from the rounded pixel, not taken as (50, 50); otherwise the rounding alone
  // would exceed the 1e-9 tolerance below.
  const MapPoint before = map.view().ToPlane(QPointF(from));
  QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier, from);
  // A move has no button as its cause; the held left button appears only in the buttons state,
  // which is what marks this as a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(30, 20)), map.mapToGlobal(QPointF(from + QPoint(30, 20))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&map, &move);
  QTest::mouseRelease(&map, Qt::LeftButton, Qt::NoModifier, from + QPoint(30, 20));
  EXPECT_EQ(clicks, 0);
  // The plane point that was under the press is now under the release.
  const MapPoint after = map.view().ToPlane(QPointF(from + QPoint(30, 20)));
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.z, before.z, 1e-9);
}

TEST_F(RegionMapTest, FitShowsEveryRegion) {
  RegionMap map(nullptr);
  Precinct set;
  std::vector<Shape> shapes = Nested();
  // Stretches the set's box to x -5000..300 and z 0..3010. In a widget 300 pixels wide the 5300
  // units of width are the tight side, so the scale can be at most about 0.057 pixels per unit.
  shapes.push_back({u"Far", {{-5000, 3000}, {-4990, 3000}, {-4990, 3010}}});
  Show(map, set, shapes, 300, 500);
  // Zoomed far in and moved away, then fitted with the key.
  map.setFocus();
  for (int k = 0; k < 20; ++k) QTest::keyClick(&map, Qt::Key_Plus);
  QTest::keyClick(&map, Qt::Key_Left);
  QTest::keyClick(&map, Qt::Key_Home);
  const QRectF widget(0, 0, map.width(), map.height());
  for (int i = 0; i < map.shapes().size(); ++i) {
    // Two opposite corners are enough: the axes are not rotated, so the rest of the box lies
    // between them.
    const MapRect& b = map.shapes().Bounds(i);
    EXPECT_TRUE(widget.contains(map.view().ToWidget(b.x0, b.z0))) << i;
    EXPECT_TRUE(widget.contains(map.view().ToWidget(b.x1, b.z1))) << i;
  }
  // North is up: a larger z is higher on the widget.
  EXPECT_LT(map.view().ToWidget(0, 100).y(), map.view().ToWidget(0, 0).y());
  // Equal scale on both axes.
  const QPointF o = map.view().ToWidget(0, 0);
  // Widget y grows downwards while z grows upwards, hence the swapped order of the second
  // difference.
  EXPECT_NEAR(map.view().ToWidget(10, 0).x() - o.x(), o.y() - map.view().ToWidget(0, 10).y(), 1e-9);
}

TEST_F(RegionMapTest, WheelZoomKeepsThePointUnderTheCursor) {
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, Nested());
  const double scale = map.view().scale();
  for (QPoint at : {QPoint(37, 211), QPoint(350, 20), QPoint(200, 150)}) {
    // The net effect is 2 notches in at each cursor position, 6 over the test, so the final scale
    // must differ from the first. Qt reports one ordinary wheel notch as an angle of 120.
    for (int notches : {1, 3, -2}) {
      const MapPoint before = map.view().ToPlane(QPointF(at));
      QWheelEvent wheel(QPointF(at), map.mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120 * notches),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(&map, &wheel);
      const MapPoint after = map.view().ToPlane(QPointF(at));
      // The tolerance grows with the coordinate but never drops below 1e-9, so values near zero
      // are not held to an impossible precision.
      EXPECT_NEAR(after.x, before.x, 1e-9 * std::max(1.0, std::fabs(before.x)));
      EXPECT_NEAR(after.z, before.z, 1e-9 * std::max(1.0, std::fabs(before.z)));
    }
  }
  EXPECT_NE(map.view().scale(), scale);
}

TEST_F(RegionMapTest, BadShapesDrawWhatTheyCanAndNeverFail) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  std::vector<Shape> shapes = {
      {u"NaN", {{nan, 0}, {10, nan}, {10, 10}, {0, 10}, {0, 0}}},
      {u"Infinite", {{inf, 0}, {-inf, 5}, {1, 1}}},
      {u"Enormous", {{-big, -big}, {big, -big}, {big, big}, {-big, big}}},
      {u"Flat", {{0, 0}, {50, 50}, {100, 100}}},
      {u"Point", {{20, 30}}},
      {u"Line", {{60, 10}, {90, 10}}},
      {u"None", {}},
  };
  Shape many{u"Many", {}};
  for (int k = 0; k < 65536; ++k) {
    const double a = 2 * std::numbers::pi * k / 65536;
    many.xz.push_back({static_cast<float>(500 + 40 * std::cos(a)), static_cast<float>(40 * std::sin(a))});
  }
  shapes.push_back(many);
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, shapes);
  EXPECT_EQ(map.shapes().size(), static_cast<int>(shapes.size()));
  int n = 0;
  map.shapes().Points(0, &n);
  EXPECT_EQ(n, 3);  // the two NaN points are left out
  EXPECT_TRUE(map.shapes().Bounds(6).Empty());
  EXPECT_GT(map.view().scale(), 0);
  EXPECT_TRUE(std::isfinite(map.view().scale()));
  for (int shown = -1; shown < map.shapes().size(); ++shown) {
    map.SetShown(shown, shown >= 0 ? set.regions[shown] : nullptr, true);
    EXPECT_FALSE(map.grab().toImage().isNull()) << shown;
  }
  // Zoomed in on a small part: the enormous square's edges are far outside.
  map.FitRegion(4);
  map.SetShown(2, set.regions[2], false);
  const QImage image = map.grab().toImage();
  // Inside the enormous square, everywhere is its fill.
  EXPECT_EQ(image.pixel(5, map.height() / 2), map_colors::ShownFill().rgb());
  // The point and the line can be picked; the point wins over the squares.
  EXPECT_EQ(map.RegionAt(At(map, 20, 30)), 4);
  map.FitAll();
  EXPECT_EQ(map.shapes().HitTest(75, 10, 1), 5);
  EXPECT_EQ(map.shapes().HitTest(50, 50, 1), 3);  // the flat one, as a line
  EXPECT_EQ(map.shapes().HitTest(500, 0, 1), 7);
}

TEST_F(RegionMapTest, FilterDimsTheRegionsItDoesNotMatch) {
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, Nested());
  // The left edge of "Apart" and of "Outer", half way up.
  auto edge = [&](double x) {
    const QImage image = map.grab().toImage();
    const QPoint p = At(map, x, 50);
    // The edge may fall on either pixel beside the rounded point.
    for (int dx = -1; dx <= 1; ++dx) {
      const QRgb c = image.pixel(p + QPoint(dx, 0));
      if (c != map_colors::Background().rgb()) return QColor(c);
    }
    return QColor(map_colors::Background());
  };
  const QColor plain = edge(200);
  EXPECT_NE(plain, map_colors::Background());
  map.SetFilterMatch({true, true, false});
  EXPECT_EQ(edge(200), map_colors::Dimmed());
  EXPECT_EQ(edge(0), plain);
  map.SetFilterMatch({});
  EXPECT_EQ(edge(200), plain);
}

// Respawn point and one mark of region `r`.
void AddSymbols(Precinct* r, Point3 respawn, Point3 mark) {
  r->respawn = respawn;
  auto* m = new Precinct::MARK();
  m->name = VWString(u"Gate");
  m->pos = mark;
  r->marks.Add(m);
}

// Whether plane point (x, z) lies on the widget below the buttons.
bool InView(const RegionMap& map, double x, double z) {
  const QPointF p = map.view().ToWidget(x, z);
  return p.x() >= 0 && p.x() < map.width() && p.y() >= map.ToolBand() && p.y() < map.height();
}

QToolButton* Button(RegionMap& map, const char16_t* text) {
  for (QToolButton* b : map.findChildren<QToolButton*>()) {
    if (b->text() == QString::fromUtf16(text)) return b;
  }
  return nullptr;
}

TEST_F(RegionMapTest, FitTakesInTheShownRegionsRespawnAndMarksAndLeavesTheButtonsFree) {
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, Nested());
  AddSymbols(set.regions[1], Point3{900, 0, 700}, Point3{-400, 0, -250});
  map.SetShown(1, set.regions[1], false);
  map.setFocus();
  QTest::keyClick(&map, Qt::Key_Home);
  EXPECT_TRUE(InView(map, 900, 700));
  EXPECT_TRUE(InView(map, -400, -250));
  for (int i = 0; i < map.shapes().size(); ++i) {
    const MapRect& b = map.shapes().Bounds(i);
    EXPECT_TRUE(InView(map, b.x0, b.z0) && InView(map, b.x1, b.z1)) << i;
  }
  // The "全图" button does the same from anywhere.
  for (int k = 0; k < 10; ++k) QTest::keyClick(&map, Qt::Key_Plus);
  EXPECT_FALSE(InView(map, 900, 700));
  ASSERT_NE(Button(map, u"全图"), nullptr);
  Button(map, u"全图")->click();
  EXPECT_TRUE(InView(map, 900, 700) && InView(map, -400, -250));
  // Nothing fitted lies under the buttons: the top of what is drawn is below them.
  EXPECT_GE(map.view().ToWidget(0, map.DrawnExtent().z1).y(), map.ToolBand());
}

TEST_F(RegionMapTest, ZoomToSelectedBringsTheRegionItsRespawnAndMarksIntoView) {
  RegionMap map(nullptr);
  Precinct set;
  std::vector<Shape> shapes = Nested();
  shapes.push_back({u"Far", {{-50000, 30000}, {-49990, 30000}, {-49990, 30010}}});
  Show(map, set, shapes);
  AddSymbols(set.regions[2], Point3{330, 0, 140}, Point3{180, 0, -30});
  map.SetShown(2, set.regions[2], false);
  const double whole = map.view().scale();
  map.setFocus();
  QTest::keyClick(&map, Qt::Key_Z);
  EXPECT_GT(map.view().scale(), whole * 10);
  for (auto [x, z] : {std::pair{200.0, 0.0}, {300.0, 100.0}, {330.0, 140.0}, {180.0, -30.0}}) {
    EXPECT_TRUE(InView(map, x, z)) << x << "," << z;
  }
  // The button after a move elsewhere.
  map.FitRegion(3);
  EXPECT_FALSE(InView(map, 330, 140));
  ASSERT_NE(Button(map, u"选中"), nullptr);
  Button(map, u"选中")->click();
  EXPECT_TRUE(InView(map, 330, 140) && InView(map, 180, -30) && InView(map, 300, 100));
}

TEST_F(RegionMapTest, ColourByPriorityColoursOutlinesAndShowsTheLegend) {
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, Nested(), 500, 300);
  set.regions[0]->priority = 5;
  set.regions[1]->priority = 5;
  set.regions[2]->priority = 7;
  map.SetRegions(&set);
  map.SetColourBy(MapAttribute::kPriority);
  map.FitAll();
  const MapLegend& legend = map.legend();
  ASSERT_EQ(legend.entries.size(), 2u);
  EXPECT_EQ(legend.entries[0].text, QStringLiteral("5"));
  EXPECT_EQ(legend.entries[0].regions, 2);
  EXPECT_EQ(legend.entries[1].text, QStringLiteral("7"));
  EXPECT_NE(legend.entries[0].colour, legend.entries[1].colour);
  const QImage image = map.grab().toImage();
  // The left edge of "Apart" (priority 7) in the colour of 7.
  const QPoint edge = At(map, 200, 50);
  bool coloured = false;
  for (int dx = -1; dx <= 1; ++dx) coloured |= QColor(image.pixel(edge + QPoint(dx, 0))) == legend.entries[1].colour;
  EXPECT_TRUE(coloured);
  // The legend's swatches are drawn (top right, below the buttons), and
  // fitting left them their room: no region reaches under them.
  int swatch = 0;
  for (int y = map.ToolBand(); y < map.height() / 2; ++y) {
    for (int x = map.width() * 3 / 4; x < map.width(); ++x) swatch += QColor(image.pixel(x, y)) == legend.entries[0].colour;
  }
  EXPECT_GT(swatch, 20);
  const QSizeF room = LegendSize(legend, map.font());
  EXPECT_LE(map.view().ToWidget(map.shapes().extent().x1, 0).x(), map.width() - room.width());
  // No colouring: one outline colour, no legend.
  map.SetColourBy(MapAttribute::kNone);
  EXPECT_TRUE(map.legend().empty());
  EXPECT_EQ(map.colour_by(), MapAttribute::kNone);
}

TEST_F(RegionMapTest, NamesDoNotOverlapAndTheShownOneKeepsItsPlace) {
  // Many regions with long names over each other, the shown one among them.
  std::vector<Shape> shapes;
  for (int k = 0; k < 60; ++k) {
    const float x = static_cast<float>(k % 10) * 37, z = static_cast<float>(k / 10) * 23;
    shapes.push_back({u"A rather long region name", {{x, z}, {x + 160, z}, {x + 160, z + 90}, {x, z + 90}}});
  }
  Precinct set;
  Fill(&set, shapes);
  MapShapes mapped;
  mapped.Build(set);
  MapScene scene;
  scene.shapes = &mapped;
  scene.view.SetSize(QSizeF(600, 400));
  scene.view.Fit(mapped.extent(), 10);
  scene.shown = 33;
  QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  MapPaintStats stats;
  PaintMap(painter, scene, &stats);
  const QRectF shown = ShownLabelBox(painter, scene);
  ASSERT_FALSE(shown.isEmpty());
  ASSERT_GE(stats.label_boxes.size(), 3u);
  EXPECT_EQ(stats.label_boxes[0], shown);
  for (size_t a = 0; a < stats.label_boxes.size(); ++a) {
    for (size_t b = a + 1; b < stats.label_boxes.size(); ++b) {
      EXPECT_FALSE(stats.label_boxes[a].intersects(stats.label_boxes[b])) << a << " " << b;
    }
  }
}

TEST_F(RegionMapTest, ViewExportsAsPngAndWellFormedSvg) {
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, Nested());
  AddSymbols(set.regions[0], Point3{20, 0, 20}, Point3{80, 0, 80});
  map.SetShown(0, set.regions[0], false);
  map.SetColourBy(MapAttribute::kPriority);
  map.SetGrid(true);
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("view.png")), svg = dir.filePath(QStringLiteral("view.svg"));
  ASSERT_TRUE(map.ExportPng(png));
  const QImage image(png);
  EXPECT_EQ(image.size(), map.size());
  EXPECT_EQ(QColor(image.pixel(At(map, 50, 30))), map_colors::ShownFill());
  ASSERT_TRUE(map.ExportSvg(svg));
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  int paths = 0, titles = 0;
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement) {
      paths += xml.name() == QStringLiteral("path");
      if (xml.name() == QStringLiteral("title") && xml.readElementText() == QStringLiteral("Apart")) ++titles;
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_GE(paths, 4);  // three outlines and the shown one's fill at least
  EXPECT_EQ(titles, 1);
  EXPECT_FALSE(map.ExportSvg(dir.filePath(QStringLiteral("no/such/folder.svg"))));
}

TEST_F(RegionMapTest, SelfCrossingRegionOfManyPointsIsFilledAndOutlined) {
  // A star of 100,000 chords a third of the way round: every edge crosses
  // thousands of others, and the disc inside them, wound an odd number of
  // times, is inside.
  Shape tangle{u"Tangle", {}};
  const int n = 100000, step = 33333;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * static_cast<double>((static_cast<int64_t>(k) * step) % n) / n;
    tangle.xz.push_back({static_cast<float>(500 + 500 * std::cos(a)), static_cast<float>(500 + 500 * std::sin(a))});
  }
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, {tangle});
  map.SetShown(0, set.regions[0], true);
  const QImage image = map.grab().toImage();
  ASSERT_FALSE(image.isNull());
  // Both inside and outside pixels of the even-odd rule are there, and the outline.
  int fill = 0, outline = 0;
  for (int y = 40; y < map.height() - 40; ++y) {
    for (int x = 40; x < map.width() - 40; ++x) {
      const QColor c(image.pixel(x, y));
      fill += c == map_colors::ShownFill();
      outline += c == map_colors::ShownOutline();
    }
  }
  EXPECT_GT(fill, 100);
  EXPECT_GT(outline, 100);
}

TEST_F(RegionMapTest, DragMovesTheKeptPictureAsAFullRedrawWouldDrawIt) {
  // Unnamed squares on a grid, so that no name differs between the two.
  std::vector<Shape> shapes;
  for (int k = 0; k < 400; ++k) {
    const float x = static_cast<float>(k % 20) * 50, z = static_cast<float>(k / 20) * 50;
    shapes.push_back({u"", {{x, z}, {x + 37, z}, {x + 37, z + 29}, {x, z + 29}}});
  }
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, shapes);
  for (int k = 0; k < 6; ++k) QTest::keyClick(&map, Qt::Key_Plus);
  map.grab();
  QPoint at(200, 150);
  auto send = [&map](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), map.mapToGlobal(QPointF(p)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&map, &e);
  };
  send(QEvent::MouseButtonPress, at, Qt::LeftButton);
  for (QPoint step : {QPoint(9, 0), QPoint(13, 7), QPoint(-4, 11), QPoint(0, -6)}) {
    at += step;
    send(QEvent::MouseMove, at, Qt::LeftButton);
    map.grab();  // each step drawn from the one before
  }
  const QImage dragged = map.grab().toImage();
  send(QEvent::MouseButtonRelease, at, Qt::NoButton);
  const QImage redrawn = map.grab().toImage();
  int differ = 0;
  for (int y = map.ToolBand(); y < map.height(); ++y) {
    for (int x = 0; x < map.width(); ++x) differ += dragged.pixel(x, y) != redrawn.pixel(x, y);
  }
  EXPECT_LT(differ, map.width() * map.height() / 500);  // a few pixels at the band edges at most
}

TEST_F(RegionMapTest, EmptySetDrawsBackground) {
  RegionMap map(nullptr);
  Precinct set;
  Show(map, set, {});
  const QImage image = map.grab().toImage();
  EXPECT_EQ(image.pixel(map.width() / 2, map.height() / 2), map_colors::Background().rgb());
  EXPECT_EQ(map.RegionAt(QPoint(10, 10)), -1);
}

TEST(MapViewTest, FitZoomAndPanStayFiniteForAnyBox) {
  MapView v;
  v.SetSize(QSizeF(200, 100));
  // An ordinary box, a single point, a box whose 6.8e38 extent overflows float but not double, and
  // a sliver with no height. The view is reused, so each later Fit starts from the extreme state
  // the previous case left.
  struct Case {
    double x0, z0, x1, z1;
  } cases[] = {{0, 0, 100, 100}, {5, 5, 5, 5}, {-3.4e38, -3.4e38, 3.4e38, 3.4e38}, {0, 0, 1e-30, 0}};
  for (const Case& c : cases) {
    MapRect box;
    box.Add(c.x0, c.z0);
    box.Add(c.x1, c.z1);
    v.Fit(box, 10);
    EXPECT_TRUE(std::isfinite(v.scale()) && v.scale() > 0);
    // The box's middle must land on the middle of the 200 x 100 widget, (100, 50), whatever the
    // scale.
    const QPointF mid = v.ToWidget(c.x0 / 2 + c.x1 / 2, c.z0 / 2 + c.z1 / 2);
    EXPECT_NEAR(mid.x(), 100, 1e-6);
    EXPECT_NEAR(mid.y(), 50, 1e-6);
    // 200 steps of 10 ask for a factor of 1e200, which runs into the upper limit; the 400 steps of
    // 0.1 then more than undo that and reach the lower one.
    for (int k = 0; k < 200; ++k) v.ZoomAbout(QPointF(3, 4), 10);
    EXPECT_LE(v.scale(), MapView::kMaxScale);
    for (int k = 0; k < 400; ++k) v.ZoomAbout(QPointF(3, 4), 0.1);
    EXPECT_GE(v.scale(), MapView::kMinScale);
    // Done at the small end of the scale, where one pixel spans the most plane distance and a huge
    // pan is most likely to leave the range of double.
    v.Pan(1e300, -1e300);
    EXPECT_TRUE(std::isfinite(v.center().x) && std::isfinite(v.center().z));
  }
}

}  // namespace
