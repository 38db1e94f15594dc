/*
 * Drives the dialog layer with one static template and real clicks, keys and events. The fixture
 * brings up the application and registers the template before a test, then withdraws it
 * afterwards. A test builds TestDialog with Create or DoModal, sends input to its widgets and
 * reads back what the mapped handlers recorded. The list box, list view and edit wrappers reach
 * their widgets only after that build, because initialisation runs DoDataExchange, which binds
 * them.
 */
#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <vector>

#include "ui/controls.h"
#include "ui/data_exchange.h"
#include "ui/list_box_widget.h"
#include "ui/resources.h"
#include "ui/system_menu.h"
#include "ui/test_application.h"

namespace ui {
namespace {

constexpr int kTemplateId = 500;
constexpr int kAboutCommand = 0x0010;

// Order and style bits matter to the tests. Control 1 comes first and is therefore the tab stop
// that gets the initial focus. List box 10 has kNotify and 11 does not, and edit 60 lacks
// kVisible. Command handling follows the ids, not the captions.
const ControlTemplate kControls[] = {
    {kIdOk, ControlKind::kDefPushButton, kVisible | kTabStop, u"打开", 7, 7, 50, 14, 0},
    {kIdCancel, ControlKind::kPushButton, kVisible | kTabStop, u"保存", 63, 7, 50, 14, 0},
    {10, ControlKind::kListBox, kVisible | kTabStop | kNotify | kVScroll | kBorder, nullptr, 7, 26,
     105, 100, 0},
    {11, ControlKind::kListBox, kVisible | kTabStop | kBorder, nullptr, 120, 26, 50, 40, 0},
    {kIdStatic, ControlKind::kGroupBox, kVisible, u"基础参数", 180, 7, 100, 60, 0},
    {20, ControlKind::kLabel, kVisible | kLeft, u"&Name && more", 188, 20, 60, 8, 0},
    {21, ControlKind::kLabel, kVisible | kNoPrefix, u"A&B", 188, 30, 60, 8, 0},
    {30, ControlKind::kEdit, kVisible | kTabStop | kBorder | kReadOnly, nullptr, 188, 40, 49, 14, 0},
    {31, ControlKind::kEdit, kVisible | kTabStop | kBorder | kAutoHScroll, nullptr, 240, 40, 30,
     14, 0},
    {40, ControlKind::kAutoCheckBox, kVisible | kTabStop, nullptr, 188, 60, 16, 10, 0},
    {50, ControlKind::kListView, kVisible | kTabStop | kReportView | kBorder, nullptr, 7, 130, 200,
     50, 0},
    {60, ControlKind::kEdit, kTabStop | kBorder, nullptr, 220, 130, 20, 14, 0},  // hidden
};

const DialogTemplate kTemplate = {
    kTemplateId, u"Test", kDsPopup | kDsCaption | kDsSysMenu | kDsModalFrame | kDsSetFont, 0,
    300, 190, u"MS Shell Dlg", 9, kControls, static_cast<int>(std::size(kControls)),
};
const DialogTemplate* const kDialogs[] = {&kTemplate};
const ResourceTable kResources = {kDialogs, 1, nullptr, 0, nullptr, 0};

// Records what reaches it.
class TestDialog : public Dialog {
 public:
  TestDialog() : Dialog(kTemplateId, nullptr) {}

  std::vector<int> opened;
  std::vector<int> sysCommands;
  int doubleClicks = 0;
  int number = 7;
  ListBox names;
  ListView view;
  Edit edit;
  bool bindFails = false;

  int selChanges = 0;
  // GetCurSel gives -1 for no selection, so -2 shows that the handler has not run yet.
  int selectedAtChange = -2;

  void OnOpen() { opened.push_back(1); }
  // Reads the selection from inside the handler, which shows whether it was already up to date
  // when the notification arrived.
  void OnSelChange() {
    ++selChanges;
    selectedAtChange = names.GetCurSel();
  }
  // Shares its counter with OnOther, so a stray double click from list box 11 would show up as a
  // count that is too high.
  void OnNames() { ++doubleClicks; }
  void OnOther() { ++doubleClicks; }

