// bench-libs: tollgrove_viewer_lib
//
// The viewer's map and list, in the same run as what a Qt programmer would
// write instead:
//   - drawing frames of three sets of 100,000 regions (bench/map_sets.h:
//     compact, heavily overlapping, spanning the world): the whole set
//     fitted, a zoomed view of about 1% of the world (each frame one wheel
//     notch in or out from the last), and a pan frame (a drag in the map
//     pane over a view of about 10% of the world, a few pixels per frame), our
//     painter (tree, level of detail on the pixel grid, coverage) against a
//     plain QPainter::drawPolygon loop over every region without an index;
//     and a region of 1,000,000 points (and one of 100,000 self-crossing
//     points) shown and fitted, against one drawPolygon of all its points;
//   - drawing a middle view of about 10,000 compact regions some ten pixels
//     across: the same two;
//   - hit-testing a click: the tree against a scan with QPolygonF::containsPoint;
//   - a filter keystroke (a 2-letter text) in the window, list refilled,
//     against a QSortFilterProxyModel over a QStringListModel;
//   - opening the 100,000-region file in the window, and showing a region of
//     1,000,000 points (list views and map) against a QTreeWidget filled
//     with one item per point in one pass.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListView>
#include <QPainter>
#include <QPolygonF>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTableView>
#include <QTreeWidget>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/map_painter.h"
#include "app/map_shapes.h"
#include "app/map_view.h"
#include "region/precinct.h"
#include "app/region_map.h"
#include "app/tollgrove_dlg.h"
#include "app/tollgrove_resources.h"
#include "bench/map_sets.h"
#include "bench/region_file_util.h"
#include "ui/dialog.h"

namespace {

using map_sets::Kind;
using map_sets::Outline;
constexpr int kRegions = map_sets::kRegions;
constexpr int kGrid = map_sets::kGrid;
constexpr double kCell = map_sets::kCell;
const QSize kFrame(1000, 800);

const std::vector<Outline>& Outlines() { return map_sets::Outlines(Kind::kCompact); }

// The outlines of `kind` as a region set, as Load would make it, with the
// shapes the map takes from it and the plain loop's polygons.
struct Drawn {
  Precinct set;
  MapShapes shapes;
  std::vector<QPolygonF> polygons;
};

const Drawn& DrawnSet(Kind kind) {
  static std::unique_ptr<Drawn> sets[5];
  std::unique_ptr<Drawn>& d = sets[static_cast<int>(kind)];
  if (d == nullptr) {
    d = std::make_unique<Drawn>();
    for (const Outline& o : map_sets::Outlines(kind)) {
      auto* r = new Precinct();
      std::u16string name(o.name.begin(), o.name.end());
      r->name = VWString(name.c_str());
      r->priority = o.priority;
      QPolygonF poly;
      for (auto [x, z] : o.xz) {
        r->points.push_back(Point3{x, 0, z});
        poly << QPointF(x, z);
      }
      d->set.regions.push_back(r);
      d->polygons.push_back(poly);
    }
    d->shapes.Build(d->set);
  }
  return *d;
}

const Precinct& Set() { return DrawnSet(Kind::kCompact).set; }
const MapShapes& Shapes() { return DrawnSet(Kind::kCompact).shapes; }
const std::vector<QPolygonF>& Polygons() { return DrawnSet(Kind::kCompact).polygons; }

MapView FittedView(Kind kind = Kind::kCompact) {
  MapView v;
  v.SetSize(kFrame);
  v.Fit(DrawnSet(kind).shapes.extent(), 12);
  return v;
}

// A view of `cells` x 0.8 `cells` grid cells about the middle of the world.
MapView CellsView(double cells) {
  MapView v;
  v.SetSize(kFrame);
  MapRect box;
  const double mid = kGrid * kCell / 2;
  box.Add(mid - cells / 2 * kCell, mid - cells * 0.4 * kCell);
  box.Add(mid + cells / 2 * kCell, mid + cells * 0.4 * kCell);
  v.Fit(box, 0);
  return v;
}

// About 100 compact regions: ten by ten cells in the middle of the set.
MapView ZoomedView() { return CellsView(10); }

// About 10,000 regions, each some ten pixels across: outlines, no dots.
MapView MiddleView() { return CellsView(100); }

// The view as a painter transform (north up).
QTransform ToTransform(const MapView& v) {
  const QPointF o = v.ToWidget(0, 0);
  return QTransform(v.scale(), 0, 0, -v.scale(), o.x(), o.y());
}

// Draws `view` of `kind` per iteration; with `pan`, the view moves by a few
// pixels before each frame, back and forth, as a drag moves it; with
// `notch`, it zooms in and out by one wheel notch in turn, so no frame is
// drawn at the scale of the one before.
void PaintOurs(benchmark::State& state, Kind kind, MapView view, int shown = kRegions / 2, bool pan = false,
               bool notch = false) {
  QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
  MapScene scene;
  scene.shapes = &DrawnSet(kind).shapes;
  scene.view = view;
  scene.shown = shown;
  MapPaintStats stats;
  int frame = 0;
  for (auto _ : state) {
    if (pan) scene.view.Pan((frame++ / 20) % 2 == 0 ? 7 : -7, 3);
    if (notch) scene.view.ZoomAbout(QPointF(500, 400), frame++ % 2 == 0 ? 1.25 : 0.8);
    image.fill(Qt::white);
    QPainter p(&image);
    PaintMap(p, scene, &stats);
  }
  state.counters["regions_in_view"] = stats.regions;
  state.counters["dots"] = stats.dots;
  state.counters["labels"] = stats.labels;
  state.counters["stride"] = stats.stride;
  state.counters["steps"] = static_cast<double>(stats.steps);
  state.SetLabel(map_sets::Name(kind));
}

void PaintPlainLoop(benchmark::State& state, Kind kind, MapView view, bool pan = false) {
  QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
  const auto& polys = DrawnSet(kind).polygons;
  int frame = 0;
  for (auto _ : state) {
    if (pan) view.Pan((frame++ / 20) % 2 == 0 ? 7 : -7, 3);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setTransform(ToTransform(view));
    p.setPen(QPen(map_colors::Outline(), 0));
    p.setBrush(Qt::NoBrush);
    for (const QPolygonF& poly : polys) p.drawPolygon(poly);
  }
  state.SetLabel(map_sets::Name(kind));
}

Kind SetArg(const benchmark::State& state) { return static_cast<Kind>(state.range(0)); }

// The frames of the three sets: full view, zoomed (~1% of the world), pan.
void BM_MapFull(benchmark::State& state) { PaintOurs(state, SetArg(state), FittedView(SetArg(state))); }
BENCHMARK(BM_MapFull)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
void BM_PeerDrawPolygonLoopFull(benchmark::State& state) {
  PaintPlainLoop(state, SetArg(state), FittedView(SetArg(state)));
}
BENCHMARK(BM_PeerDrawPolygonLoopFull)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.2);

