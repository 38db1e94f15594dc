/*
 * Thin handles that let dialog code drive Qt widgets through calls in the Windows style. Attach
 * casts a widget to the expected Qt class and keeps the pointer, and the other methods work on
 * that widget, doing nothing or returning -1, false or an empty string while none is attached.
 * State that must outlast a handle lives on the widget itself: the list view's column count is a
 * property, and the source of its on-demand rows is a child object. List view rows take their
 * alignment from the header when they are created, so columns are inserted before rows.
 */
#include "ui/controls.h"

#include "ui/list_box_widget.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVariant>
#include <memory>
#include <new>
#include <vector>

namespace ui {

namespace {

// A fresh list view has no columns while Qt always keeps one; the number of
// inserted columns is kept on the widget so every handle agrees.
const char kColumnsProperty[] = "uiListViewColumns";

QString FromWide(const char16_t* text) {
  return text != nullptr ? QString::fromUtf16(text) : QString();
}

// Only the low two bits of the format choose the alignment; higher bits are ignored.
Qt::Alignment ColumnAlignment(int format) {
  switch (format & 3) {
    case kColumnRight:
      return Qt::AlignRight | Qt::AlignVCenter;
    case kColumnCenter:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

}  // namespace

// A failed cast also clears a widget attached earlier, so after false the handle is detached.
bool ListBox::Attach(QWidget* widget) {
  list_ = dynamic_cast<ListBoxWidget*>(widget);
  widget_ = list_;
  return list_ != nullptr;
}

void ListBox::ResetContent() {
  if (list_ != nullptr) list_->strings()->Clear();
}

// Turning redraw back on ends the batching first and only then lets the widget paint again.
void ListBox::SetRedraw(bool redraw) {
  if (list_ == nullptr) return;
  list_->strings()->SetBatching(!redraw);
  list_->setUpdatesEnabled(redraw);
}

int ListBox::AddString(const char16_t* text) {
  if (list_ == nullptr) return -1;
  return list_->strings()->Add(FromWide(text));
}

int ListBox::AddString(const QString& text) {
  if (list_ == nullptr) return -1;
  return list_->strings()->Add(text);
}

int ListBox::GetCount() const { return list_ != nullptr ? list_->Count() : -1; }

// Reads the selection and not the current index, because a Qt view can have a current row that is
// not selected.
int ListBox::GetCurSel() const {
  if (list_ == nullptr || list_->selectionModel() == nullptr) return -1;
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

bool ListBox::SetCurSel(int index) {
  if (list_ == nullptr) return false;
  if (index < 0) {
    list_->clearSelection();
    list_->setCurrentIndex(QModelIndex());
    return true;
  }
  if (index >= list_->Count()) return false;
  // Has to precede index(), which gives a valid index only for a row the model already holds.
  list_->strings()->Flush();
  list_->setCurrentIndex(list_->strings()->index(index, 0));
  return true;
}

QString ListBox::GetText(int index) const {
  if (list_ == nullptr) return QString();
  return list_->Text(index);
}

bool Edit::Attach(QWidget* widget) {
  edit_ = qobject_cast<QLineEdit*>(widget);
  widget_ = edit_;
  return edit_ != nullptr;
}

void Edit::SetWindowText(const char16_t* text) {
  if (edit_ == nullptr) return;
  // QLineEdit emits textChanged for this call but not textEdited, which is kept for changes made
  // by the user.
  edit_->setText(FromWide(text));
  // A fresh text is shown from its start, as an edit box shows it.
  edit_->setCursorPosition(0);
}

QString Edit::GetWindowText() const { return edit_ != nullptr ? edit_->text() : QString(); }

bool Button::Attach(QWidget* widget) {
  check_ = qobject_cast<QCheckBox*>(widget);
  widget_ = check_;
  return check_ != nullptr;
}

// Any non-zero state checks the box, so a state of 2 reads back from GetCheck as 1.
void Button::SetCheck(int state) {
  if (check_ != nullptr) check_->setChecked(state != 0);
}

int Button::GetCheck() const {
  if (check_ == nullptr) return -1;
  return check_->isChecked() ? 1 : 0;
}

bool ListView::Attach(QWidget* widget) {
  tree_ = qobject_cast<QTreeWidget*>(widget);
  widget_ = tree_;
  return tree_ != nullptr;
}

// Returns the position actually used: with 2 columns, a request for column 5 is lowered to 2 and
// appends. Only the header is laid out again; cells of existing rows stay under their old column
// numbers.
int ListView::InsertColumn(int column, const char16_t* title, int format, int width) {
  if (tree_ == nullptr || column < 0) return -1;
  int columns = Columns();
  if (column > columns) column = columns;
  QTreeWidgetItem* header = tree_->headerItem();
  // Collect the existing titles, insert the new one, and lay them out again.
  QStringList titles;
  QList<int> widths;
  QList<Qt::Alignment> aligns;
  // Runs over the counted columns, not Qt's own count. On a fresh view it collects nothing, and
  // the column Qt always keeps becomes the first inserted one.
  for (int i = 0; i < columns; ++i) {
    titles << header->text(i);
    widths << tree_->header()->sectionSize(i);
    aligns << Qt::Alignment(header->textAlignment(i));
  }
  titles.insert(column, FromWide(title));
  widths.insert(column, width);
  aligns.insert(column, ColumnAlignment(format));
  ++columns;
  tree_->setProperty(kColumnsProperty, columns);
  tree_->setColumnCount(columns);
  for (int i = 0; i < columns; ++i) {
    header->setText(i, titles[i]);
    header->setTextAlignment(i, aligns[i]);
    tree_->header()->resizeSection(i, widths[i]);
  }
  return column;
}

int ListView::InsertItem(int row, const char16_t* text) {
  if (tree_ == nullptr || row < 0) return -1;
  int count = tree_->topLevelItemCount();
  if (row > count) row = count;
  QTreeWidgetItem* item = new (std::nothrow) QTreeWidgetItem();
  if (item == nullptr) return -1;
  item->setText(0, FromWide(text));
  for (int i = 0; i < Columns(); ++i) {
    item->setTextAlignment(i, Qt::Alignment(tree_->headerItem()->textAlignment(i)));
  }
  // The tree owns the item from here on.
  tree_->insertTopLevelItem(row, item);
  return row;
}

bool ListView::SetItemText(int row, int column, const char16_t* text) {
  if (tree_ == nullptr || column < 0 || column >= Columns()) return false;
  // Gives null for a row out of range, so the row needs no check of its own.
  QTreeWidgetItem* item = tree_->topLevelItem(row);
  if (item == nullptr) return false;
  item->setText(column, FromWide(text));
  return true;
}

// Removes the rows only. The header, the column count and a row source set by SetItems stay.
void ListView::DeleteAllItems() {
  if (tree_ != nullptr) tree_->clear();
}

namespace {

// The cell texts of an owner-data list view and its column alignments, a
// child of the view so it lives as long as the rows that point at it.
class RowSource : public QObject {
 public:
  RowSource(ListView::CellText text, ListView::CellOrder order, std::vector<Qt::Alignment> aligns,
            QObject* parent)
      : QObject(parent), text(std::move(text)), order(std::move(order)), aligns(std::move(aligns)) {}
  const ListView::CellText text;
  const ListView::CellOrder order;
  const std::vector<Qt::Alignment> aligns;
};

// RowSource declares no Q_OBJECT, so findChild cannot tell it from another QObject child by type.
// This name is what singles it out, and no other direct child of the view may carry it.
const char kRowSourceName[] = "uiListViewRowSource";

// A row of an owner-data list view: 16 bytes beyond Qt's item, no texts.
class SourcedItem : public QTreeWidgetItem {
 public:
  // The row is the number in the caller's data, not the position on screen. If sorting moves row 5
  // to the top, the item still asks the source for row 5.
  SourcedItem(int row, const RowSource* source) : row_(row), source_(source) {}

  QVariant data(int column, int role) const override {
    // The tool tip shows a text the column is too narrow for in full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return source_->text(row_, column);
    if (role == Qt::TextAlignmentRole) {
      if (column >= 0 && column < static_cast<int>(source_->aligns.size())) {
        return static_cast<int>(source_->aligns[static_cast<size_t>(column)]);
      }
      return QVariant();
    }
    return QTreeWidgetItem::data(column, role);
  }

  // Qt calls this while sorting. The caller's order is used only between rows of the same source;
  // without one, Qt's comparison of the displayed values decides. The order describes ascending
  // only, as Qt swaps the operands for descending.
  bool operator<(const QTreeWidgetItem& other) const override {
    const auto* o = dynamic_cast<const SourcedItem*>(&other);
    if (o == nullptr || o->source_ != source_ || !source_->order) return QTreeWidgetItem::operator<(other);
    const QTreeWidget* tree = treeWidget();
    return source_->order(row_, o->row_, tree != nullptr ? tree->sortColumn() : 0);
  }

 private:
  int row_;
  const RowSource* source_;
};

}  // namespace

// Replaces all rows with items that fetch their text when asked, so the callbacks must stay usable
// while the rows exist. A count of zero or less, or an empty text callback, leaves the view empty.
void ListView::SetItems(int count, CellText text, CellOrder order) {
  if (tree_ == nullptr) return;
  // The old rows go before the source they read from.
  tree_->clear();
  delete tree_->findChild<RowSource*>(QString::fromLatin1(kRowSourceName), Qt::FindDirectChildrenOnly);
  if (count <= 0 || !text) return;
  std::vector<Qt::Alignment> aligns;
  for (int i = 0; i < Columns(); ++i) {
    aligns.push_back(Qt::Alignment(tree_->headerItem()->textAlignment(i)));
  }
  RowSource* source =
      new (std::nothrow) RowSource(std::move(text), std::move(order), std::move(aligns), tree_);
  if (source == nullptr) return;
  source->setObjectName(QString::fromLatin1(kRowSourceName));
  QList<QTreeWidgetItem*> items;
  items.reserve(count);
  for (int row = 0; row < count; ++row) {
    SourcedItem* item = new (std::nothrow) SourcedItem(row, source);
    // Running out of memory leaves a shorter list; the rows made so far are still added.
    if (item == nullptr) break;
    items.append(item);
  }
  tree_->addTopLevelItems(items);
  QHeaderView* header = tree_->header();
  // New rows arrive in source order, so a sort the user already chose is applied again.
  if (header->isSortIndicatorShown()) tree_->sortItems(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

// Call once per view, since each call adds another connection.
void ListView::EnableSortByColumn() {
  if (tree_ == nullptr) return;
  QHeaderView* header = tree_->header();
  header->setSectionsClickable(true);
  // The lambda captures the widget and not this handle, which may be gone by the time of a click.
  // Passing the tree as context drops the connection when the tree is destroyed.
  QTreeWidget* tree = tree_;
  // The header turns its indicator on a click before it reports the click.
  QObject::connect(header, &QHeaderView::sectionClicked, tree, [tree](int column) {
    QHeaderView* h = tree->header();
    // SetItems looks at this flag to decide whether to sort new rows.
    h->setSortIndicatorShown(true);
    tree->sortItems(column, h->sortIndicatorOrder());
  });
}

int ListView::GetItemCount() const { return tree_ != nullptr ? tree_->topLevelItemCount() : -1; }

int ListView::GetColumnCount() const { return tree_ != nullptr ? Columns() : -1; }

// A view without the property yields an invalid QVariant, which converts to 0 columns.
int ListView::Columns() const {
  return tree_ != nullptr ? tree_->property(kColumnsProperty).toInt() : 0;
}

// The row is the position on screen, which after sorting can differ from the row number given to
// the SetItems callbacks. For such rows text() goes through SourcedItem::data and so asks the
// callback.
QString ListView::GetItemText(int row, int column) const {
  if (tree_ == nullptr) return QString();
  QTreeWidgetItem* item = tree_->topLevelItem(row);
  return item != nullptr ? item->text(column) : QString();
}

QString ListView::GetColumnTitle(int column) const {
  if (tree_ == nullptr || column < 0 || column >= Columns()) return QString();
  return tree_->headerItem()->text(column);
}

int ListView::GetColumnWidth(int column) const {
  if (tree_ == nullptr || column < 0 || column >= Columns()) return -1;
  return tree_->header()->sectionSize(column);
}

}  // namespace ui