 protected:
  // Runs during initialisation and again on each UpdateData, so binding the same member to the
  // same control a second time has to succeed.
  void DoDataExchange(DataExchange* dx) override {
    dx->BindControl(10, names);
    dx->BindControl(50, view);
    dx->BindControl(31, edit);
    dx->Text(30, number);
    if (bindFails) dx->BindControl(10, edit);  // wrong kind
  }
  std::span<const CommandEntry> GetCommandTable() const override;
  // Records the id first and then passes it on, so the base class still carries out the close
  // command.
  void OnSysCommand(int id) override {
    sysCommands.push_back(id);
    Dialog::OnSysCommand(id);
  }

 private:
  static const CommandEntry kCommands[];
};

// Control 2 has no entry and falls through to the default Cancel handling. Control 11 has one
// although its list box lacks kNotify, so a silent double click there is due to the style and not
// to a gap in the table.
const CommandEntry TestDialog::kCommands[] = {
    {kIdOk, Notification::kClicked, &Handler<TestDialog, &TestDialog::OnOpen>},
    {10, Notification::kDoubleClicked, &Handler<TestDialog, &TestDialog::OnNames>},
    {11, Notification::kDoubleClicked, &Handler<TestDialog, &TestDialog::OnOther>},
    {10, Notification::kSelChange, &Handler<TestDialog, &TestDialog::OnSelChange>},
};

// The span points at a static array, so it stays valid after the call returns.
std::span<const CommandEntry> TestDialog::GetCommandTable() const { return kCommands; }

class DialogTest : public testing::Test {
 protected:
  // The application comes first because Qt cannot create a widget without one, and the templates
  // must be registered before a dialog looks its own up.
  void SetUp() override {
    TestApplication();
    SetResources(&kResources);
  }
  void TearDown() override { SetResources(nullptr); }
};

// DoModal must return without entering its loop here, since nothing in this test would ever end
// it.
TEST_F(DialogTest, MissingTemplateFails) {
  Dialog d(12345, nullptr);
  EXPECT_FALSE(d.Create());
  EXPECT_EQ(d.DoModal(), -1);
}

TEST_F(DialogTest, BuildsEveryControlAtItsDialogUnitGeometry) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  const DialogUnits& u = d.units();
  // A horizontal unit is a quarter of base_x and a vertical one an eighth of base_y. With bases of
  // 8 and 16, 300 by 190 units become 600 by 380 pixels.
  EXPECT_EQ(d.size(), QSize(MulDiv(300, u.base_x(), 4), MulDiv(190, u.base_y(), 8)));
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Test"));
  struct Want {
    int id;
    const char* type;
  } wants[] = {{kIdOk, "QPushButton"}, {kIdCancel, "QPushButton"}, {10, "QListView"},
               {20, "QLabel"},         {30, "QLineEdit"},          {40, "QCheckBox"},
               {50, "QTreeWidget"}};
  for (const Want& w : wants) {
    QWidget* widget = d.GetDlgItem(w.id);
    ASSERT_NE(widget, nullptr) << w.id;
    EXPECT_TRUE(widget->inherits(w.type)) << w.id;
  }
  for (const ControlTemplate& c : kControls) {
    // Static controls share the id -1 and cannot be looked up; the group box is found by its type
    // further down.
    if (c.id == kIdStatic) continue;
    QWidget* widget = d.GetDlgItem(c.id);
    ASSERT_NE(widget, nullptr);
    int left = MulDiv(c.x, u.base_x(), 4), top = MulDiv(c.y, u.base_y(), 8);
    // Both edges are converted and then subtracted, so controls that touch in units also touch in
    // pixels. With base_y 11, y 1 and cy 1 give edges at 1 and 3 and a height of 2, while cy alone
    // would convert to 1.
    QRect want(left, top, MulDiv(c.x + c.cx, u.base_x(), 4) - left,
               MulDiv(c.y + c.cy, u.base_y(), 8) - top);
    EXPECT_EQ(widget->geometry(), want) << c.id;
  }
  EXPECT_EQ(d.GetDlgItem(kIdStatic), nullptr);
  EXPECT_EQ(d.GetDlgItem(999), nullptr);
  EXPECT_TRUE(static_cast<QPushButton*>(d.GetDlgItem(kIdOk))->isDefault());
  EXPECT_FALSE(static_cast<QPushButton*>(d.GetDlgItem(kIdCancel))->isDefault());
  EXPECT_TRUE(static_cast<QLineEdit*>(d.GetDlgItem(30))->isReadOnly());
  EXPECT_FALSE(static_cast<QLineEdit*>(d.GetDlgItem(31))->isReadOnly());
  // '&' marks are removed from labels unless the label says otherwise.
  EXPECT_EQ(static_cast<QLabel*>(d.GetDlgItem(20))->text(), QStringLiteral("Name & more"));
  EXPECT_EQ(static_cast<QLabel*>(d.GetDlgItem(21))->text(), QStringLiteral("A&B"));
  // isVisible is false for any child of a hidden window, so the dialog must be shown before the
  // two edit boxes can differ.
  d.show();
  EXPECT_FALSE(d.GetDlgItem(60)->isVisible());
  EXPECT_TRUE(d.GetDlgItem(31)->isVisible());
  QList<QGroupBox*> groups = d.findChildren<QGroupBox*>();
  ASSERT_EQ(groups.size(), 1);
  EXPECT_EQ(groups[0]->title(), QString::fromUtf16(u"基础参数"));
}

TEST_F(DialogTest, DataExchangeBindsAndMovesValues) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  EXPECT_EQ(d.names.widget(), d.GetDlgItem(10));
  EXPECT_EQ(d.view.widget(), d.GetDlgItem(50));
  // Create has already run UpdateData(false), which put the member's initial 7 into the box.
  EXPECT_EQ(static_cast<QLineEdit*>(d.GetDlgItem(30))->text(), QStringLiteral("7"));
  static_cast<QLineEdit*>(d.GetDlgItem(30))->setText(QStringLiteral(" -42 "));
  EXPECT_TRUE(d.UpdateData(true));
  EXPECT_EQ(d.number, -42);
  static_cast<QLineEdit*>(d.GetDlgItem(30))->setText(QStringLiteral("4x"));
  // Text that is not wholly a number makes the exchange fail, and the member keeps -42 instead of
  // taking the leading 4.
  EXPECT_FALSE(d.UpdateData(true));
  EXPECT_EQ(d.number, -42);
  d.bindFails = true;
  // The number is made valid again, so the failure that follows can only come from binding a list
  // box to an Edit.
  static_cast<QLineEdit*>(d.GetDlgItem(30))->setText(QStringLiteral("5"));
  EXPECT_FALSE(d.UpdateData(true));
}

