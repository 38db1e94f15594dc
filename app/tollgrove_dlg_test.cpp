/*
 * Drives a real CTollgroveDlg through its buttons, list, map, keyboard, drag and drop and
 * shortcuts, and checks what the window then shows. A typical test writes a region file into a
 * temporary folder, makes a scripted chooser answer with its path, builds the window, presses Open
 * and reads the list, value boxes, tables, title, status or map back. Modal loops block the
 * caller, so whatever acts inside one is queued on a timer before the loop starts. Expected values
 * trace back to the text lines of the sample regions, whose numeric header line gives the counts
 * and values by position.
 */
#include "app/tollgrove_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDirIterator>
#include <QFileDialog>
#include <QSettings>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <QTableView>
#include <QUrl>
#include <clocale>
#include <map>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "region/precinct.h"
#include "app/map_painter.h"
#include "app/region_map.h"
#include "app/resource.h"
#include "app/tollgrove_app.h"
#include "app/tollgrove_resources.h"
#include "app/viewer_test_util.h"
#include "sdk/base/codepage.h"
#include "sdk/pack/file_package.h"
#include "ui/application.h"
#include "ui/dialog_units.h"
#include "ui/list_box_widget.h"
#include "ui/system_menu.h"
#include "ui/test_application.h"
#include "ui/text_line.h"

namespace {

using viewer_test::ExampleLines;
using viewer_test::ScriptedChooser;
using viewer_test::TempDir;
using viewer_test::WriteRegionFile;

QStringList Listing(const QString& root);

// GoogleTest constructs a new fixture for each test, so every test gets its own dir_ and no region
// file carries over from one to the next. Process-wide state such as the locale, the working
// directory or the environment is not isolated this way, so a test that changes it has to put it
// back itself.
class TollgroveDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before any widget is made, and the resources are
    // registered before the first dialog is created. A failed assertion in SetUp makes GoogleTest
    // skip the test body, so no test runs without its folder.
    ui::TestApplication();
    RegisterTollgroveResources();
    ASSERT_FALSE(dir_.path().isEmpty());
  }

  // A built and restored window.
  void Build(CTollgroveDlg& dlg) {
    // A failed ASSERT in a helper returns from the helper only, not from the test that called it.
    // The test is marked failed but carries on with its next line.
    ASSERT_TRUE(dlg.Create());
    // Create leaves the window minimised, so it is restored here. Processing the pending events
    // then lets show and layout events arrive before a test reads geometry or sends clicks.
    dlg.ShowWindow(ui::kSwRestore);
    QApplication::processEvents();
  }

  QString Text(CTollgroveDlg& dlg, int id) {
    auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(id));
    return edit != nullptr ? edit->text() : QStringLiteral("<none>");
  }
  ui::ListBoxWidget* List(CTollgroveDlg& dlg) {
    return dynamic_cast<ui::ListBoxWidget*>(dlg.GetDlgItem(IDC_REGION_LIST));
  }
  // The view that shows the rows of list view control `id`.
  QTableView* View(CTollgroveDlg& dlg, int id) {
    // The rows live in separate table views laid over the template's list view controls, so the
    // control id is translated here. An id other than these two gives null.
    return id == IDC_POINT_VIEW ? dlg.point_view() : id == IDC_MUSIC_VIEW ? dlg.music_view() : nullptr;
  }
  void PressOpen(CTollgroveDlg& dlg) {
    // click() runs the connected handler before it returns, including the chooser call, so the
    // file has been read or the choice cancelled by the time the next line of a test runs.
    qobject_cast<QPushButton*>(dlg.GetDlgItem(ui::kIdOk))->click();
  }
  // Selects `row` with a real double click on it.
  void DoubleClickRow(CTollgroveDlg& dlg, int row) {
    ui::ListBoxWidget* list = List(dlg);
    ASSERT_NE(list, nullptr);
    ASSERT_LT(row, list->Count());
    // The row is scrolled into view before its rectangle is taken. In a long list the centre of a
    // row outside the viewport would put the click on nothing.
    list->scrollTo(list->strings()->index(row, 0));
    QPoint at = list->RowRect(row).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  // Reads the rows the widget holds now, so with a filter set this gives only the names left in
  // the list, not every region of the open set.
  QStringList Names(CTollgroveDlg& dlg) {
    QStringList names;
    for (int i = 0; i < List(dlg)->Count(); ++i) names << List(dlg)->Text(i);
    return names;
  }
  // Rows and Row both ask the view's own model, so they report rows in displayed order: row 0 is
  // the top row on screen, not necessarily point 0 of the region.
  static int Rows(QTableView* view) { return view->model()->rowCount(); }
  QStringList Row(QTableView* view, int row) {
    QStringList cells;
    const QAbstractItemModel* m = view->model();
    // A row out of range gives an empty list, so a comparison fails with a readable difference
    // instead of using an invalid index.
    if (row < 0 || row >= m->rowCount()) return cells;
    for (int c = 0; c < m->columnCount(); ++c) cells << m->index(row, c).data().toString();
    return cells;
  }
  // Writes `lines` as dir/name and lets the chooser answer with it.
  QString Prepare(ScriptedChooser& chooser, const QString& name, const QStringList& lines) {
    // The name may contain folders, as in "b/precinct.clt". Each call overwrites the chooser's
    // answer, so when a test prepares several files, the last one prepared is the one the next
    // Open gets.
    QString path = dir_.File(name);
    EXPECT_TRUE(WriteRegionFile(path, lines));
    chooser.answer = path;
    return path;
  }

  TempDir dir_;
};

// Sample set with one region without points or music, one with both, and one with a Chinese name.
// After the name comes a header of eleven numbers, then the respawn position, the points, and two
// further lines with the music names between them. In "22 2 0 7 8 1 9 10 11 12 2" the number is
// 22, there are 2 points, priority 7, target instance 8, 1 music name, interval 9, loop type 10,
// instance 11, domain 12, and the final 2 turns PK protection on.
QStringList ThreeRegions() {
  return {QStringLiteral("version 7"), QStringLiteral("0"),
          QStringLiteral("Alpha"), QStringLiteral("1 0 0 1 2 0 3 4 5 6 0"),
          QStringLiteral("0 0 0"),
          QStringLiteral("a0"), QStringLiteral("a1"),
          QStringLiteral("(Beta Two)"), QStringLiteral("22 2 0 7 8 1 9 10 11 12 2"),
          QStringLiteral("1.5 -2.25 3"),
          QStringLiteral("1 2 3"), QStringLiteral("4 5 6"),
          QStringLiteral("b0"), QStringLiteral("beta.mp3"), QStringLiteral("b1"),
          QStringLiteral("区域三"), QStringLiteral("3 0 0 0 0 0 0 0 0 0 0"),
          QStringLiteral("0 0 0"),
          QStringLiteral("c0"), QStringLiteral("c1")};
}

// Checks the layout in dialog units, not pixels, so the expected rectangles follow the font the
// window was built with.
TEST_F(TollgroveDlgTest, Template102HasEveryControlAtItsPlace) {
  CTollgroveDlg dlg;
  Build(dlg);
  const ui::DialogUnits& u = dlg.units();
  auto px = [&u](int x, int y, int cx, int cy) { return u.ToPixels(x, y, cx, cy); };
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Tollgrove"));
  // The window grew a map to the right and became resizable; the template's
  // 414 x 254 area is all there, at its place, in the smallest window too.
  const QSize area(ui::MulDiv(414, u.base_x(), 4), ui::MulDiv(254, u.base_y(), 8));
  // Dialog units are quarters of the base width and eighths of the base height. With a base of 8
  // by 16, for example, the area would be 414 * 8 / 4 = 828 by 254 * 16 / 8 = 508 pixels, and the
  // minimum size has to exceed both.
  EXPECT_GT(dlg.minimumSize().width(), area.width());
  EXPECT_GT(dlg.minimumSize().height(), area.height());
  // Equal minimum and maximum sizes would fix the window's size, so their difference is what makes
  // it resizable.
  EXPECT_NE(dlg.minimumSize(), dlg.maximumSize());

  // The type is a Qt base class name that inherits() accepts for subclasses too, so the list box
  // passes as a QListView. The text is compared for buttons only and read_only for line edits
  // only; the line edits are separately required to be empty.
  struct Want {
    int id;
    const char* type;
    const char16_t* text;
    int x, y, cx, cy;
    bool read_only;
  } wants[] = {
      {1, "QPushButton", u"打开", 7, 7, 50, 14, false},
      {2, "QPushButton", u"保存", 63, 7, 50, 14, false},
      {1000, "QListView", nullptr, 7, 26, 105, 221, false},
      {1001, "QLineEdit", u"", 163, 17, 49, 14, true},
      // The viewer takes no typing in any value box (view mode).
      {1002, "QLineEdit", u"", 163, 38, 49, 14, true},
      {1003, "QLineEdit", u"", 163, 59, 49, 14, true},
      {1004, "QLineEdit", u"", 254, 17, 49, 14, true},
      {1005, "QLineEdit", u"", 254, 38, 49, 14, true},
      {1006, "QLineEdit", u"", 345, 17, 49, 14, true},
      {1007, "QLineEdit", u"", 345, 38, 49, 14, true},
      {1008, "QCheckBox", u"", 345, 61, 16, 10, false},
      {1009, "QLineEdit", u"", 128, 96, 66, 14, true},
      {1010, "QLineEdit", u"", 206, 96, 66, 14, true},
      {1011, "QLineEdit", u"", 284, 96, 66, 14, true},
      {1012, "QTreeWidget", nullptr, 120, 135, 283, 52, false},
      {1013, "QTreeWidget", nullptr, 120, 200, 283, 40, false},
  };
  for (const Want& w : wants) {
    QWidget* widget = dlg.GetDlgItem(w.id);
    ASSERT_NE(widget, nullptr) << w.id;
    EXPECT_TRUE(widget->inherits(w.type)) << w.id;
    EXPECT_EQ(widget->geometry(), px(w.x, w.y, w.cx, w.cy)) << w.id;
    EXPECT_TRUE(widget->isVisible()) << w.id;
    EXPECT_EQ(widget->focusPolicy(), Qt::StrongFocus) << w.id;  // tab stop
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(b->text(), QString::fromUtf16(w.text)) << w.id;
    }
    if (auto* e = qobject_cast<QLineEdit*>(widget)) {
      EXPECT_EQ(e->isReadOnly(), w.read_only) << w.id;
      EXPECT_TRUE(e->text().isEmpty());
      EXPECT_TRUE(e->hasFrame());
    }
  }
  // The default button is the one Enter triggers, which is why "打开" has the mark and "保存" must not
  // have it.
  EXPECT_TRUE(qobject_cast<QPushButton*>(dlg.GetDlgItem(1))->isDefault());
  EXPECT_FALSE(qobject_cast<QPushButton*>(dlg.GetDlgItem(2))->isDefault());
  // An unsorted list keeps the regions in file order; a sorting list box would reorder them.
  EXPECT_FALSE(List(dlg)->strings()->sorted());
  EXPECT_EQ(List(dlg)->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

  struct Static {
    const char16_t* text;
    int x, y, cx, cy;
  } labels[] = {
      {u"区域编号", 128, 20, 28, 8}, {u"优先级别", 128, 41, 28, 8}, {u"目标实例", 128, 62, 28, 8},
      {u"音乐间隔", 219, 20, 28, 8}, {u"循环类型", 219, 41, 28, 8}, {u"实例编号", 310, 20, 28, 8},
      {u"网域编号", 310, 41, 28, 8}, {u"PK保护", 315, 62, 23, 8},   {u"区域界点", 120, 124, 28, 8},
      {u"区域音乐", 120, 190, 28, 8},
  };
  // The search covers children at every depth, and the count below must match exactly. Adding
  // another QLabel anywhere in the window therefore breaks this test, even one outside the
  // template area.
  QList<QLabel*> found = dlg.findChildren<QLabel*>();
  ASSERT_EQ(found.size(), static_cast<qsizetype>(std::size(labels)));
  for (const Static& s : labels) {
    QLabel* match = nullptr;
    // Labels are matched by their text, so the order in which the window created them does not
    // matter. If two had the same text, the last one found would be compared.
    for (QLabel* l : found) {
      if (l->text() == QString::fromUtf16(s.text)) match = l;
    }
    ASSERT_NE(match, nullptr) << QString::fromUtf16(s.text).toStdString();
    EXPECT_EQ(match->geometry(), px(s.x, s.y, s.cx, s.cy));
    // Each label's text fits its box: nothing is cut off.
    EXPECT_LE(match->fontMetrics().horizontalAdvance(match->text()), match->width())
        << QString::fromUtf16(s.text).toStdString();
  }
  QList<QGroupBox*> groups = dlg.findChildren<QGroupBox*>();
  // Unlike the labels, the group boxes are taken by index. findChildren follows the order of the
  // child objects, so the basic values' box has to be created before the respawn box.
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups[0]->title(), QString::fromUtf16(u"基础参数"));
  EXPECT_EQ(groups[0]->geometry(), px(120, 7, 283, 74));
  EXPECT_EQ(groups[1]->title(), QString::fromUtf16(u"复活坐标"));
  EXPECT_EQ(groups[1]->geometry(), px(120, 84, 283, 34));
}

