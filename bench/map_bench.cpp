// bench-libs: tollgrove_viewer_lib
//
// The viewer's map and list with 100,000 regions of 5 to 20 points, in the
// same run as what a Qt programmer would write instead:
//   - drawing the whole set fitted: our painter (tree, dots for regions under
//     two pixels, runs on one pixel merged, batched lines) against a plain
//     QPainter::drawPolygon loop over every region without an index;
//   - drawing a zoomed view of about 100 regions, and a middle one of about
//     10,000 regions some ten pixels across: the same two;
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
#include <QListView>
#include <QPainter>
#include <QPolygonF>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTreeWidget>
#include <cmath>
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
#include "bench/region_file_util.h"
#include "ui/dialog.h"

namespace {

constexpr int kRegions = 100000;
constexpr int kGrid = 317;  // kGrid * kGrid >= kRegions
constexpr double kCell = 100;
const QSize kFrame(1000, 800);

const char* const kWords[] = {"North", "South", "Old",   "Gate",  "Well",
                              "Field", "River", "Hill",  "Stone", "Wood"};

struct Outline {
  std::string name;
  std::vector<std::pair<float, float>> xz;
};

// Region i: a star-shaped polygon of 5 to 20 points around its grid cell.
const std::vector<Outline>& Outlines() {
  static std::vector<Outline> all = [] {
    std::mt19937 rng(20261220);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Outline> v(kRegions);
    for (int i = 0; i < kRegions; ++i) {
      Outline& o = v[static_cast<size_t>(i)];
      o.name = std::string(kWords[rng() % 10]) + " " + kWords[rng() % 10] + " " + std::to_string(i);
      const int n = 5 + static_cast<int>(rng() % 16);
      const double cx = (i % kGrid + 0.5) * kCell, cz = (i / kGrid + 0.5) * kCell;
      const double r = 20 + 25 * unit(rng);
      for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * (k + 0.8 * unit(rng)) / n;
        const double rr = r * (0.6 + 0.4 * unit(rng));
        o.xz.push_back({static_cast<float>(cx + rr * std::cos(a)), static_cast<float>(cz + rr * std::sin(a))});
      }
    }
    return v;
  }();
  return all;
}

// The outlines as a region set, as Load would make it.
const Precinct& Set() {
  static Precinct* set = [] {
    auto* s = new Precinct();
    for (const Outline& o : Outlines()) {
      auto* r = new Precinct();
      std::u16string name(o.name.begin(), o.name.end());
      r->name = VWString(name.c_str());
      for (auto [x, z] : o.xz) r->points.push_back(Point3{x, 0, z});
      s->regions.push_back(r);
    }
    return s;
  }();
  return *set;
}

const MapShapes& Shapes() {
  static MapShapes shapes = [] {
    MapShapes m;
    m.Build(Set());
    return m;
  }();
  return shapes;
}

// The outlines as polygons in plane coordinates, for the plain loop.
const std::vector<QPolygonF>& Polygons() {
  static std::vector<QPolygonF> polys = [] {
    std::vector<QPolygonF> v;
    v.reserve(kRegions);
    for (const Outline& o : Outlines()) {
      QPolygonF p;
      for (auto [x, z] : o.xz) p << QPointF(x, z);
      v.push_back(p);
    }
    return v;
  }();
  return polys;
}

MapView FittedView() {
  MapView v;
  v.SetSize(kFrame);
  v.Fit(Shapes().extent(), 12);
  return v;
}

// About 100 regions: ten by ten cells in the middle of the set.
MapView ZoomedView() {
  MapView v;
  v.SetSize(kFrame);
  MapRect box;
  const double mid = kGrid * kCell / 2;
  box.Add(mid - 5 * kCell, mid - 4 * kCell);
  box.Add(mid + 5 * kCell, mid + 4 * kCell);
  v.Fit(box, 0);
  return v;
}

// About 10,000 regions, each some ten pixels across: outlines, no dots.
MapView MiddleView() {
  MapView v;
  v.SetSize(kFrame);
  MapRect box;
  const double mid = kGrid * kCell / 2;
  box.Add(mid - 50 * kCell, mid - 40 * kCell);
  box.Add(mid + 50 * kCell, mid + 40 * kCell);
  v.Fit(box, 0);
  return v;
}

// The view as a painter transform (north up).
QTransform ToTransform(const MapView& v) {
  const QPointF o = v.ToWidget(0, 0);
  return QTransform(v.scale(), 0, 0, -v.scale(), o.x(), o.y());
}

void PaintOurs(benchmark::State& state, const MapView& view) {
  QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
  MapScene scene;
  scene.shapes = &Shapes();
  scene.view = view;
  scene.shown = kRegions / 2;
  MapPaintStats stats;
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter p(&image);
    PaintMap(p, scene, &stats);
  }
  state.counters["regions_in_view"] = stats.regions;
  state.counters["dots"] = stats.dots;
  state.counters["labels"] = stats.labels;
}

void PaintPlainLoop(benchmark::State& state, const MapView& view) {
  QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
  const auto& polys = Polygons();
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setTransform(ToTransform(view));
    p.setPen(QPen(map_colors::Outline(), 0));
    p.setBrush(Qt::NoBrush);
    for (const QPolygonF& poly : polys) p.drawPolygon(poly);
  }
}

void BM_MapWholeSetFitted(benchmark::State& state) { PaintOurs(state, FittedView()); }
BENCHMARK(BM_MapWholeSetFitted)->Unit(benchmark::kMillisecond);

void BM_PeerDrawPolygonLoopWholeSet(benchmark::State& state) { PaintPlainLoop(state, FittedView()); }
BENCHMARK(BM_PeerDrawPolygonLoopWholeSet)->Unit(benchmark::kMillisecond);

void BM_MapZoomed100(benchmark::State& state) { PaintOurs(state, ZoomedView()); }
BENCHMARK(BM_MapZoomed100)->Unit(benchmark::kMillisecond);

void BM_PeerDrawPolygonLoopZoomed100(benchmark::State& state) { PaintPlainLoop(state, ZoomedView()); }
BENCHMARK(BM_PeerDrawPolygonLoopZoomed100)->Unit(benchmark::kMillisecond);

// Clicks at fixed pseudo-random points of the set.
std::vector<QPointF> Clicks() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> at(0, kGrid * kCell);
  std::vector<QPointF> v;
  for (int i = 0; i < 1024; ++i) v.emplace_back(at(rng), at(rng) * 0.99);
  return v;
}

void BM_MapMiddle10000(benchmark::State& state) { PaintOurs(state, MiddleView()); }
BENCHMARK(BM_MapMiddle10000)->Unit(benchmark::kMillisecond);

void BM_PeerDrawPolygonLoopMiddle10000(benchmark::State& state) { PaintPlainLoop(state, MiddleView()); }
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
      const double a = 2 * M_PI * i / kMillion;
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
  state.counters["rows"] = qobject_cast<QTreeWidget*>(dlg.GetDlgItem(1012))->topLevelItemCount();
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