TEST_F(DialogTest, CommandTableComesBeforeDefaultHandling) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  d.show();
  // Control 1 is mapped: a click opens and never ends the dialog.
  static_cast<QPushButton*>(d.GetDlgItem(kIdOk))->click();
  EXPECT_EQ(d.opened.size(), 1u);
  EXPECT_TRUE(d.isVisible());
  // Control 2 is not: the default Cancel handling ends the dialog.
  static_cast<QPushButton*>(d.GetDlgItem(kIdCancel))->click();
  EXPECT_FALSE(d.isVisible());
  // EndDialog stores its result even when the dialog was shown without a modal run.
  EXPECT_EQ(d.modal_result(), kIdCancel);
}

TEST_F(DialogTest, EnterSendsTheDefaultOrFocusedButton) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  d.show();
  // Qt gives keyboard focus only to widgets of the active window.
  QApplication::setActiveWindow(&d);
  // The first tab stop has the focus after initialisation.
  EXPECT_EQ(d.focusWidget(), d.GetDlgItem(kIdOk));
  QTest::keyClick(d.GetDlgItem(kIdOk), Qt::Key_Return);
  EXPECT_EQ(d.opened.size(), 1u);
  // From an edit box Enter still means the default button.
  d.GetDlgItem(31)->setFocus();
  // The keypad's Enter has its own key code, distinct from Key_Return, and must act the same way.
  QTest::keyClick(d.GetDlgItem(31), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(d.opened.size(), 2u);
  EXPECT_TRUE(d.isVisible());
  // On a focused push button Enter presses that button.
  d.GetDlgItem(kIdCancel)->setFocus();
  QTest::keyClick(d.GetDlgItem(kIdCancel), Qt::Key_Return);
  // The count stays at 2 because Enter went to the focused Cancel button and not to the default
  // one.
  EXPECT_EQ(d.opened.size(), 2u);
  EXPECT_FALSE(d.isVisible());
}

TEST_F(DialogTest, ModalRunEndsWithEscapeAndReturnsCancel) {
  TestDialog d;
  // DoModal blocks, so the key press is queued beforehand and fires once the modal loop runs. The
  // edit box is looked up inside the lambda because no control exists until DoModal has built the
  // window.
  QTimer::singleShot(0, &d, [&d] {
    QTest::keyClick(d.GetDlgItem(31), Qt::Key_Escape);
  });
  EXPECT_EQ(d.DoModal(), kIdCancel);
  EXPECT_TRUE(d.opened.empty());
}