TEST_F(TollgroveDlgTest, ListViewsHaveTheirColumns) {
  CTollgroveDlg dlg;
  Build(dlg);
  struct Column {
    int view, index;
    const char16_t* title;
    int width;
  } columns[] = {
      {1012, 0, u"编号", 40},  {1012, 1, u"横向", 100},     {1012, 2, u"高度", 100},
      {1012, 3, u"纵向", 100}, {1013, 0, u"编号", 40}, {1013, 1, u"背景音乐", 350},
  };
  EXPECT_EQ(View(dlg, 1012)->model()->columnCount(), 4);
  EXPECT_EQ(View(dlg, 1013)->model()->columnCount(), 2);
  for (const Column& c : columns) {
    QTableView* v = View(dlg, c.view);
    // The view covers the template's control, which holds no rows itself.
    ASSERT_NE(v, nullptr);
    // Being the control's child and filling its rect makes the table follow the control when it is
    // moved or resized, which the resize test relies on.
    EXPECT_EQ(v->parentWidget(), dlg.GetDlgItem(c.view));
    EXPECT_EQ(v->geometry(), dlg.GetDlgItem(c.view)->rect());
    // With tab key navigation on, Tab would walk from cell to cell; off, it leaves the table for
    // the next control.
    EXPECT_FALSE(v->tabKeyNavigation());
    EXPECT_FALSE(v->horizontalHeader()->isHidden());
    EXPECT_EQ(v->model()->headerData(c.index, Qt::Horizontal).toString(), QString::fromUtf16(c.title));
    if (c.index == 0) {
      // The index column is widened where 40 pixels cannot show six digits.
      const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
      // The width depends on the font, so only lower bounds are checked. If six digits took 48
      // pixels and the margin were 4, the column would need 48 + 2 * 4 = 56 pixels rather than 40.
      EXPECT_GE(v->horizontalHeader()->sectionSize(0), c.width);
      EXPECT_GE(v->horizontalHeader()->sectionSize(0),
                v->fontMetrics().horizontalAdvance(QStringLiteral("999999")) + 2 * margin);
    } else {
      EXPECT_EQ(v->horizontalHeader()->sectionSize(c.index), c.width);
    }
    // The role may also carry vertical alignment bits, so these are masked away and only the
    // horizontal part is compared.
    EXPECT_EQ(Qt::Alignment(v->model()->headerData(c.index, Qt::Horizontal, Qt::TextAlignmentRole).toInt()) &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
  }
}

// Calls Create directly, because Build would restore the window and hide the state it starts in.
TEST_F(TollgroveDlgTest, StartsMinimisedWithIconAndAboutItem) {
  CTollgroveDlg dlg;
  ASSERT_TRUE(dlg.Create());
  EXPECT_TRUE(dlg.IsIconic());
  EXPECT_FALSE(dlg.windowIcon().isNull());
  EXPECT_FALSE(dlg.GetIcon(true).isNull());
  EXPECT_FALSE(dlg.GetIcon(false).isNull());
  EXPECT_EQ(dlg.region_set(), nullptr);
  ui::SystemMenu* menu = dlg.GetSystemMenu();
  ASSERT_NE(menu, nullptr);
  const auto& items = menu->items();
  ASSERT_GE(items.size(), 2);
  // The separator and the About entry have to be the last two items; whatever the system menu
  // holds before them is left open.
  EXPECT_TRUE(items[items.size() - 2].separator);
  EXPECT_EQ(items.last().id, IDM_ABOUTBOX);
  EXPECT_EQ(items.last().text, QString::fromUtf16(u"关于 Tollgrove(&A)..."));
  // A double click before any Open does nothing.
  dlg.SendCommand(IDC_REGION_LIST, ui::Notification::kDoubleClicked);
  EXPECT_TRUE(Text(dlg, IDC_NUMBER).isEmpty());
}

// Checks the filters offered to the user as well as the list, then opens a second file in the same
// window to show that the names are replaced rather than appended.
TEST_F(TollgroveDlgTest, OpenListsNamesInFileOrder) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ThreeRegions());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  EXPECT_EQ(chooser.calls, 1);
  // The exact name first, then any region file, packages and every file.
  EXPECT_EQ(ui::ToQtFilter(chooser.last.filter).split(QStringLiteral(";;")),
            (QStringList{QString::fromUtf16(u"区域文件 (precinct.clt)"), QStringLiteral("*.clt"),
                         QString::fromUtf16(u"资源包 (*.pck)"), QString::fromUtf16(u"所有文件 (*)")}));
  EXPECT_TRUE(chooser.last.default_extension.isEmpty());
  EXPECT_TRUE(chooser.last.fileName.isEmpty());
  EXPECT_EQ(Names(dlg), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta Two"),
                                     QString::fromUtf16(u"区域三")}));
  // A second Open replaces the list.
  Prepare(chooser, QStringLiteral("b/precinct.clt"), ExampleLines());
  PressOpen(dlg);
  EXPECT_EQ(Names(dlg), (QStringList{QStringLiteral("North Gate"), QStringLiteral("South_Field")}));
  ASSERT_NE(dlg.region_set(), nullptr);
  // The list and the set behind it have to agree: two names shown, two regions held.
  EXPECT_EQ(dlg.region_set()->regions.size(), 2);
}

TEST_F(TollgroveDlgTest, DoubleClickShowsEveryValueOfTheRegion) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ThreeRegions());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  DoubleClickRow(dlg, 1);
  // The values come from the header "22 2 0 7 8 1 9 10 11 12 2" and the position "1.5 -2.25 3".
  // Whole numbers are shown as written, while coordinates get six decimals, so -2.25 reads
  // "-2.250000".
  struct Field {
    int id;
    const char* text;
  } fields[] = {
      {IDC_NUMBER, "22"},          {IDC_PRIORITY, "7"},       {IDC_TARGET_INSTANCE, "8"},
      {IDC_MUSIC_INTERVAL, "9"},   {IDC_LOOP_TYPE, "10"},     {IDC_INSTANCE, "11"},
      {IDC_DOMAIN, "12"},          {IDC_RESPAWN_X, "1.500000"}, {IDC_RESPAWN_Y, "-2.250000"},
      {IDC_RESPAWN_Z, "3.000000"},
  };
  for (const Field& f : fields) EXPECT_EQ(Text(dlg, f.id), QString::fromLatin1(f.text)) << f.id;
  // The flag in the file is 2, not 1, so this also shows that the box is checked for a value other
  // than 1.
  EXPECT_TRUE(qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_PK_PROTECT))->isChecked());
  QTableView* points = View(dlg, IDC_POINT_VIEW);
  ASSERT_EQ(Rows(points), 2);
  // The last point shows first.
  EXPECT_EQ(Row(points, 0), (QStringList{"1", "4.000000", "5.000000", "6.000000"}));
  EXPECT_EQ(Row(points, 1), (QStringList{"0", "1.000000", "2.000000", "3.000000"}));
  QTableView* music = View(dlg, IDC_MUSIC_VIEW);
  // The region has two lines around its music name, "b0" and "b1". Only "beta.mp3" may appear as a
  // row.
  ASSERT_EQ(Rows(music), 1);
  EXPECT_EQ(Row(music, 0), (QStringList{"0", "beta.mp3"}));

  // Another region replaces every value, the lists included.
  DoubleClickRow(dlg, 0);
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("1"));
  EXPECT_EQ(Text(dlg, IDC_RESPAWN_Y), QStringLiteral("0.000000"));
  EXPECT_FALSE(qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_PK_PROTECT))->isChecked());
  // Alpha's header "1 0 0 1 2 0 ..." has 0 points and 0 music names, so both tables must end up
  // empty instead of keeping the rows of Beta Two.
  EXPECT_EQ(Rows(points), 0);
  EXPECT_EQ(Rows(music), 0);
}

TEST_F(TollgroveDlgTest, WorkedExampleMusicListShowsLastFirst) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ExampleLines());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  DoubleClickRow(dlg, 0);
  QTableView* music = View(dlg, IDC_MUSIC_VIEW);
  ASSERT_EQ(Rows(music), 2);
  EXPECT_EQ(Row(music, 0), (QStringList{"1", "day_b.mp3"}));
  EXPECT_EQ(Row(music, 1), (QStringList{"0", "day_a.mp3"}));
  // Index 3 in the top row means the region has four points, numbered 0 to 3 and listed from the
  // last one down.
  EXPECT_EQ(Row(View(dlg, IDC_POINT_VIEW), 0),
            (QStringList{"3", "0.000000", "0.000000", "200.000000"}));
  EXPECT_EQ(Text(dlg, IDC_RESPAWN_X), QStringLiteral("100.000000"));
  EXPECT_EQ(Text(dlg, IDC_RESPAWN_Z), QStringLiteral("-40.000000"));
}

TEST_F(TollgroveDlgTest, VersionOneRegionShowsDefaults) {
  ScriptedChooser chooser;
  CTollgroveDlg dlg;
  Build(dlg);
  // First a region with PK protection on, so clearing the box is visible.
  Prepare(chooser, QStringLiteral("seven/precinct.clt"), ExampleLines());
  PressOpen(dlg);
  DoubleClickRow(dlg, 0);
  ASSERT_TRUE(qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_PK_PROTECT))->isChecked());
  // This older format has a shorter header and no extra line after the version. "1 0 4 5 0 6 7"
  // still starts with the point count, 1, and has priority 4 in third place, but it carries no
  // region number, instance, domain or PK flag. The window must then show 0, 1, 0 and an unchecked
  // box, and the single point "9 8 7" must still be read from the right line.
  Prepare(chooser, QStringLiteral("one/precinct.clt"),
          {QStringLiteral("version 1"), QStringLiteral("Old"), QStringLiteral("1 0 4 5 0 6 7"),
           QStringLiteral("1 2 3"), QStringLiteral("9 8 7"), QStringLiteral("m0")});
  PressOpen(dlg);
  ASSERT_EQ(Names(dlg), QStringList{QStringLiteral("Old")});
  DoubleClickRow(dlg, 0);
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("0"));
  EXPECT_EQ(Text(dlg, IDC_INSTANCE), QStringLiteral("1"));
  EXPECT_EQ(Text(dlg, IDC_DOMAIN), QStringLiteral("0"));
  EXPECT_EQ(Text(dlg, IDC_PRIORITY), QStringLiteral("4"));
  EXPECT_FALSE(qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_PK_PROTECT))->isChecked());
  EXPECT_EQ(Row(View(dlg, IDC_POINT_VIEW), 0), (QStringList{"0", "9.000000", "8.000000", "7.000000"}));
}

