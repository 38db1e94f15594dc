// Control objects: thin handles on a dialog's control widgets, with the
// operations the program uses, in the shape of the Windows control classes.
// A handle is bound to its widget by data exchange (ui/data_exchange.h) and
// does not own it: the dialog owns its widgets. Calls on an unbound handle do
// nothing and return the "none" value (-1, empty text). Not copyable.
//
// Texts go in as UTF-16 (char16_t), the SDK's wide text.
#ifndef TOLLGROVE_UI_CONTROLS_H_
#define TOLLGROVE_UI_CONTROLS_H_

#include <QString>
#include <functional>

class QCheckBox;
class QLineEdit;
class QTreeWidget;
class QWidget;

namespace ui {

class ListBoxWidget;

// Column alignment of a list view.
enum ColumnFormat { kColumnLeft = 0, kColumnRight = 1, kColumnCenter = 2 };

// Common part: the bound widget.
class Control {
 public:
  Control() = default;
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Binds the handle to `widget`; false when the widget is of the wrong kind.
  virtual bool Attach(QWidget* widget) = 0;
  // The bound widget, or null.
  QWidget* widget() const { return widget_; }

 protected:
  QWidget* widget_ = nullptr;
};

// A list box of strings.
class ListBox : public Control {
 public:
  bool Attach(QWidget* widget) override;
  // Removes every string.
  void ResetContent();
  // Redraw off holds back the view's work while many strings are added;
  // redraw on shows them all at once.
  void SetRedraw(bool redraw);
  // Appends `text` (or inserts it in order when the box sorts); returns its index.
  int AddString(const char16_t* text);
  // The same for a ready QString (shared, not copied).
  int AddString(const QString& text);
  // Number of strings.
  int GetCount() const;
  // The selected index, or -1.
  int GetCurSel() const;
  // Selects `index` (-1 clears the selection); false when out of range.
  bool SetCurSel(int index);
  // The string at `index` (empty when out of range).
  QString GetText(int index) const;

 private:
  ListBoxWidget* list_ = nullptr;
};

// A single-line edit box.
class Edit : public Control {
 public:
  bool Attach(QWidget* widget) override;
  void SetWindowText(const char16_t* text);
  QString GetWindowText() const;

 private:
  QLineEdit* edit_ = nullptr;
};

// A check box.
class Button : public Control {
 public:
  bool Attach(QWidget* widget) override;
  // 1 checks the box, 0 clears it.
  void SetCheck(int state);
  // 1 when checked, 0 when not, -1 when unbound.
  int GetCheck() const;

 private:
  QCheckBox* check_ = nullptr;
};

// A list view in report view: rows of texts under titled columns.
class ListView : public Control {
 public:
  bool Attach(QWidget* widget) override;
  // Inserts a column with a title, an alignment and a width in pixels at
  // `column` (appended when beyond the last); returns its index.
  int InsertColumn(int column, const char16_t* title, int format, int width);
  // Inserts a row whose first column shows `text` at `row` (appended when
  // beyond the last); returns its index.
  int InsertItem(int row, const char16_t* text);
  // Sets the text of one cell; false when the row or column does not exist.
  bool SetItemText(int row, int column, const char16_t* text);
  // Removes every row; the columns stay.
  void DeleteAllItems();
  // Texts of the cells of an owner-data list view: asked for as they are
  // drawn, never stored.
  using CellText = std::function<QString(int row, int column)>;
  // Order of two rows (as SetItems numbers them) by `column`: true when row
  // `a` goes before row `b`. It must be a strict weak order.
  using CellOrder = std::function<bool(int a, int b, int column)>;
  // Replaces every row by `count` rows whose cells `text` answers, in one
  // insertion: a region of a million points is listed without formatting
  // a million rows first. `text` must stay valid while the rows exist.
  // `order` sorts them when a column title is clicked (null: by the texts).
  // A sort the user chose is kept for the new rows.
  void SetItems(int count, CellText text, CellOrder order = nullptr);
  // A click on a column title sorts the rows by that column, a second click
  // the other way; until then the rows keep the order they were put in.
  void EnableSortByColumn();
  int GetItemCount() const;
  int GetColumnCount() const;
  QString GetItemText(int row, int column) const;
  QString GetColumnTitle(int column) const;
  int GetColumnWidth(int column) const;

 private:
  int Columns() const;

  QTreeWidget* tree_ = nullptr;
};

}  // namespace ui

#endif  // TOLLGROVE_UI_CONTROLS_H_