TEST_F(DialogTest, ModalRunEndsWithEndDialogValue) {
  TestDialog d;
  // 77 is neither the OK nor the Cancel id, so it can only have come from this call.
  QTimer::singleShot(0, &d, [&d] { d.EndDialog(77); });
  EXPECT_EQ(d.DoModal(), 77);
}

TEST_F(DialogTest, DoubleClickReachesOnlyNotifyingListBoxes) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  d.show();
  d.names.AddString(u"a");
  d.names.AddString(u"b");
  auto* notifying = dynamic_cast<ListBoxWidget*>(d.GetDlgItem(10));
  auto* silent = dynamic_cast<ListBoxWidget*>(d.GetDlgItem(11));
  ASSERT_NE(notifying, nullptr);
  ASSERT_NE(silent, nullptr);
  // Filled through the widget itself, as no ListBox member is bound to control 11.
  silent->strings()->Add(QStringLiteral("x"));
  QPoint at = notifying->RowRect(1).center();
  // The view receives mouse events on its viewport, and the row rectangle is used in the
  // viewport's coordinates.
  QTest::mouseDClick(notifying->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(d.doubleClicks, 1);
  EXPECT_EQ(d.names.GetCurSel(), 1);
  at = silent->RowRect(0).center();
  QTest::mouseDClick(silent->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(d.doubleClicks, 1);
}

TEST_F(DialogTest, SystemMenuCarriesStandardItemsThenAppended) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  SystemMenu* menu = d.GetSystemMenu();
  ASSERT_NE(menu, nullptr);
  menu->AppendSeparator();
  menu->AppendItem(kAboutCommand, u"关于 Test(&A)...");
  QMenu* qmenu = d.BuildSystemMenu();
  ASSERT_NE(qmenu, nullptr);
  QList<QAction*> actions = qmenu->actions();
  // Move and Close come first, followed by the separator and the item appended after Create.
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->data().toInt(), kScMove);
  EXPECT_EQ(actions[1]->data().toInt(), kScClose);
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->data().toInt(), kAboutCommand);
  EXPECT_EQ(actions[3]->text(), QString::fromUtf16(u"关于 Test(&A)..."));
  // BuildSystemMenu hands ownership to the caller.
  delete qmenu;
}

TEST_F(DialogTest, RightClickOnBackgroundOpensSystemMenu) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  d.GetSystemMenu()->AppendSeparator();
  d.GetSystemMenu()->AppendItem(kAboutCommand, u"About");
  d.show();
  // Picks the last item of whatever popup appears.
  int popups = 0;
  // An open menu holds up the code that opened it, so this runs from a timer. When no popup is up
  // it returns without counting, which is what the click on a control relies on.
  auto pickLast = [&popups] {
    QMenu* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (m == nullptr) return;
    ++popups;
    m->setActiveAction(m->actions().last());
    QTest::keyClick(m, Qt::Key_Return);
  };
  // A point inside the group box frame but on no control is background.
  QPoint background = d.units().ToPixels(270, 60, 1, 1).topLeft();
  // The group box spans 180 to 280 by 7 to 67 units, so (270, 60) lies inside it. childAt must
  // still find nothing there, or the point would not count as background.
  ASSERT_EQ(d.childAt(background), nullptr);
  QTimer::singleShot(0, &d, pickLast);
  QContextMenuEvent onBackground(QContextMenuEvent::Mouse, background, d.mapToGlobal(background));
  QApplication::sendEvent(&d, &onBackground);
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(d.sysCommands, std::vector<int>{kAboutCommand});

  // On a control the dialog offers nothing.
  QWidget* list = d.GetDlgItem(10);
  QPoint onList = list->geometry().center();
  QTimer::singleShot(0, &d, pickLast);
  QContextMenuEvent onControl(QContextMenuEvent::Mouse, onList, d.mapToGlobal(onList));
  QApplication::sendEvent(&d, &onControl);
  // Lets the queued timer fire now, while no menu is open; left pending, it could act on the menu
  // of the keyboard case below.
  QApplication::processEvents();
  EXPECT_EQ(popups, 1);

  // The Menu key (keyboard reason) opens it wherever the focus is.
  QTimer::singleShot(0, &d, pickLast);
  QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(0, 0), d.mapToGlobal(QPoint(0, 0)));
  QApplication::sendEvent(&d, &byKey);
  EXPECT_EQ(popups, 2);
  EXPECT_EQ(d.sysCommands.size(), 2u);
}