void BM_MapZoomed(benchmark::State& state) {
  PaintOurs(state, SetArg(state), ZoomedView(), kRegions / 2, false, true);
}
BENCHMARK(BM_MapZoomed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
void BM_PeerDrawPolygonLoopZoomed(benchmark::State& state) { PaintPlainLoop(state, SetArg(state), ZoomedView()); }
BENCHMARK(BM_PeerDrawPolygonLoopZoomed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.2);

// A drag in the map pane itself: each frame the mouse moves a few pixels
// (back and forth) with the button held, and the pane repaints, as it does
// while the user drags.
void BM_MapPan(benchmark::State& state) {
  const Kind kind = SetArg(state);
  RegionMap map(nullptr);
  map.resize(kFrame);
  map.show();
  QApplication::processEvents();
  map.SetRegions(&DrawnSet(kind).set);
  MapView view = CellsView(30);
  map.SetView(view);
  map.repaint();
  QPoint at(500, 400);
  auto send = [&map](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), map.mapToGlobal(QPointF(p)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&map, &e);
  };
  send(QEvent::MouseButtonPress, at, Qt::LeftButton);
  int frame = 0;
  for (auto _ : state) {
    at += QPoint((frame++ / 20) % 2 == 0 ? 7 : -7, 3);
    if (at.y() > 700) at.setY(100);
    send(QEvent::MouseMove, at, Qt::LeftButton);
    map.repaint();
  }
  send(QEvent::MouseButtonRelease, at, Qt::NoButton);
  state.SetLabel(map_sets::Name(kind));
}
BENCHMARK(BM_MapPan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
void BM_PeerDrawPolygonLoopPan(benchmark::State& state) {
  PaintPlainLoop(state, SetArg(state), CellsView(30), true);
}
BENCHMARK(BM_PeerDrawPolygonLoopPan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.2);

// One region of a million points (3) or of 100,000 self-crossing ones (4),
// shown and fitted.
void BM_MapOneBigRegion(benchmark::State& state) { PaintOurs(state, SetArg(state), FittedView(SetArg(state)), 0); }
BENCHMARK(BM_MapOneBigRegion)->DenseRange(3, 4)->Unit(benchmark::kMillisecond);
void BM_PeerDrawPolygonOneBigRegion(benchmark::State& state) {
  QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
  const QPolygonF& poly = DrawnSet(SetArg(state)).polygons[0];
  const MapView view = FittedView(SetArg(state));
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setTransform(ToTransform(view));
    p.setPen(QPen(map_colors::ShownOutline(), 0));
    p.setBrush(map_colors::ShownFill());
    p.drawPolygon(poly, Qt::OddEvenFill);
  }
  state.SetLabel(map_sets::Name(SetArg(state)));
}
BENCHMARK(BM_PeerDrawPolygonOneBigRegion)->DenseRange(3, 4)->Unit(benchmark::kMillisecond);