// Gives the window something to lose in each part, namely a shown region, a filter, rows and a
// status, and then cancels. A reset that ran before the user's choice was known would show up in
// at least one of the checks.
TEST_F(TollgroveDlgTest, CancelledOpenKeepsTheOpenSet) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ThreeRegions());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  DoubleClickRow(dlg, 1);
  dlg.SetFilter(QStringLiteral("a"));
  ASSERT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("22"));
  // The pointer is kept, not a copy of the contents, so that loading an equal set anew would also
  // count as a change.
  const Precinct* set = dlg.region_set();
  const QString status = dlg.status_text();
  chooser.confirm = false;
  PressOpen(dlg);
  EXPECT_EQ(chooser.calls, 2);
  // Nothing was emptied for a choice that did not come: the same set, the
  // same list, filter, values, rows, map, title and status.
  EXPECT_EQ(dlg.region_set(), set);
  EXPECT_EQ(Names(dlg), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta Two")}));
  EXPECT_EQ(dlg.filter_box()->text(), QStringLiteral("a"));
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("22"));
  EXPECT_EQ(Text(dlg, IDC_RESPAWN_Y), QStringLiteral("-2.250000"));
  EXPECT_TRUE(qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_PK_PROTECT))->isChecked());
  EXPECT_EQ(Rows(View(dlg, IDC_POINT_VIEW)), 2);
  EXPECT_EQ(Rows(View(dlg, IDC_MUSIC_VIEW)), 1);
  EXPECT_EQ(dlg.shown_region(), 1);
  EXPECT_EQ(dlg.map()->shown(), 1);
  // The list is filtered down to two names, yet the map keeps the shapes of all three regions. A
  // filter narrows the list only.
  EXPECT_EQ(dlg.map()->shapes().size(), 3);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("precinct.clt - Tollgrove"));
  EXPECT_EQ(dlg.status_text(), status);
  // The rows still name their regions.
  DoubleClickRow(dlg, 0);
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("1"));
}

TEST_F(TollgroveDlgTest, PathOutsideCodePage936ListsNothing) {
  ScriptedChooser chooser;
  CTollgroveDlg dlg;
  Build(dlg);
  // A Chinese folder name is held by code page 936 and opens.
  Prepare(chooser, QString::fromUtf16(u"区域/precinct.clt"), ExampleLines());
  PressOpen(dlg);
  EXPECT_EQ(Names(dlg).size(), 2);
  // Thai letters and an emoji are not: the file exists but is not read.
  const char16_t* unheld[] = {u"ก/precinct.clt", u"\U0001F600/precinct.clt"};
  for (const char16_t* name : unheld) {
    QString path = Prepare(chooser, QString::fromUtf16(name), ExampleLines());
    // Proves that the file is really there. Without this, an empty list could just as well come
    // from a file that was not written.
    ASSERT_TRUE(QFileInfo::exists(path));
    PressOpen(dlg);
    // The first pass starts with two names in the list, so it also shows that a path that cannot
    // be opened empties the list instead of leaving the old regions up.
    EXPECT_TRUE(Names(dlg).isEmpty()) << path.toStdString();
  }
  // Nor does the text with default characters reach another file.
  Prepare(chooser, QStringLiteral("?/precinct.clt"), ExampleLines());
  // The line before only plants a decoy in a folder named "?", the default character a code page
  // conversion would put in place of the Thai letter. This second call comes last so that its path
  // is the chooser's answer; two names in the list would mean the decoy had been read.
  Prepare(chooser, QString::fromUtf16(u"ก/precinct.clt"), ExampleLines());
  PressOpen(dlg);
  EXPECT_TRUE(Names(dlg).isEmpty());
}

TEST_F(TollgroveDlgTest, FileThatFailsToLoadKeepsRegionsReadBefore) {
  ScriptedChooser chooser;
  CTollgroveDlg dlg;
  Build(dlg);
  // The second region ends before its one music name.
  QStringList cut = ThreeRegions().mid(0, 13);
  // mid(0, 13) keeps entries 0 to 12 and so ends right after the second region's points. The
  // assertion catches a change to ThreeRegions that would move the cut somewhere else.
  ASSERT_EQ(cut.last(), QStringLiteral("b0"));
  Prepare(chooser, QStringLiteral("precinct.clt"), cut);
  PressOpen(dlg);
  EXPECT_EQ(Names(dlg), QStringList{QStringLiteral("Alpha")});
  // The folder "missing" was not created, so nothing can be opened here. Unlike the cut file,
  // which keeps the regions before the break, this leaves the list empty.
  chooser.answer = dir_.File(QStringLiteral("missing/precinct.clt"));
  PressOpen(dlg);
  EXPECT_TRUE(Names(dlg).isEmpty());
}

TEST_F(TollgroveDlgTest, StartupFileOpensAsIfChosen) {
  ScriptedChooser chooser;
  QString path = Prepare(chooser, QStringLiteral("start/precinct.clt"), ExampleLines());
  CTollgroveDlg dlg;
  // The path has to be handed over before the window is created, since it is opened as part of
  // coming up.
  dlg.SetStartupFile(path);
  Build(dlg);
  // A file named at the start is opened without asking the user.
  EXPECT_EQ(chooser.calls, 0);
  EXPECT_EQ(Names(dlg), (QStringList{QStringLiteral("North Gate"), QStringLiteral("South_Field")}));
}

// Runs the window modally; `steps` runs once the loop is up.
int RunModal(CTollgroveDlg& dlg, std::function<void()> steps) {
  // The timer is queued before DoModal blocks and fires from inside its event loop. The steps have
  // to end the window by some route, or DoModal does not return. With dlg as the context object,
  // the steps are dropped if the window is destroyed first.
  QTimer::singleShot(0, &dlg, std::move(steps));
  return dlg.DoModal();
}

TEST_F(TollgroveDlgTest, EnterOpensAndEscapeCloses) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ExampleLines());
  CTollgroveDlg dlg;
  bool still_open_after_enter = false;
  int result = RunModal(dlg, [&] {
    // Falls back to the window itself when no control has the focus yet, so the key press always
    // has a receiver.
    QWidget* focus = dlg.focusWidget() != nullptr ? dlg.focusWidget() : &dlg;
    QTest::keyClick(focus, Qt::Key_Return);
    // Noted while the loop is running, because the window is closed by the time the checks after
    // RunModal are made.
    still_open_after_enter = dlg.isVisible();
    // Enter from the list box, too, means Open.
    List(dlg)->setFocus();
    QTest::keyClick(List(dlg), Qt::Key_Enter, Qt::KeypadModifier);
    // Escape ends the loop, which is also what lets RunModal return. The two Enter presses before
    // it account for the two chooser calls expected below.
    QTest::keyClick(List(dlg), Qt::Key_Escape);
  });
  EXPECT_EQ(chooser.calls, 2);
  EXPECT_TRUE(still_open_after_enter);
  EXPECT_EQ(result, ui::kIdCancel);
  EXPECT_EQ(Names(dlg).size(), 2);
}

// Each way of closing gets a window of its own, since the first one ends the modal loop. All three
// must report kIdCancel, and none of them may open the file chooser.
TEST_F(TollgroveDlgTest, SaveButtonAndCloseCommandEndTheWindow) {
  ScriptedChooser chooser;
  {
    CTollgroveDlg dlg;
    int result = RunModal(dlg, [&] { qobject_cast<QPushButton*>(dlg.GetDlgItem(2))->click(); });
    EXPECT_EQ(result, ui::kIdCancel);
  }
  {
    CTollgroveDlg dlg;
    int result = RunModal(dlg, [&] { dlg.close(); });
    EXPECT_EQ(result, ui::kIdCancel);
  }
  {
    CTollgroveDlg dlg;
    int result = RunModal(dlg, [&] { dlg.SendSysCommand(ui::kScClose); });
    EXPECT_EQ(result, ui::kIdCancel);
  }
  EXPECT_EQ(chooser.calls, 0);
}

// Every file and folder under `root`, with sizes and times.
QStringList Listing(const QString& root) {
  QStringList out;
  // Hidden and system entries are included so that a dot file left behind would be noticed. The
  // "." and ".." entries are left out, as they are not content of the tree.
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    QFileInfo fi = it.fileInfo();
    // The modification time in milliseconds is part of each entry, so a file rewritten with the
    // same bytes still changes the listing.
    out << fi.filePath() + QStringLiteral(" ") + QString::number(fi.size()) + QStringLiteral(" ") +
               QString::number(fi.lastModified().toMSecsSinceEpoch());
  }
  // QDirIterator promises no particular order, so two listings can be compared only after sorting.
  out.sort();
  return out;
}

TEST_F(TollgroveDlgTest, WholeRunWritesNothing) {
  ScriptedChooser chooser;
  QString file = Prepare(chooser, QStringLiteral("data/precinct.clt"), ExampleLines());
  QString work = dir_.File(QStringLiteral("cwd"));
  ASSERT_TRUE(QDir().mkpath(work));
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
  // The working directory becomes an empty folder inside dir_, so anything written to a relative
  // path also lands in the tree that is compared. The setting is process-wide and is restored
  // below for the tests that follow.
  ASSERT_EQ(chdir(work.toLocal8Bit().constData()), 0);
  const QStringList before = Listing(dir_.path());
  {
    CTollgroveDlg dlg;
    RunModal(dlg, [&] {
      dlg.ShowWindow(ui::kSwRestore);
      PressOpen(dlg);
      DoubleClickRow(dlg, 0);
      DoubleClickRow(dlg, 1);
      // Typing into the value boxes and clicking the check box change nothing...
      QTest::keyClicks(dlg.GetDlgItem(IDC_PRIORITY), QStringLiteral("99"));
      qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_PK_PROTECT))->click();
      // ... and "保存" saves nothing.
      qobject_cast<QPushButton*>(dlg.GetDlgItem(2))->click();
    });
  }
  // Taken after the inner block has destroyed the window, so anything written while closing or in
  // a destructor counts too.
  const QStringList after = Listing(dir_.path());
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(before, after);
  // Two empty listings would compare equal and prove nothing, so the tree must have had content to
  // begin with.
  EXPECT_FALSE(before.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(file));
}