TEST_F(DialogTest, CloseCommandCancels) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  d.show();
  d.close();  // the window's close button
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.modal_result(), kIdCancel);
  // Closing sends the command exactly once; hiding the dialog as a result must not send another.
  EXPECT_EQ(d.sysCommands, std::vector<int>{kScClose});
}

TEST_F(DialogTest, MinimisedBeforeShowStartsIconified) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  // The window is not shown yet, so the minimised state has to last until show.
  d.ShowWindow(kSwMinimize);
  d.show();
  EXPECT_TRUE(d.IsIconic());
  d.ShowWindow(kSwRestore);
  EXPECT_FALSE(d.IsIconic());
  EXPECT_TRUE(d.isVisible());
}

TEST_F(DialogTest, ListViewInsertsRowsAndColumns) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  EXPECT_EQ(d.view.GetColumnCount(), 0);
  EXPECT_EQ(d.view.InsertColumn(0, u"编号", kColumnLeft, 40), 0);
  // An index past the end appends: 5 with one column present gives 1. The next insertion at 1 then
  // pushes this column to 2.
  EXPECT_EQ(d.view.InsertColumn(5, u"横向", kColumnLeft, 100), 1);
  EXPECT_EQ(d.view.InsertColumn(1, u"mid", kColumnLeft, 70), 1);
  ASSERT_EQ(d.view.GetColumnCount(), 3);
  EXPECT_EQ(d.view.GetColumnTitle(0), QString::fromUtf16(u"编号"));
  EXPECT_EQ(d.view.GetColumnTitle(1), QStringLiteral("mid"));
  EXPECT_EQ(d.view.GetColumnTitle(2), QString::fromUtf16(u"横向"));
  EXPECT_EQ(d.view.GetColumnWidth(0), 40);
  EXPECT_EQ(d.view.GetColumnWidth(1), 70);
  EXPECT_EQ(d.view.GetColumnWidth(2), 100);
  EXPECT_EQ(d.view.InsertItem(0, u"a"), 0);
  EXPECT_EQ(d.view.InsertItem(0, u"b"), 0);
  // Rows follow the same rule. "b" at 0 moved "a" to 1, and 9 is cut to 2, which leaves the order
  // b, a, c.
  EXPECT_EQ(d.view.InsertItem(9, u"c"), 2);
  EXPECT_TRUE(d.view.SetItemText(0, 2, u"b2"));
  // With three columns and three rows, index 3 is one past the end in either direction and is
  // refused.
  EXPECT_FALSE(d.view.SetItemText(0, 3, u"x"));
  EXPECT_FALSE(d.view.SetItemText(3, 0, u"x"));
  EXPECT_EQ(d.view.GetItemText(0, 0), QStringLiteral("b"));
  EXPECT_EQ(d.view.GetItemText(0, 2), QStringLiteral("b2"));
  EXPECT_EQ(d.view.GetItemText(1, 0), QStringLiteral("a"));
  EXPECT_EQ(d.view.GetItemText(2, 0), QStringLiteral("c"));
  d.view.DeleteAllItems();
  EXPECT_EQ(d.view.GetItemCount(), 0);
  EXPECT_EQ(d.view.GetColumnCount(), 3);
}