// Clicks at fixed pseudo-random points of the set.
std::vector<QPointF> Clicks() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> at(0, kGrid * kCell);
  std::vector<QPointF> v;
  for (int i = 0; i < 1024; ++i) v.emplace_back(at(rng), at(rng) * 0.99);
  return v;
}

void BM_MapMiddle10000(benchmark::State& state) { PaintOurs(state, Kind::kCompact, MiddleView()); }
BENCHMARK(BM_MapMiddle10000)->Unit(benchmark::kMillisecond);

void BM_PeerDrawPolygonLoopMiddle10000(benchmark::State& state) {
  PaintPlainLoop(state, Kind::kCompact, MiddleView());
}
BENCHMARK(BM_PeerDrawPolygonLoopMiddle10000)->Unit(benchmark::kMillisecond);

void BM_MapHitTest(benchmark::State& state) {
  const auto clicks = Clicks();
  const double tolerance = 4 / FittedView().scale();
  size_t k = 0;
  int found = 0;
  for (auto _ : state) {
    const QPointF& c = clicks[k++ % clicks.size()];
    found += Shapes().HitTest(c.x(), c.y(), tolerance) >= 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["hit_share"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MapHitTest)->Unit(benchmark::kMicrosecond);

void BM_PeerContainsPointScan(benchmark::State& state) {
  const auto clicks = Clicks();
  const auto& polys = Polygons();
  size_t k = 0;
  for (auto _ : state) {
    const QPointF& c = clicks[k++ % clicks.size()];
    int best = -1;
    double bestArea = 0;
    for (size_t i = 0; i < polys.size(); ++i) {
      if (!polys[i].containsPoint(c, Qt::OddEvenFill)) continue;
      const QRectF b = polys[i].boundingRect();
      const double area = b.width() * b.height();
      if (best < 0 || area < bestArea) {
        best = static_cast<int>(i);
        bestArea = area;
      }
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_PeerContainsPointScan)->Unit(benchmark::kMicrosecond);

// The set as a region file (version 7), written once.
const std::string& SetFile() {
  static std::string path = [] {
    std::u16string text = u"\uFEFFversion 7\r\n0\r\n";
    char line[128];
    auto add = [&text](const char* s) {
      for (; *s; ++s) text += static_cast<char16_t>(*s);
    };
    for (const Outline& o : Outlines()) {
      text += u'"';
      add(o.name.c_str());
      text += u"\"\r\n";
      std::snprintf(line, sizeof(line), "1 %d 0 1 0 0 0 0 1 0 0\r\n0 0 0\r\n", static_cast<int>(o.xz.size()));
      add(line);
      for (auto [x, z] : o.xz) {
        std::snprintf(line, sizeof(line), "%.2f 0 %.2f\r\n", x, z);
        add(line);
      }
      add("m.mp3\r\nn.mp3\r\n");
    }
    return region_bench::WriteTempUtf16File("tollgrove_map_bench", text);
  }();
  return path;
}

CTollgroveDlg* LoadedWindow() {
  static CTollgroveDlg* dlg = [] {
    auto* d = new CTollgroveDlg();
    d->Create();
    d->ShowWindow(ui::kSwRestore);
    d->OpenFile(QString::fromStdString(SetFile()));
    QApplication::processEvents();
    return d;
  }();
  return dlg;
}

// One keystroke: the filter goes from "l" to "ll" (about a fifth of the names).
void BM_FilterKeystroke2Letters(benchmark::State& state) {
  CTollgroveDlg* dlg = LoadedWindow();
  for (auto _ : state) {
    state.PauseTiming();
    dlg->SetFilter(QStringLiteral("l"));
    QApplication::processEvents();
    state.ResumeTiming();
    dlg->SetFilter(QStringLiteral("ll"));
    QApplication::processEvents();
  }
  state.counters["listed"] = static_cast<double>(dlg->listed_regions().size());
  dlg->SetFilter(QString());
}
BENCHMARK(BM_FilterKeystroke2Letters)->Unit(benchmark::kMillisecond);

void BM_PeerSortFilterProxy2Letters(benchmark::State& state) {
  QStringList names;
  for (const Outline& o : Outlines()) names << QString::fromStdString(o.name);
  QStringListModel model(names);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  QListView view;
  view.setUniformItemSizes(true);
  view.setModel(&proxy);
  view.resize(160, 400);
  view.show();
  QApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    proxy.setFilterFixedString(QStringLiteral("l"));
    QApplication::processEvents();
    state.ResumeTiming();
    proxy.setFilterFixedString(QStringLiteral("ll"));
    QApplication::processEvents();
  }
  state.counters["listed"] = proxy.rowCount();
}
BENCHMARK(BM_PeerSortFilterProxy2Letters)->Unit(benchmark::kMillisecond);

// Opening the 100,000-region file in a shown window: load, list, map, paint.
void BM_OpenHundredThousandRegions(benchmark::State& state) {
  const QString path = QString::fromStdString(SetFile());
  CTollgroveDlg dlg;
  dlg.Create();
  dlg.ShowWindow(ui::kSwRestore);
  QApplication::processEvents();
  for (auto _ : state) {
    dlg.OpenFile(path);
    dlg.repaint();
    QApplication::processEvents();
  }
  state.counters["regions"] = dlg.region_set() != nullptr ? dlg.region_set()->regions.size() : 0;
  state.SetLabel(dlg.status_text().toStdString());
}
BENCHMARK(BM_OpenHundredThousandRegions)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kMillion = 1000000;

const std::string& MillionFile() {
  static std::string path = [] {
    std::u16string text = u"\uFEFFversion 7\r\n0\r\nHuge\r\n";
    char line[96];
    auto add = [&text](const char* s) {
      for (; *s; ++s) text += static_cast<char16_t>(*s);
    };
    std::snprintf(line, sizeof(line), "1 %d 0 1 0 0 0 0 1 0 0\r\n0 0 0\r\n", kMillion);
    add(line);
    for (int i = 0; i < kMillion; ++i) {
      const double a = 2 * std::numbers::pi * i / kMillion;
      std::snprintf(line, sizeof(line), "%.3f %d %.3f\r\n", 5000 * std::cos(a), i % 50, 5000 * std::sin(a));
      add(line);
    }
    add("m.mp3\r\nn.mp3\r\n");
    // A small second region, shown between the timed runs.
    add("Small\r\n2 3 0 1 0 0 0 0 1 0 0\r\n0 0 0\r\n0 0 0\r\n10 0 0\r\n10 0 10\r\nm.mp3\r\nn.mp3\r\n");
    return region_bench::WriteTempUtf16File("tollgrove_million", text);
  }();
  return path;
}

// Showing a region of a million points: both list views, the map, painted.
void BM_ShowMillionPointRegion(benchmark::State& state) {
  CTollgroveDlg dlg;
  dlg.Create();
  dlg.ShowWindow(ui::kSwRestore);
  dlg.OpenFile(QString::fromStdString(MillionFile()));
  QApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    dlg.ShowRegionAt(1);
    QApplication::processEvents();
    state.ResumeTiming();
    dlg.ShowRegionAt(0);
    dlg.repaint();
    QApplication::processEvents();
  }
  state.counters["rows"] = dlg.point_view()->model()->rowCount();
}
BENCHMARK(BM_ShowMillionPointRegion)->Unit(benchmark::kMillisecond)->Iterations(3);

// A QTreeWidget given one item per point, texts formatted, in one pass.
void BM_PeerTreeWidgetMillionItems(benchmark::State& state) {
  Precinct set;
  set.Load(MillionFile().c_str());
  const Precinct* region = set.regions[0];
  QTreeWidget tree;
  tree.setColumnCount(4);
  tree.setUniformRowHeights(true);
  tree.resize(420, 80);
  tree.show();
  for (auto _ : state) {
    tree.clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(region->points.size());
    for (int i = region->points.size() - 1; i >= 0; --i) {
      const Point3& p = region->points[i];
      items << new QTreeWidgetItem(QStringList{QString::number(i), QString::number(p.x, 'f', 6),
                                               QString::number(p.y, 'f', 6),
                                               QString::number(p.z, 'f', 6)});
    }
    tree.addTopLevelItems(items);
    tree.repaint();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_PeerTreeWidgetMillionItems)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  RegisterTollgroveResources();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