// Qt's own open-file dialog, answered like a user would, keeps no history on
// disk once settings are kept in memory (as the application object does).
TEST_F(TollgroveDlgTest, QtFileDialogChoosesAndWritesNothing) {
  QString config = dir_.File(QStringLiteral("config"));
  ASSERT_TRUE(QDir().mkpath(config));
  qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
  // The path of Qt's own settings file is asked of QSettings rather than assumed. Its existence
  // and time are compared before and after, so the check also holds on a machine where that file
  // was already there.
  const QString native_file =
      QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QtProject")).fileName();
  const bool existed = QFileInfo::exists(native_file);
  const QDateTime modified = QFileInfo(native_file).lastModified();
  // Has to come before the file dialog is used, because the dialog stores its history through
  // QSettings.
  ui::KeepSettingsInMemory();
  QString file = dir_.File(QStringLiteral("maps/precinct.clt"));
  ASSERT_TRUE(WriteRegionFile(file, ExampleLines()));
  const QStringList before = Listing(dir_.path());

  CTollgroveDlg dlg;
  Build(dlg);
  QStringList filters;
  QString complaint;
  // Types the full path into the dialog and accepts, as a user would; takes
  // away any message box, and rejects whatever else is modal rather than hang.
  int tries = 0;
  // PressOpen blocks inside the dialog's own event loop, so a repeating timer is what plays the
  // user. Starting it before the press and stopping it afterwards limits it to that one Open.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // The text of a message box is kept for the check at the end, and the box is closed so that
      // the loop can go on.
      complaint = box->text();
      box->done(0);
      return;
    }
    if (auto* fd = qobject_cast<QFileDialog*>(modal)) {
      filters = fd->nameFilters();
      // "fileNameEdit" is the object name of the line edit inside Qt's own dialog. If it cannot be
      // found, selectFile makes the same choice through the public interface.
      if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        edit->setText(file);
      } else {
        fd->selectFile(file);
      }
      // The slot is invoked by name because accept() is protected in QFileDialog.
      QMetaObject::invokeMethod(fd, "accept");
      return;
    }
    // Counts only the ticks that met neither a message box nor a file dialog. At 20 ms each, 250
    // of them are about 5 seconds, after which any other modal window is rejected. The main window
    // is exempt.
    if (++tries > 250 && modal != nullptr && modal != &dlg) {
      QMetaObject::invokeMethod(modal, "reject");
    }
  });
  poll.start();
  PressOpen(dlg);
  poll.stop();
  EXPECT_TRUE(complaint.isEmpty()) << complaint.toStdString();
  EXPECT_EQ(filters, (QStringList{QString::fromUtf16(u"区域文件 (precinct.clt)"), QStringLiteral("*.clt"),
                                  QString::fromUtf16(u"资源包 (*.pck)"),
                                  QString::fromUtf16(u"所有文件 (*)")}));
  EXPECT_EQ(Names(dlg), (QStringList{QStringLiteral("North Gate"), QStringLiteral("South_Field")}));
  EXPECT_EQ(Listing(dir_.path()), before);
  EXPECT_EQ(QFileInfo::exists(native_file), existed) << native_file.toStdString();
  if (existed) {
    EXPECT_EQ(QFileInfo(native_file).lastModified(), modified);
  }
  // The environment belongs to the whole process, and this folder is gone once the test ends.
  qunsetenv("XDG_CONFIG_HOME");
}

// printf-style formatting follows the C locale setting. With a German locale a plain "%f" would
// put commas in the boxes, so the window has to format its numbers independently of it.
TEST_F(TollgroveDlgTest, NumbersUseThePointInAnyLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The name is copied because the string setlocale returns may be overwritten by the next call to
  // it. A null pointer for the new locale only queries and changes nothing.
  std::string saved = old != nullptr ? old : "C";
  // A failed setlocale leaves the current locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "de_DE.UTF-8 missing: run scripts/setup.sh";
  }
  // The locale really writes a comma...
  char probe[32];
  std::snprintf(probe, sizeof(probe), "%f", 100.0);
  // Makes sure the locale is really in force; otherwise the checks below would pass without
  // testing anything.
  EXPECT_STREQ(probe, "100,000000");
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ExampleLines());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  DoubleClickRow(dlg, 0);
  // ... but the window shows the C forms.
  EXPECT_EQ(Text(dlg, IDC_RESPAWN_X), QStringLiteral("100.000000"));
  EXPECT_EQ(Text(dlg, IDC_RESPAWN_Y), QStringLiteral("20.500000"));
  EXPECT_EQ(Row(View(dlg, IDC_POINT_VIEW), 1),
            (QStringList{"2", "200.000000", "0.000000", "200.000000"}));
  // The locale applies to the whole process and would otherwise change how later tests format
  // numbers.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(TollgroveDlgTest, AboutCommandRunsTheAboutBox) {
  CTollgroveDlg dlg;
  Build(dlg);
  QString caption;
  int shown = 0;
  // Queued first, because SendSysCommand blocks in the About box until it is closed. If no box
  // comes up, the callback returns early or fires too late, and shown stays 0.
  QTimer::singleShot(0, &dlg, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == &dlg) return;
    ++shown;
    caption = modal->windowTitle();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  dlg.SendSysCommand(IDM_ABOUTBOX | 0x0003);  // the low four bits are the system's
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(caption, QString::fromUtf16(u"关于 Tollgrove"));
  // Escape went to the About box, so it must close that one and leave the main window open.
  EXPECT_TRUE(dlg.isVisible());
}

TEST_F(TollgroveDlgTest, ApplicationRunsTheWindowAndReturnsFalse) {
  CTollgroveApp app;
  bool saw_window = false;
  // InitInstance runs the window's modal loop itself, so the look at main_window has to happen
  // from a timer inside that loop. EndDialog is what lets InitInstance return.
  QTimer::singleShot(0, [&] {
    auto* dlg = dynamic_cast<CTollgroveDlg*>(app.main_window);
    saw_window = dlg != nullptr && dlg->IsIconic();
    if (dlg != nullptr) dlg->EndDialog(ui::kIdOk);
  });
  // False is the usual answer of a dialog-based application: the window has already come and gone,
  // so no main message loop should start.
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(saw_window);
  // The pointer is cleared once the window has ended, so nothing is left pointing at a destroyed
  // dialog.
  EXPECT_EQ(app.main_window, nullptr);
  EXPECT_EQ(app.registry_key(), QString::fromUtf16(u"应用程序向导生成的本地应用程序"));
}

}  // namespace

namespace {

using viewer_test::ExampleLines;
using viewer_test::ScriptedChooser;
using viewer_test::WriteRegionFile;

// The window's added text whose text starts with `prefix`, or null.
ui::TextLine* AddedText(CTollgroveDlg& dlg, const QString& prefix) {
  // Searches at every depth and returns the first match. The texts the window adds beyond the
  // template are ui::TextLine widgets, which keeps them apart from the template's QLabels.
  for (ui::TextLine* t : dlg.findChildren<ui::TextLine*>()) {
    if (t->text().startsWith(prefix)) return t;
  }
  return nullptr;
}

TEST_F(TollgroveDlgTest, SingleClickAndArrowKeysShowTheRegion) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ThreeRegions());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  ui::ListBoxWidget* list = List(dlg);
  // One click is enough to show a region. The list, the value boxes, the map and the name text all
  // have to move together to region 1.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->RowRect(1).center());
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("22"));
  EXPECT_EQ(dlg.shown_region(), 1);
  EXPECT_EQ(dlg.map()->shown(), 1);
  EXPECT_EQ(dlg.shown_name_text(), QString::fromUtf16(u"名称：Beta Two"));
  EXPECT_EQ(Rows(View(dlg, IDC_POINT_VIEW)), 2);
  list->setFocus();
  // Down moves from row 1 to row 2, whose region has number 3 and no points, so the two rows of
  // Beta Two must be gone.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("3"));
  EXPECT_EQ(dlg.map()->shown(), 2);
  EXPECT_EQ(Rows(View(dlg, IDC_POINT_VIEW)), 0);
  // Two steps up lead from row 2 past row 1 to row 0. Passing over Beta Two must not leave its
  // music row behind.
  QTest::keyClick(list, Qt::Key_Up);
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("1"));
  EXPECT_EQ(Rows(View(dlg, IDC_MUSIC_VIEW)), 0);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(Row(View(dlg, IDC_MUSIC_VIEW), 0), (QStringList{"0", "beta.mp3"}));
}

TEST_F(TollgroveDlgTest, ClickOnTheMapSelectsInTheListToo) {
  ScriptedChooser chooser;
  // South_Field (0..10) lies inside North Gate (0..200).
  Prepare(chooser, QStringLiteral("precinct.clt"), ExampleLines());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  RegionMap* map = dlg.map();
  ASSERT_NE(map, nullptr);
  // The map has to be laid out with a real width, or the conversion from region coordinates to
  // pixels below would have no usable scale.
  EXPECT_GT(map->width(), 100);
  // The point (9, 1) lies in both regions, and the inner one has to win. Clicking by converted
  // coordinates keeps the test independent of the map's zoom and size.
  const QPoint inner = map->view().ToWidget(9, 1).toPoint();
  QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, inner);
  EXPECT_EQ(dlg.shown_region(), 1);
  EXPECT_EQ(List(dlg)->currentIndex().row(), 1);
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("13"));
  // At (150, 150) only the outer region is left, so the selection has to go back to row 0.
  QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, map->view().ToWidget(150, 150).toPoint());
  EXPECT_EQ(dlg.shown_region(), 0);
  EXPECT_EQ(List(dlg)->currentIndex().row(), 0);
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("12"));
}

TEST_F(TollgroveDlgTest, LongNameIsShownInFull) {
  ScriptedChooser chooser;
  // Seven Chinese characters, 60 letters and "_end" make 71 characters, far more than one line
  // holds. The ending shows whether the tail survived.
  const QString name = QString::fromUtf16(u"很长的区域名称") + QString(60, QLatin1Char('x')) +
                       QStringLiteral("_end");
  Prepare(chooser, QStringLiteral("precinct.clt"),
          {QStringLiteral("version 7"), QStringLiteral("0"), QLatin1Char('"') + name + QLatin1Char('"'),
           QStringLiteral("1 0 0 1 2 0 3 4 5 6 0"), QStringLiteral("0 0 0"), QStringLiteral("a0"),
           QStringLiteral("a1")});
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  ASSERT_EQ(Names(dlg), QStringList{name});
  dlg.ShowRegionAt(0);
  ui::TextLine* shown = AddedText(dlg, QString::fromUtf16(u"名称："));
  ASSERT_NE(shown, nullptr);
  // Wrapped over its lines, nothing cut.
  QString drawn = shown->ShownText();
  // ShownText has a line break wherever the text was wrapped. Once these are removed the text must
  // equal the whole name, so a lost or shortened piece would show.
  drawn.remove(QLatin1Char('\n'));
  EXPECT_EQ(drawn, QString::fromUtf16(u"名称：") + name);
  EXPECT_EQ(shown->toolTip(), QString::fromUtf16(u"名称：") + name);
}