TEST_F(DialogTest, ListBoxSelectionAndReset) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  EXPECT_EQ(d.names.GetCurSel(), -1);
  EXPECT_EQ(d.names.AddString(u"区域"), 0);
  EXPECT_EQ(d.names.AddString(u"b"), 1);
  EXPECT_TRUE(d.names.SetCurSel(1));
  EXPECT_EQ(d.names.GetCurSel(), 1);
  EXPECT_FALSE(d.names.SetCurSel(2));
  EXPECT_EQ(d.names.GetText(0), QString::fromUtf16(u"区域"));
  d.names.ResetContent();
  EXPECT_EQ(d.names.GetCount(), 0);
  EXPECT_EQ(d.names.GetCurSel(), -1);
  // With redraw off the strings count at once and reach the view together.
  d.names.AddString(u"kept");
  d.names.SetRedraw(false);
  // "kept" has index 0, so the new strings get 1 to 5 even though the view has not seen them yet.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d.names.AddString(u"n"), 1 + i);
  EXPECT_EQ(d.names.GetCount(), 6);
  EXPECT_EQ(d.names.GetText(5), QStringLiteral("n"));
  auto* widget = dynamic_cast<ListBoxWidget*>(d.GetDlgItem(10));
  ASSERT_NE(widget, nullptr);
  // The model still reports the single row from before redraw was turned off; turning it on again
  // delivers the other five together.
  EXPECT_EQ(widget->model()->rowCount(), 1);
  d.names.SetRedraw(true);
  EXPECT_EQ(widget->model()->rowCount(), 6);
  EXPECT_EQ(widget->model()->index(5, 0).data().toString(), QStringLiteral("n"));
  EXPECT_TRUE(d.names.SetCurSel(5));
  EXPECT_EQ(d.names.GetCurSel(), 5);
  ListBoxModel sorted(true, nullptr);
  EXPECT_EQ(sorted.Add(QStringLiteral("b")), 0);
  // Sorting ignores case: by character code "C" would come before "b", but it lands at 1. Adding
  // "a" then shifts it to 2.
  EXPECT_EQ(sorted.Add(QStringLiteral("C")), 1);
  EXPECT_EQ(sorted.Add(QStringLiteral("a")), 0);
  EXPECT_EQ(sorted.Text(2), QStringLiteral("C"));
  // A wrapper that was never bound answers -1 instead of failing.
  ListBox unbound;
  EXPECT_EQ(unbound.AddString(u"x"), -1);
  EXPECT_EQ(unbound.GetCurSel(), -1);
}

TEST_F(DialogTest, OwnerDataListViewAsksForTextsAndKeepsColumnAlignment) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  d.view.InsertColumn(0, u"a", kColumnLeft, 40);
  d.view.InsertColumn(1, u"b", kColumnRight, 40);
  d.view.InsertItem(0, u"old");
  int asked = 0;
  // The rows are not stored as texts; the callback supplies each one on request, and the counter
  // shows how often that happens.
  d.view.SetItems(100000, [&asked](int row, int column) {
    ++asked;
    return QStringLiteral("%1:%2").arg(row).arg(column);
  });
  EXPECT_EQ(d.view.GetItemCount(), 100000);
  EXPECT_EQ(d.view.GetItemText(0, 0), QStringLiteral("0:0"));
  EXPECT_EQ(d.view.GetItemText(99999, 1), QStringLiteral("99999:1"));
  // The two reads above account for two calls; the rest of the margin leaves room for the view's
  // own requests, far below 100000 rows.
  EXPECT_LT(asked, 100);  // nothing was formatted ahead
  auto* tree = qobject_cast<QTreeWidget*>(d.GetDlgItem(50));
  ASSERT_NE(tree, nullptr);
  // The alignment given to InsertColumn must also reach rows that SetItems made later.
  EXPECT_EQ(Qt::Alignment(tree->topLevelItem(5)->textAlignment(1)) & Qt::AlignHorizontal_Mask,
            Qt::AlignRight);
  // Replaced and emptied like any rows; the old texts are gone.
  d.view.SetItems(2, [](int row, int) { return QStringLiteral("n%1").arg(row); });
  EXPECT_EQ(d.view.GetItemCount(), 2);
  EXPECT_EQ(d.view.GetItemText(1, 0), QStringLiteral("n1"));
  // A count of zero needs no callback and empties the list, while the columns stay.
  d.view.SetItems(0, nullptr);
  EXPECT_EQ(d.view.GetItemCount(), 0);
  EXPECT_EQ(d.view.GetColumnCount(), 2);
}

TEST_F(DialogTest, SelectionChangeArrivesWithTheNewSelection) {
  TestDialog d;
  ASSERT_TRUE(d.Create());
  d.show();
  for (const char16_t* t : {u"a", u"b", u"c"}) d.names.AddString(t);
  auto* widget = dynamic_cast<ListBoxWidget*>(d.GetDlgItem(10));
  ASSERT_NE(widget, nullptr);
  // A click moves the current row before it selects: the handler must see
  // the clicked row selected all the same.
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, widget->RowRect(1).center());
  // Adding the strings sent no notification, and the click sent just one.
  EXPECT_EQ(d.selChanges, 1);
  EXPECT_EQ(d.selectedAtChange, 1);
  widget->setFocus();
  // Down moves the selection from row 1 to row 2, so the keyboard path must notify with the new
  // row as well.
  QTest::keyClick(widget, Qt::Key_Down);
  EXPECT_EQ(d.selectedAtChange, 2);
  EXPECT_EQ(d.doubleClicks, 0);
}

}  // namespace
}  // namespace ui
