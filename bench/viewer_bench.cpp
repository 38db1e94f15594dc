// bench-libs: tollgrove_viewer_lib
//
// Filling the main window's region list with 100,000 names, as Open does
// after loading a large file: the framework's list box (one AddString per
// region) against what a Qt programmer would write instead, QListWidget's
// addItems with a ready QStringList, and a QListView over a QStringListModel.
// Every variant starts from the regions' UTF-16 names (VWString) and converts
// them, as the window must.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QStringList>
#include <QStringListModel>
#include <cstdio>
#include <vector>

#include "app/resource.h"
#include "app/tollgrove_dlg.h"
#include "app/tollgrove_resources.h"
#include "sdk/base/vwstring.h"
#include "ui/controls.h"

namespace {

constexpr int kNames = 100000;

const std::vector<VWString>& Names() {
  static std::vector<VWString> names = [] {
    std::vector<VWString> v;
    v.reserve(kNames);
    for (int i = 0; i < kNames; ++i) {
      char16_t buf[32];
      char narrow[32];
      int n = std::snprintf(narrow, sizeof(narrow), "Region_%06d", i);
      for (int k = 0; k <= n; ++k) buf[k] = static_cast<unsigned char>(narrow[k]);
      v.emplace_back(buf);
    }
    return v;
  }();
  return names;
}

QString ToQString(const VWString& s) {
  return QString::fromUtf16(static_cast<const char16_t*>(s), s.GetLength());
}

// The main window's own list box, shown (offscreen), filled name by name with
// redraw off, as Open fills it.
void BM_TollgroveListBox(benchmark::State& state) {
  CTollgroveDlg dlg;
  dlg.Create();
  dlg.ShowWindow(ui::kSwRestore);
  ui::ListBox list;
  list.Attach(dlg.GetDlgItem(IDC_REGION_LIST));
  const auto& names = Names();
  for (auto _ : state) {
    list.ResetContent();
    list.SetRedraw(false);
    for (const VWString& n : names) list.AddString(n);
    list.SetRedraw(true);
    QApplication::processEvents();
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_TollgroveListBox)->Unit(benchmark::kMillisecond);

// A plain QListWidget given the whole list at once.
void BM_QListWidgetAddItems(benchmark::State& state) {
  QListWidget list;
  list.setUniformItemSizes(true);
  list.resize(200, 400);
  list.show();
  const auto& names = Names();
  for (auto _ : state) {
    list.clear();
    QStringList all;
    all.reserve(kNames);
    for (const VWString& n : names) all << ToQString(n);
    list.addItems(all);
    QApplication::processEvents();
    benchmark::DoNotOptimize(list.count());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_QListWidgetAddItems)->Unit(benchmark::kMillisecond);

// Model/view: a QListView over a QStringListModel.
void BM_QStringListModel(benchmark::State& state) {
  QStringListModel model;
  QListView view;
  view.setUniformItemSizes(true);
  view.setModel(&model);
  view.resize(200, 400);
  view.show();
  const auto& names = Names();
  for (auto _ : state) {
    QStringList all;
    all.reserve(kNames);
    for (const VWString& n : names) all << ToQString(n);
    model.setStringList(all);
    QApplication::processEvents();
    benchmark::DoNotOptimize(model.rowCount());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_QStringListModel)->Unit(benchmark::kMillisecond);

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