TEST_F(TollgroveDlgTest, FilterNarrowsTheListAndRowsStillNameTheirRegions) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ThreeRegions());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  EXPECT_EQ(dlg.filter_count_text(), QStringLiteral("3 / 3"));
  // Matching ignores case and finds the text anywhere in the name: "BETA" finds "Beta Two", and
  // "a" finds both "Alpha" and "Beta Two". The last case is empty, which brings back all three and
  // leaves the box clear for the typing below.
  struct Case {
    const char16_t* text;
    QStringList names;
    std::vector<int> regions;
  } cases[] = {
      {u"BETA", {QStringLiteral("Beta Two")}, {1}},
      {u"a", {QStringLiteral("Alpha"), QStringLiteral("Beta Two")}, {0, 1}},
      {u"区域", {QString::fromUtf16(u"区域三")}, {2}},
      {u"zz", {}, {}},
      {u"", {QStringLiteral("Alpha"), QStringLiteral("Beta Two"), QString::fromUtf16(u"区域三")},
       {0, 1, 2}},
  };
  for (const Case& c : cases) {
    dlg.SetFilter(QString::fromUtf16(c.text));
    EXPECT_EQ(Names(dlg), c.names) << QString::fromUtf16(c.text).toStdString();
    // Row numbers and region numbers part ways under a filter: with "区域" row 0 stands for region
    // 2. This mapping is what lets a click on a row reach the right region.
    EXPECT_EQ(dlg.listed_regions(), c.regions);
    EXPECT_EQ(dlg.filter_count_text(), QStringLiteral("%1 / 3").arg(c.names.size()));
  }
  // Typed as a user types it; the one row left is region 2 of the set.
  dlg.filter_box()->setFocus();
  // The key event is built by hand with key code 0 and only its text set, because a Chinese
  // character has no key of its own.
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf16(u"三"));
  QApplication::sendEvent(dlg.filter_box(), &press);
  ASSERT_EQ(Names(dlg), QStringList{QString::fromUtf16(u"区域三")});
  DoubleClickRow(dlg, 0);
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("3"));
  EXPECT_EQ(dlg.shown_region(), 2);
  // A region picked on the map that the filter hides is shown, no row selected.
  dlg.ShowRegionAt(0);
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("1"));
  // Region 0, "Alpha", does not match the filter "三", so it has no row that could be selected,
  // although its values are shown.
  EXPECT_TRUE(List(dlg)->selectionModel()->selectedRows().isEmpty());
  // Clearing the filter selects the shown region's row again.
  dlg.SetFilter(QString());
  EXPECT_EQ(dlg.shown_region(), 0);
  ASSERT_EQ(Names(dlg).size(), 3);
}

TEST_F(TollgroveDlgTest, TitleAndStatusSayWhatHappened) {
  ScriptedChooser chooser;
  CTollgroveDlg dlg;
  Build(dlg);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Tollgrove"));
  // One window goes through all the cases, so each also shows that the title and status of the
  // case before are replaced. When bytes is set it is written raw; otherwise the lines go through
  // WriteRegionFile. In the cut file the second region fails, and the status calls it region 1,
  // counting from 0.
  struct Case {
    const char* name;
    QByteArray bytes;  // raw; empty: the lines below
    QStringList lines;
    bool missing;
    bool partial;
    const char16_t* status;
    int regions;
  } cases[] = {
      {"whole.clt", {}, ExampleLines(), false, false, u"已读取 2 个区域", 2},
      {"cut.clt", {}, ThreeRegions().mid(0, 13), false, true, u"区域 1 无法读取，已读取 1 个区域", 1},
      {"missing.clt", {}, {}, true, true, u"无法打开文件", 0},
      {"nomark.clt", QByteArray("version 7\r\n"), {}, false, true, u"缺少 UTF-16 字节顺序标记", 0},
      {"noversion.clt", {}, {QStringLiteral("edition 7")}, false, true, u"缺少版本行", 0},
      {"nine.clt", {}, {QStringLiteral("version 9"), QStringLiteral("3")}, false, true,
       u"不支持的版本 9", 0},
  };
  for (const Case& c : cases) {
    // Adds the file name to every failure message inside the loop, since all the cases share the
    // same checks.
    SCOPED_TRACE(c.name);
    const QString path = dir_.File(QString::fromLatin1(c.name));
    if (!c.missing) {
      if (!c.bytes.isEmpty()) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
      } else {
        ASSERT_TRUE(WriteRegionFile(path, c.lines));
      }
    }
    chooser.answer = path;
    PressOpen(dlg);
    const QString want = QString::fromLatin1(c.name) +
                         (c.partial ? QString::fromUtf16(u" (不完整)") : QString()) +
                         QStringLiteral(" - Tollgrove");
    EXPECT_EQ(dlg.windowTitle(), want);
    // Only the beginning is compared, so the status may go on with further details.
    EXPECT_TRUE(dlg.status_text().startsWith(QString::fromUtf16(c.status)))
        << dlg.status_text().toStdString();
    EXPECT_EQ(Names(dlg).size(), c.regions);
    // No filter is set here, so the list and the map must show the same number of regions.
    EXPECT_EQ(dlg.map()->shapes().size(), c.regions);
  }
}

TEST_F(TollgroveDlgTest, OpeningAnotherFileClearsWhatTheOldOneShowed) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("a/precinct.clt"), ExampleLines());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  DoubleClickRow(dlg, 0);
  // "north" would match none of the regions in the next file. If the filter stayed in place, the
  // three names expected below would be hidden.
  dlg.SetFilter(QStringLiteral("north"));
  ASSERT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("12"));
  // A file given the other ways replaces it the same way.
  QString other = dir_.File(QStringLiteral("b/precinct.clt"));
  ASSERT_TRUE(WriteRegionFile(other, ThreeRegions()));
  dlg.OpenFile(other);
  EXPECT_EQ(Names(dlg).size(), 3);
  EXPECT_TRUE(dlg.filter_box()->text().isEmpty());
  EXPECT_TRUE(Text(dlg, IDC_NUMBER).isEmpty());
  EXPECT_TRUE(Text(dlg, IDC_RESPAWN_X).isEmpty());
  EXPECT_FALSE(qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_PK_PROTECT))->isChecked());
  EXPECT_EQ(Rows(View(dlg, IDC_POINT_VIEW)), 0);
  EXPECT_EQ(Rows(View(dlg, IDC_MUSIC_VIEW)), 0);
  // -1 means that no region is shown. Keeping the old index would mark a region of the new file
  // that nobody picked.
  EXPECT_EQ(dlg.map()->shown(), -1);
  EXPECT_TRUE(dlg.shown_name_text().isEmpty());
  EXPECT_EQ(dlg.map()->shapes().size(), 3);
}

TEST_F(TollgroveDlgTest, DroppedFileOpensEvenOverAnEditBox) {
  QString path = dir_.File(QStringLiteral("dropped/precinct.clt"));
  ASSERT_TRUE(WriteRegionFile(path, ExampleLines()));
  CTollgroveDlg dlg;
  Build(dlg);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  // The events go to a value box and not to the window. Line edits have drag handling of their
  // own, so this shows that a file dropped over one still reaches the window.
  QWidget* target = dlg.GetDlgItem(IDC_PRIORITY);
  const QPoint at(5, 5);
  // A drag has to be accepted on entry before a drop may follow, so both events are sent in that
  // order, as a real drag would deliver them.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_EQ(Names(dlg), (QStringList{QStringLiteral("North Gate"), QStringLiteral("South_Field")}));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("precinct.clt - Tollgrove"));
  EXPECT_TRUE(Text(dlg, IDC_PRIORITY).isEmpty());  // no path typed into the box
}

// Answers the open-file dialog and the entry chooser from the test.
class PackageChooser : public ScriptedChooser {
 public:
  bool ChooseItem(const QString&, const QString&, const QStringList& items, QWidget*,
                  int* chosen) override {
    // The offered items are recorded before the answer is given, so a test can check them for a
    // cancelled choice too. A negative pick means cancel and leaves *chosen untouched; otherwise
    // pick is the index into the items.
    offered = items;
    if (pick < 0) return false;
    *chosen = pick;
    return true;
  }
  QStringList offered;
  int pick = 0;
};

// Encodes the lines as UTF-16 little endian with a byte order mark, each line ending in CR LF. It
// gives the content of a region file in memory, for storing in a package.
QByteArray RegionBytes(const QStringList& lines) {
  QByteArray bytes("\xFF\xFE", 2);
  for (const QString& line : lines) {
    // Runs over UTF-16 units and writes the low byte first: "v" (0x0076) becomes 76 00 and "区"
    // (0x533A) becomes 3A 53. A character outside the basic plane simply goes through as its two
    // surrogate units.
    for (QChar c : line + QStringLiteral("\r\n")) {
      bytes.append(static_cast<char>(c.unicode() & 0xFF));
      bytes.append(static_cast<char>(c.unicode() >> 8));
    }
  }
  return bytes;
}

TEST_F(TollgroveDlgTest, RegionFileInsideAPackageOpensWithoutExtracting) {
  const QString pkg = dir_.File(QStringLiteral("maps.pck"));
  {
    // The block closes and destroys the package before the window opens it, so the window reads a
    // finished file.
    VFilePackage p;
    ASSERT_TRUE(p.Open(pkg.toLocal8Bit().constData(), "", 1, true));
    const std::pair<const char*, QByteArray> entries[] = {
        {"maps\\north.clt", RegionBytes(ExampleLines())},
        {"readme.txt", QByteArray("not a region file")},
        {"maps\\three.CLT", RegionBytes(ThreeRegions())},
    };
    for (const auto& e : entries) {
      // AppendFile takes a pointer to non-const bytes while the entries are const, so each entry
      // is copied first.
      QByteArray bytes = e.second;
      ASSERT_TRUE(p.AppendFile(e.first, reinterpret_cast<uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), true));
    }
    ASSERT_TRUE(p.Close());
  }
  // Taken once the package is complete, so any file extracted or changed by the window would show
  // up in the comparison at the end.
  const QStringList before = Listing(dir_.path());
  PackageChooser chooser;
  chooser.answer = pkg;
  chooser.pick = 1;
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  // Three entries went in and two are offered: "readme.txt" is left out, while "three.CLT" counts
  // in spite of its capitals. Pick 1 is that second region file, hence the three names.
  EXPECT_EQ(chooser.offered.size(), 2);
  EXPECT_EQ(Names(dlg).size(), 3);
  EXPECT_TRUE(dlg.windowTitle().startsWith(QStringLiteral("maps.pck: ")));
  // Named on the command line, case and separators folded.
  dlg.OpenPackageEntry(pkg, QStringLiteral("MAPS/North.clt"));
  EXPECT_EQ(Names(dlg), (QStringList{QStringLiteral("North Gate"), QStringLiteral("South_Field")}));
  // A cancelled choice of the entry keeps the open set.
  chooser.pick = -1;
  PressOpen(dlg);
  EXPECT_EQ(Names(dlg), (QStringList{QStringLiteral("North Gate"), QStringLiteral("South_Field")}));
  EXPECT_TRUE(dlg.windowTitle().startsWith(QStringLiteral("maps.pck: MAPS/North.clt")));
  chooser.pick = 1;
  // With pick at 1, asking the chooser would open the file with three regions. The empty list
  // therefore shows that an entry given by name and not found is reported as a failure and does
  // not fall back to a choice.
  dlg.OpenPackageEntry(pkg, QStringLiteral("maps/none.clt"));
  EXPECT_TRUE(Names(dlg).isEmpty());
  EXPECT_TRUE(dlg.windowTitle().contains(QString::fromUtf16(u"不完整")));
  EXPECT_FALSE(dlg.status_text().isEmpty());
  // A cancelled choice keeps what the window shows, here the empty set.
  chooser.pick = -1;
  PressOpen(dlg);
  EXPECT_TRUE(Names(dlg).isEmpty());
  EXPECT_EQ(Listing(dir_.path()), before);  // nothing extracted, nothing written
}

TEST_F(TollgroveDlgTest, BrokenOrEmptyPackageSaysSo) {
  PackageChooser chooser;
  CTollgroveDlg dlg;
  Build(dlg);
  const QString junk = dir_.File(QStringLiteral("junk.pck"));
  {
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 5000 equal bytes that form no valid package. The second package below is valid but holds no
    // region file, so the two cases fail at different stages.
    f.write(QByteArray(5000, '\x5A'));
  }
  const QString none = dir_.File(QStringLiteral("none.pck"));
  {
    VFilePackage p;
    ASSERT_TRUE(p.Open(none.toLocal8Bit().constData(), "", 1, true));
    QByteArray bytes("text");
    ASSERT_TRUE(p.AppendFile("a.txt", reinterpret_cast<uint8_t*>(bytes.data()), 4, true));
    ASSERT_TRUE(p.Close());
  }
  for (const QString& pkg : {junk, none}) {
    chooser.answer = pkg;
    PressOpen(dlg);
    EXPECT_TRUE(Names(dlg).isEmpty());
    // In neither case is there anything to choose from, so no items were put before the user.
    EXPECT_TRUE(chooser.offered.isEmpty());
    EXPECT_TRUE(dlg.windowTitle().contains(QString::fromUtf16(u"不完整"))) << pkg.toStdString();
    EXPECT_FALSE(dlg.status_text().isEmpty());
  }
  // After the loop the status belongs to the second package, and it has to name the kind of file
  // that was looked for.
  EXPECT_TRUE(dlg.status_text().contains(QStringLiteral(".clt")));
}

TEST_F(TollgroveDlgTest, LargeRegionListsEveryPointLastFirst) {
  ScriptedChooser chooser;
  // 70000 is above 65535, so a row count or index held in 16 bits would fail here.
  constexpr int kPoints = 70000;
  QStringList lines = {QStringLiteral("version 7"), QStringLiteral("0"), QStringLiteral("Big"),
                       QStringLiteral("1 %1 0 1 2 0 3 4 5 6 0").arg(kPoints), QStringLiteral("0 0 0")};
  // Point i is (i, 1, i % 97), so any row can be worked out. Row r shows point 69999 - r: row 0
  // has 69999 % 97 = 62 as its last value, and row 100 shows point 69899 with 59.
  for (int i = 0; i < kPoints; ++i) lines << QStringLiteral("%1 1 %2").arg(i).arg(i % 97);
  lines << QStringLiteral("a0") << QStringLiteral("a1");
  Prepare(chooser, QStringLiteral("precinct.clt"), lines);
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  DoubleClickRow(dlg, 0);
  QTableView* points = View(dlg, IDC_POINT_VIEW);
  ASSERT_EQ(Rows(points), kPoints);
  EXPECT_EQ(Row(points, 0), (QStringList{"69999", "69999.000000", "1.000000", "62.000000"}));
  EXPECT_EQ(Row(points, kPoints - 1), (QStringList{"0", "0.000000", "1.000000", "0.000000"}));
  EXPECT_EQ(Row(points, 100), (QStringList{"69899", "69899.000000", "1.000000", "59.000000"}));
  // Painted, too (the rows are formatted as they are drawn).
  EXPECT_FALSE(points->grab().toImage().isNull());
}

TEST_F(TollgroveDlgTest, OpenStartsInTheFolderLastUsedInThisRun) {
  ScriptedChooser chooser;
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  EXPECT_TRUE(chooser.last.folder.isEmpty());
  Prepare(chooser, QStringLiteral("deep/er/precinct.clt"), ExampleLines());
  PressOpen(dlg);
  // The folder passed to the chooser is the one known when it is asked. The first press opens the
  // file and learns the folder; only the second press can show it.
  PressOpen(dlg);
  EXPECT_EQ(chooser.last.folder, dir_.File(QStringLiteral("deep/er")));
  // A cancelled choice does not move it.
  chooser.confirm = false;
  PressOpen(dlg);
  chooser.confirm = true;
  // The folder handed over by a cancelled dialog says nothing about the next one, so Open is
  // pressed once more to see that the cancel left it alone.
  PressOpen(dlg);
  EXPECT_EQ(chooser.last.folder, dir_.File(QStringLiteral("deep/er")));
}

TEST_F(TollgroveDlgTest, DoubleClickOnTheShownRegionRestoresTypedValuesKeepsTheRows) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ThreeRegions());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  DoubleClickRow(dlg, 1);
  QTableView* points = View(dlg, IDC_POINT_VIEW);
  ASSERT_EQ(Rows(points), 2);
  // The spy is attached after the region was first shown, so it counts only what the second double
  // click causes.
  QSignalSpy remade(points->model(), &QAbstractItemModel::modelReset);
  // setText works on a read-only box, which allows a wrong value to be planted where typing would
  // be refused.
  qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_PRIORITY))->setText(QStringLiteral("99"));
  DoubleClickRow(dlg, 1);
  EXPECT_EQ(Text(dlg, IDC_PRIORITY), QStringLiteral("7"));
  EXPECT_EQ(remade.count(), 0);  // the same rows, not made again
  EXPECT_EQ(Row(points, 0), (QStringList{"1", "4.000000", "5.000000", "6.000000"}));
}

TEST_F(TollgroveDlgTest, QtSpeaksChineseInItsDialogs) {
  if (!InstallQtChineseTranslations()) GTEST_SKIP() << "qt6-translations-l10n missing";
  // translate() returns the source text when no translation is found, so a different result means
  // the translator is installed and knows this string.
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

// Two squares side by side: A (number 120, priority 5, instance 2) on
// x 0..100 and B (number 121, priority 3, PK protection) on x 200..300.
QStringList TwoSquares() {
  // A's header "120 4 0 5 0 0 0 0 2 0 0" gives number 120, 4 points, priority 5, instance 2 and
  // the PK flag 0. B has priority 3, instance 1 and flag 1. Both music counts are 0, so the two
  // names after the corners take the places of "a0" and "a1" in the first sample and are not
  // listed as music.
  return {QStringLiteral("version 7"), QStringLiteral("0"),
          QStringLiteral("(Square A)"), QStringLiteral("120 4 0 5 0 0 0 0 2 0 0"), QStringLiteral("50 0 50"),
          QStringLiteral("0 0 0"), QStringLiteral("100 0 0"), QStringLiteral("100 0 100"),
          QStringLiteral("0 0 100"), QStringLiteral("a.mp3"), QStringLiteral("a2.mp3"),
          QStringLiteral("(Square B)"), QStringLiteral("121 4 0 3 0 0 0 0 1 0 1"), QStringLiteral("250 0 50"),
          QStringLiteral("200 0 0"), QStringLiteral("300 0 0"), QStringLiteral("300 0 100"),
          QStringLiteral("200 0 100"), QStringLiteral("b.mp3"), QStringLiteral("b2.mp3")};
}

TEST_F(TollgroveDlgTest, WindowComesUpAfterThePackageChooserADropAndAFileHandedOver) {
  const QString pkg = dir_.File(QStringLiteral("two.pck"));
  {
    VFilePackage p;
    ASSERT_TRUE(p.Open(pkg.toLocal8Bit().constData(), "", 1, true));
    for (const char* name : {"a.clt", "b.clt"}) {
      QByteArray bytes = RegionBytes(ExampleLines());
      ASSERT_TRUE(p.AppendFile(name, reinterpret_cast<uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), true));
    }
    ASSERT_TRUE(p.Close());
  }
  PackageChooser chooser;
  // Pick 1 opens the second entry with its two regions; -1 cancels and leaves the list empty. The
  // window must come up in both cases, or a cancel would leave it minimised after the user had
  // answered.
  for (int pick : {1, -1}) {
    // Started from the desktop with the package: minimised as designed, it
    // comes up once the user has answered the chooser, whatever the answer.
    CTollgroveDlg dlg;
    dlg.SetStartupFile(pkg);
    chooser.pick = pick;
    ASSERT_TRUE(dlg.Create());
    // Lets any startup work that was queued during Create run before the results are checked.
    QApplication::processEvents();
    EXPECT_EQ(chooser.offered.size(), 2);
    EXPECT_FALSE(dlg.IsIconic()) << pick;
    EXPECT_TRUE(dlg.isVisible()) << pick;
    EXPECT_EQ(Names(dlg).size(), pick < 0 ? 0 : 2);
  }
  // Without a file the first start stays minimised; a file dropped on the
  // window from the desktop brings it up.
  CTollgroveDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.show();
  QApplication::processEvents();
  // Confirms the starting point, since coming up after the drop means something only if the window
  // was minimised before it.
  ASSERT_TRUE(dlg.IsIconic());
  const QString path = dir_.File(QStringLiteral("drop/precinct.clt"));
  ASSERT_TRUE(WriteRegionFile(path, ExampleLines()));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  // Over the list, which takes no drops itself: the window does.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(List(dlg), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(List(dlg), &drop);
  EXPECT_EQ(Names(dlg).size(), 2);
  EXPECT_FALSE(dlg.IsIconic());
  // A file handed over by a later viewer: to a running window, and to one
  // still starting (it opens that file once initialised); both come up.
  dlg.ShowWindow(ui::kSwMinimize);
  ASSERT_TRUE(dlg.IsIconic());
  const QString other = dir_.File(QStringLiteral("other.clt"));
  ASSERT_TRUE(WriteRegionFile(other, ThreeRegions()));
  // The running window takes the file at once: three names replace the two from the drop, and the
  // window is restored.
  dlg.OpenHandedFile(other, QString());
  EXPECT_EQ(Names(dlg).size(), 3);
  EXPECT_FALSE(dlg.IsIconic());
  CTollgroveDlg starting;
  // Called before Create, when the window has no list to fill yet. The file has to be remembered
  // and opened during creation, so the names are there as soon as Create returns.
  starting.OpenHandedFile(other, QString());
  ASSERT_TRUE(starting.Create());
  EXPECT_EQ(Names(starting).size(), 3);
  EXPECT_FALSE(starting.IsIconic());
}

TEST_F(TollgroveDlgTest, MainWindowRunsAsANormalWindowTheAboutBoxAsADialog) {
  CTollgroveDlg dlg;
  // The starting values are the opposite of what is expected further down, so the test fails if
  // the steps inside the loop do not run.
  Qt::WindowModality during = Qt::ApplicationModal;
  QWidget* modal_during = &dlg;
  Qt::WindowModality about_modality = Qt::NonModal;
  const int result = RunModal(dlg, [&] {
    during = dlg.windowModality();
    modal_during = QApplication::activeModalWidget();
    // A second timer is needed because the About box blocks SendSysCommand in a loop of its own.
    // It records the box's modality and closes it, after which EndDialog can end the main window.
    QTimer::singleShot(0, &dlg, [&] {
      if (QWidget* about = QApplication::activeModalWidget()) {
        about_modality = about->windowModality();
        QTest::keyClick(about, Qt::Key_Escape);
      }
    });
    dlg.SendSysCommand(IDM_ABOUTBOX);
    dlg.EndDialog(ui::kIdOk);
  });
  EXPECT_EQ(result, ui::kIdOk);
  // Window managers mark a modal window _NET_WM_STATE_MODAL: the main
  // window is none, and blocks no other window.
  EXPECT_EQ(during, Qt::NonModal);
  EXPECT_EQ(modal_during, nullptr);
  EXPECT_FALSE(dlg.isModal());
  EXPECT_EQ(about_modality, Qt::ApplicationModal);
}

TEST_F(TollgroveDlgTest, EnterInTheFilterGoesToTheFirstMatchEscapeClearsItThenCloses) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ThreeRegions());
  CTollgroveDlg dlg;
  QString after_enter, after_escape;
  // -2 is neither a region index nor the -1 for no region, so a value that was not set can be told
  // apart.
  int shown_after_enter = -2;
  bool list_focused = false, open_after_escape = false;
  const int result = RunModal(dlg, [&] {
    dlg.ShowWindow(ui::kSwRestore);
    PressOpen(dlg);
    ASSERT_EQ(chooser.calls, 1);
    QLineEdit* box = dlg.filter_box();
    box->setFocus();
    // "two" matches only "Beta Two", so Enter has to show region 1 with number 22 and hand the
    // focus to the list.
    QTest::keyClicks(box, QStringLiteral("two"));
    QTest::keyClick(box, Qt::Key_Return);
    shown_after_enter = dlg.shown_region();
    after_enter = Text(dlg, IDC_NUMBER);
    list_focused = dlg.focusWidget() == List(dlg);
    // The keypad's Enter too, and with no match Enter does nothing at all.
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("zz"));
    // With "zz" typed no name matches, so Enter has no row to go to. It must not reach the default
    // button either, which the chooser count of 1 after the loop confirms.
    QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
    // Escape clears the filter and leaves the window open...
    QTest::keyClick(box, Qt::Key_Escape);
    // The first Escape is used up by clearing the box. Only the second one, with nothing left to
    // clear, closes the window and ends the loop.
    after_escape = box->text();
    open_after_escape = dlg.isVisible();
    // ... and in the empty box it reaches the window, which closes.
    QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_EQ(chooser.calls, 1);  // Enter in the filter never ran "打开"
  EXPECT_EQ(shown_after_enter, 1);
  EXPECT_EQ(after_enter, QStringLiteral("22"));
  EXPECT_TRUE(list_focused);
  EXPECT_TRUE(after_escape.isEmpty());
  EXPECT_TRUE(open_after_escape);
  EXPECT_EQ(Names(dlg).size(), 3);  // cleared, the filter lists every region
  EXPECT_EQ(result, ui::kIdCancel);
}

TEST_F(TollgroveDlgTest, CtrlOOpensFromAnyControlCtrlFGoesToTheFilter) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ExampleLines());
  CTollgroveDlg dlg;
  Build(dlg);
  dlg.activateWindow();
  // Qt triggers shortcuts only in an active window, so the test waits for activation before
  // sending any.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  // The filter box, a value box, the list and the map each react to keys in their own way. The
  // shortcut has to win over all of them, with exactly one chooser call per press.
  for (QWidget* focus : {static_cast<QWidget*>(dlg.filter_box()), dlg.GetDlgItem(IDC_PRIORITY),
                         static_cast<QWidget*>(List(dlg)), static_cast<QWidget*>(dlg.map())}) {
    const int before = chooser.calls;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(chooser.calls, before + 1) << focus->metaObject()->className();
  }
  EXPECT_EQ(Names(dlg).size(), 2);
  EXPECT_TRUE(Text(dlg, IDC_PRIORITY).isEmpty());  // no 'o' typed anywhere
  // Ctrl+F goes to the filter with its text selected.
  dlg.SetFilter(QStringLiteral("gate"));
  List(dlg)->setFocus();
  QTest::keyClick(List(dlg), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(dlg.focusWidget(), dlg.filter_box());
  // With the old text selected, the next key typed replaces it, so a new search needs no clearing
  // first.
  EXPECT_EQ(dlg.filter_box()->selectedText(), QStringLiteral("gate"));
}

TEST_F(TollgroveDlgTest, OpenDialogStartsInTheOpenFilesFolderWithTheFilterLeftSelected) {
  ScriptedChooser chooser;
  CTollgroveDlg dlg;
  Build(dlg);
  // A file opened another way (dropped, named at start) sets the folder too.
  const QString dropped = dir_.File(QStringLiteral("dropped/here/precinct.clt"));
  ASSERT_TRUE(WriteRegionFile(dropped, ExampleLines()));
  dlg.OpenFile(dropped);
  chooser.confirm = false;
  // Sets which filter the scripted dialog is left with. The choice is remembered although the
  // dialog itself is cancelled.
  chooser.filter = QStringLiteral("*.clt");
  PressOpen(dlg);
  EXPECT_EQ(chooser.last.folder, dir_.File(QStringLiteral("dropped/here")));
  // In the first dialog no filter has been chosen yet, so none is passed on.
  EXPECT_TRUE(chooser.last.selected_filter.isEmpty());
  // The filter left selected in a cancelled dialog is where the next starts.
  chooser.confirm = true;
  chooser.filter.clear();
  Prepare(chooser, QStringLiteral("other/precinct.clt"), ThreeRegions());
  PressOpen(dlg);
  EXPECT_EQ(chooser.last.selected_filter, QStringLiteral("*.clt"));
  // Another press is needed to see the folder "other", because the dialog before it was asked
  // before that file was open. The filter stays at "*.clt" although the chooser has since been
  // cleared.
  PressOpen(dlg);
  EXPECT_EQ(chooser.last.folder, dir_.File(QStringLiteral("other")));
  EXPECT_EQ(chooser.last.selected_filter, QStringLiteral("*.clt"));
}

// Qt's own dialog: it starts in the open file's folder with the filter the
// user chose last time, and cancelling it keeps the open set.
TEST_F(TollgroveDlgTest, QtFileDialogKeepsFolderAndFilterAndACancelKeepsTheSet) {
  ui::KeepSettingsInMemory();
  const QString file = dir_.File(QStringLiteral("maps/precinct.clt"));
  ASSERT_TRUE(WriteRegionFile(file, ExampleLines()));
  CTollgroveDlg dlg;
  Build(dlg);
  QString started_in, started_with;
  bool cancel = false;
  QTimer poll;
  poll.setInterval(20);
  // The same callback serves both Opens. The folder and filter are noted before anything is
  // changed, so after the second Open they describe how that dialog started.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (fd == nullptr) return;
    started_in = fd->directory().absolutePath();
    started_with = fd->selectedNameFilter();
    if (cancel) {
      QMetaObject::invokeMethod(fd, "reject");
      return;
    }
    fd->selectNameFilter(QStringLiteral("*.clt"));
    if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      edit->setText(file);
    } else {
      fd->selectFile(file);
    }
    QMetaObject::invokeMethod(fd, "accept");
  });
  poll.start();
  PressOpen(dlg);
  ASSERT_EQ(Names(dlg), (QStringList{QStringLiteral("North Gate"), QStringLiteral("South_Field")}));
  // Shows the second region, number 13, so that the cancelled dialog has something to lose.
  dlg.ShowRegionAt(1);
  cancel = true;
  PressOpen(dlg);
  poll.stop();
  EXPECT_EQ(started_in, QFileInfo(file).absolutePath());
  EXPECT_EQ(started_with, QStringLiteral("*.clt"));
  EXPECT_EQ(Names(dlg), (QStringList{QStringLiteral("North Gate"), QStringLiteral("South_Field")}));
  EXPECT_EQ(Text(dlg, IDC_NUMBER), QStringLiteral("13"));
}

TEST_F(TollgroveDlgTest, ValuesShowAndSelectButTakeNoTyping) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), ThreeRegions());
  CTollgroveDlg dlg;
  int result = RunModal(dlg, [&] {
    dlg.ShowWindow(ui::kSwRestore);
    PressOpen(dlg);
    DoubleClickRow(dlg, 1);
    // Relies on the ids from the number box to the last respawn box being consecutive, with the
    // check box as the only other control among them. A gap would fail the assertion that follows.
    for (int id = IDC_NUMBER; id <= IDC_RESPAWN_Z; ++id) {
      if (id == IDC_PK_PROTECT) continue;
      auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(id));
      ASSERT_NE(edit, nullptr) << id;
      const QString before = edit->text();
      edit->setFocus();
      // Typing, Backspace and Delete are all tried, since inserting and removing text are separate
      // ways of changing a box.
      QTest::keyClicks(edit, QStringLiteral("199"));
      QTest::keyClick(edit, Qt::Key_Backspace);
      QTest::keyClick(edit, Qt::Key_Delete);
      EXPECT_EQ(edit->text(), before) << id;
      // Still selectable, for copying.
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      EXPECT_EQ(edit->selectedText(), before) << id;
    }
    // The check box shows the region's flag whatever is clicked.
    auto* pk = qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_PK_PROTECT));
    ASSERT_TRUE(pk->isChecked());
    QTest::mouseClick(pk, Qt::LeftButton, Qt::NoModifier, QPoint(pk->width() / 2, pk->height() / 2));
    EXPECT_TRUE(pk->isChecked());
    pk->setFocus();
    QTest::keyClick(pk, Qt::Key_Space);
    EXPECT_TRUE(pk->isChecked());
    // The first region has the PK flag 0, so the box is now tested in its unchecked state as well:
    // a key press must neither clear a set flag nor set a cleared one.
    DoubleClickRow(dlg, 0);
    QTest::keyClick(pk, Qt::Key_Space);
    EXPECT_FALSE(pk->isChecked());
    // "保存" still closes the window.
    qobject_cast<QPushButton*>(dlg.GetDlgItem(ui::kIdCancel))->click();
  });
  EXPECT_EQ(result, ui::kIdCancel);
}

TEST_F(TollgroveDlgTest, GrowingWindowGivesTheListsHeightAndTheSplitterGivesTheListWidth) {
  CTollgroveDlg dlg;
  Build(dlg);
  const ui::DialogUnits& u = dlg.units();
  QSplitter* splitter = dlg.splitter();
  ASSERT_NE(splitter, nullptr);
  ASSERT_EQ(splitter->count(), 2);
  // The splitter divides the template side from the map.
  QWidget* pane = splitter->widget(0);
  EXPECT_TRUE(pane->isAncestorOf(dlg.GetDlgItem(IDC_REGION_LIST)));
  EXPECT_TRUE(pane->isAncestorOf(dlg.filter_box()));
  EXPECT_TRUE(splitter->widget(1)->isAncestorOf(dlg.map()));
  // The pane starts at the window's origin, so positions inside the pane and inside the window are
  // the same numbers. The template's coordinates stay valid for controls that are now children of
  // the pane.
  EXPECT_EQ(pane->mapTo(&dlg, QPoint(0, 0)), QPoint(0, 0));

  // Taller: the region list and both list views grow downward; nothing else
  // changes size, and above the point list nothing moves.
  std::map<QWidget*, QRect> before;
  // Only direct children are recorded, because their geometries share the pane's coordinates.
  // Nested widgets such as the tables are compared with their own parents below.
  for (QWidget* w : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) before[w] = w->geometry();
  const int grow = 300;
  dlg.resize(dlg.width(), dlg.height() + grow);
  QApplication::processEvents();
  QWidget* list = dlg.GetDlgItem(IDC_REGION_LIST);
  QWidget* points = dlg.GetDlgItem(IDC_POINT_VIEW);
  QWidget* music = dlg.GetDlgItem(IDC_MUSIC_VIEW);
  // The region list has its column to itself and takes all 300 pixels, whereas the two list views
  // below share them. The point list has to gain more than 150 and the music list more than 75.
  EXPECT_EQ(list->geometry(), before[list].adjusted(0, 0, 0, grow));
  EXPECT_EQ(points->geometry().top(), before[points].top());
  EXPECT_GT(points->height(), before[points].height() + grow / 2);
  EXPECT_GT(music->height(), before[music].height() + grow / 4);
  // The music list both moves down and grows, and its lower edge has to travel the full 300
  // pixels, so no gap opens beneath it.
  EXPECT_EQ(music->geometry().bottom(), before[music].bottom() + grow);
  EXPECT_LT(points->geometry().bottom(), music->geometry().top());
  EXPECT_EQ(dlg.point_view()->geometry(), points->rect());
  EXPECT_EQ(dlg.music_view()->geometry(), music->rect());
  // The filter box sits below the region list and keeps its size, so it moves down by the full
  // growth.
  EXPECT_EQ(dlg.filter_box()->geometry(), before[dlg.filter_box()].translated(0, grow));
  for (const auto& [w, r] : before) {
    if (w == list || w == points || w == music) continue;
    EXPECT_EQ(w->size(), r.size()) << w->metaObject()->className();
    // 135 is the top of the point list in template units. Controls that end above it must not move
    // at all; those below may move but not change size.
    if (r.bottom() < u.ToPixelsY(135)) {
      EXPECT_EQ(w->geometry(), r) << w->metaObject()->className();
    }
  }
  // The map takes the window's new width; the splitter hands width to the
  // template side, where the region list takes it and the values move along.
  const int pane_width = pane->width();
  dlg.resize(dlg.width() + 200, dlg.height());
  QApplication::processEvents();
  EXPECT_EQ(pane->width(), pane_width);
  const QRect number = dlg.GetDlgItem(IDC_NUMBER)->geometry();
  const QRect listed = list->geometry();
  // The 120 pixels are taken from the map's share, so the sum stays equal to the splitter's width
  // and no rescaling blurs the exact comparisons below.
  splitter->setSizes({pane_width + 120, splitter->sizes()[1] - 120});
  QApplication::processEvents();
  EXPECT_EQ(pane->width(), pane_width + 120);
  EXPECT_EQ(list->geometry(), listed.adjusted(0, 0, 120, 0));
  EXPECT_EQ(dlg.GetDlgItem(IDC_NUMBER)->geometry(), number.translated(120, 0));
  // Not narrower than the template.
  splitter->setSizes({10, splitter->sizes()[1] + pane_width});
  QApplication::processEvents();
  EXPECT_GE(pane->width(), u.ToPixelsX(410));
  // Back at the smallest size every control is at its template place.
  dlg.resize(dlg.minimumSize());
  // Asking for a width of 0 makes the splitter fall back to the pane's minimum, which at the
  // window's smallest size is the template layout itself.
  splitter->setSizes({0, dlg.width()});
  QApplication::processEvents();
  EXPECT_EQ(list->geometry(), u.ToPixels(7, 26, 105, 221));
  EXPECT_EQ(music->geometry(), u.ToPixels(120, 200, 283, 40));
  EXPECT_EQ(dlg.GetDlgItem(IDC_NUMBER)->geometry(), u.ToPixels(163, 17, 49, 14));
  // The context menu still opens on the template side's background.
  EXPECT_TRUE(pane->property("uiBackground").toBool());
}

TEST_F(TollgroveDlgTest, LongNamesShortenInTheMiddleWithTheWholeNameAsTip) {
  ScriptedChooser chooser;
  const QString name = QStringLiteral("Start_") + QString(80, QLatin1Char('m')) + QStringLiteral("_end");
  Prepare(chooser, QStringLiteral("precinct.clt"),
          {QStringLiteral("version 7"), QStringLiteral("0"), QLatin1Char('"') + name + QLatin1Char('"'),
           QStringLiteral("1 0 0 1 2 1 3 4 5 6 0"), QStringLiteral("0 0 0"), QStringLiteral("a0"),
           QLatin1Char('"') + name + QStringLiteral(".mp3\""), QStringLiteral("a1")});
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  dlg.ShowRegionAt(0);
  ui::ListBoxWidget* list = List(dlg);
  EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
  // The row shows a shortened name, so the tool tip has to carry the whole one, here 6 + 80 + 4 =
  // 90 characters.
  EXPECT_EQ(list->model()->index(0, 0).data(Qt::ToolTipRole).toString(), name);
  // What the row shows keeps both ends.
  const QString drawn = list->fontMetrics().elidedText(name, list->textElideMode(), list->RowRect(0).width());
  // The elided text is worked out again with the list's own font, mode and row width, as painted
  // text cannot be read back. An ellipsis at the right would lose "_end", and one at the left
  // "Start_".
  EXPECT_TRUE(drawn.startsWith(QStringLiteral("Start_"))) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith(QStringLiteral("_end"))) << drawn.toStdString();
  QTableView* music = View(dlg, IDC_MUSIC_VIEW);
  EXPECT_EQ(music->textElideMode(), Qt::ElideMiddle);
  ASSERT_EQ(Rows(music), 1);
  EXPECT_EQ(music->model()->index(0, 1).data(Qt::ToolTipRole).toString(), name + QStringLiteral(".mp3"));
}

// Clicks the title of `column`.
void ClickColumn(QTableView* view, int column) {
  // The section's position is taken relative to the viewport, so horizontal scrolling is allowed
  // for. The click goes to the middle of the title, since near a border the header starts a resize
  // instead of a sort.
  QHeaderView* h = view->horizontalHeader();
  const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
  QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(TollgroveDlgTest, ListViewsSortByAClickedColumn) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"),
          {QStringLiteral("version 7"), QStringLiteral("0"), QStringLiteral("R"),
           QStringLiteral("1 4 0 1 2 3 3 4 5 6 0"), QStringLiteral("0 0 0"),
           QStringLiteral("10 5 -1"), QStringLiteral("-2 7 3"), QStringLiteral("9 0 0"), QStringLiteral("100 6 2"),
           QStringLiteral("p"), QStringLiteral("b.mp3, C.mp3, a.mp3"), QStringLiteral("q"),
           QStringLiteral("S"), QStringLiteral("2 12 0 1 2 0 3 4 5 6 0"), QStringLiteral("0 0 0"),
           QStringLiteral("0 0 0"), QStringLiteral("1 0 0"), QStringLiteral("2 0 0"), QStringLiteral("3 0 0"),
           QStringLiteral("4 0 0"), QStringLiteral("5 0 0"), QStringLiteral("6 0 0"), QStringLiteral("7 0 0"),
           QStringLiteral("8 0 0"), QStringLiteral("9 0 0"), QStringLiteral("10 0 0"), QStringLiteral("11 0 0"),
           QStringLiteral("s"), QStringLiteral("t")});
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  dlg.ShowRegionAt(0);
  QTableView* points = View(dlg, IDC_POINT_VIEW);
  // Reads one column from top to bottom as displayed, so the result shows the current sort order.
  auto column = [](QTableView* v, int c) {
    QStringList cells;
    for (int r = 0; r < Rows(v); ++r) cells << v->model()->index(r, c).data().toString();
    return cells;
  };
  // Until a title is clicked, the last point first.
  EXPECT_EQ(column(points, 0), (QStringList{"3", "2", "1", "0"}));
  points->setCurrentIndex(points->model()->index(0, 0));  // point 3
  ClickColumn(points, 1);  // x, ascending, as numbers
  // The x values in the file are 10, -2, 9 and 100. Compared as text, "100.000000" would come
  // before "9.000000".
  EXPECT_EQ(column(points, 1), (QStringList{"-2.000000", "9.000000", "10.000000", "100.000000"}));
  // The current and selected row is still point 3's, now the last.
  EXPECT_EQ(points->currentIndex().row(), 3);
  ASSERT_EQ(points->selectionModel()->selectedRows().size(), 1);
  // The cell in the first column still reads 3, so the selection followed the point to its new row
  // and did not stay on row 0.
  EXPECT_EQ(points->selectionModel()->selectedRows()[0].data().toString(), QStringLiteral("3"));
  ClickColumn(points, 1);  // and back
  EXPECT_EQ(column(points, 1), (QStringList{"100.000000", "10.000000", "9.000000", "-2.000000"}));
  ClickColumn(points, 2);  // y
  // The y values are 5, 7, 0 and 6 for points 0 to 3, so ascending order gives points 2, 0, 3 and
  // 1. The column before was left in descending order, but a newly clicked column starts
  // ascending.
  EXPECT_EQ(column(points, 0), (QStringList{"2", "0", "3", "1"}));
  ClickColumn(points, 0);
  EXPECT_EQ(column(points, 0), (QStringList{"0", "1", "2", "3"}));
  QTableView* music = View(dlg, IDC_MUSIC_VIEW);
  ClickColumn(music, 1);
  // Case is ignored: in plain character order the capital "C.mp3" would come first.
  EXPECT_EQ(column(music, 1), (QStringList{"a.mp3", "b.mp3", "C.mp3"}));
  // The next region's rows come in the order the user chose: 0 to 11, as
  // numbers (a text order would put 10 before 2).
  dlg.ShowRegionAt(1);
  QStringList want;
  for (int i = 0; i < 12; ++i) want << QString::number(i);
  // The point table was last sorted by index, ascending, and that choice has to outlast the change
  // of region. The default order would start with 11.
  EXPECT_EQ(column(points, 0), want);
}

TEST_F(TollgroveDlgTest, FilterByNumberAndValuesDimsTheRestOnTheMap) {
  ScriptedChooser chooser;
  Prepare(chooser, QStringLiteral("precinct.clt"), TwoSquares());
  CTollgroveDlg dlg;
  Build(dlg);
  PressOpen(dlg);
  const QStringList both{QStringLiteral("Square A"), QStringLiteral("Square B")};
  // A number has to match exactly, so "#12" does not find 120. Ranges include both ends and may be
  // left open, so "4.." takes priority 5 but not 3. Several terms must all hold: "instance:1..2"
  // fits both squares and "pk:0" then drops B. Keys work in any case, and also by their Chinese
  // label with a full-width colon.
  struct Case {
    const char16_t* text;
    QStringList names;
  } cases[] = {
      {u"#120", {QStringLiteral("Square A")}},
      {u"#12", {}},
      {u"#120..121", both},
      {u"priority:3", {QStringLiteral("Square B")}},
      {u"PRIORITY:4..", {QStringLiteral("Square A")}},
      {u"pk:1", {QStringLiteral("Square B")}},
      {u"instance:1..2 pk:0", {QStringLiteral("Square A")}},
      {u"优先级别：5", {QStringLiteral("Square A")}},
      {u"priority:5 pk:1", {}},
      {u"square a", {QStringLiteral("Square A")}},   // a name, as before
      {u"priority:x", {}},                            // not a term: a name
      {u"", both},
  };
  for (const Case& c : cases) {
    dlg.SetFilter(QString::fromUtf16(c.text));
    EXPECT_EQ(Names(dlg), c.names) << QString::fromUtf16(c.text).toStdString();
  }
  // The map dims the square the filter leaves out: its left edge half way up.
  RegionMap* map = dlg.map();
  // Looks at three neighbouring pixels, as rounding may put the edge one pixel to either side, and
  // returns the first that is not background. At z = 50, half way up, only the square's side is
  // met and no corner.
  auto edge = [&](double x) {
    const QImage image = map->grab().toImage();
    const QPoint p = map->view().ToWidget(x, 50).toPoint();
    for (int dx = -1; dx <= 1; ++dx) {
      const QRgb c = image.pixel(p + QPoint(dx, 0));
      if (c != map_colors::Background().rgb()) return QColor(c);
    }
    return QColor(map_colors::Background());
  };
  // The last case above was the empty filter, so this is the colour B's left edge, at x = 200, has
  // when nothing is filtered.
  const QColor plain = edge(200);
  // Makes sure the probe really hit the edge; a miss would return the background colour.
  ASSERT_NE(plain, map_colors::Background());
  dlg.SetFilter(QStringLiteral("#120"));
  EXPECT_EQ(edge(200), map_colors::Dimmed());
  // A's edge at x = 0 matches "#120", so the dimming must be limited to the square that was
  // filtered out.
  EXPECT_NE(edge(0), map_colors::Dimmed());
  dlg.SetFilter(QString());
  EXPECT_EQ(edge(200), plain);
}

}  // namespace
