// RowListModel: the rows of one of the window's list views (the shown
// region's points, or its music names), read from their owner as the view
// asks for them. Nothing is built per row: a region of a million points
// costs the closures that read it, and, once sorted, one index per row.
//
// Rows are numbered as the owner put them in ("items"); a sort by a column
// orders a permutation of the items, never the texts. The sort last chosen
// stays for the next rows given. Owned by its Qt parent; the closures own
// (or share) what they read.
#ifndef TOLLGROVE_APP_POINT_LIST_MODEL_H_
#define TOLLGROVE_APP_POINT_LIST_MODEL_H_

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

class RowListModel : public QAbstractTableModel {
 public:
  // The text of cell (`item`, `column`).
  using CellText = std::function<QString(int item, int column)>;
  // True when `item_a` goes before `item_b` by `column`: a strict weak order.
  using CellOrder = std::function<bool(int item_a, int item_b, int column)>;

  // Columns titled `titles`, no rows.
  explicit RowListModel(const QStringList& titles, QObject* parent = nullptr);

  // Replaces the rows by `count` items that `text` answers; `order` sorts
  // them by a column (null: by the texts). The chosen sort is applied.
  void SetRows(int count, CellText text, CellOrder order = nullptr);
  // Removes every row; the columns and the chosen sort stay.
  void Clear();
  // The item shown at `row`, or -1.
  int ItemAt(int row) const;
  // The column of the chosen sort, or -1 before one was chosen.
  int sort_column() const { return sort_column_; }
  Qt::SortOrder sort_order() const { return sort_order_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Orders the rows by `column`, stably; selected and current rows keep
  // their items.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  // Fills `rows_` for the chosen sort (empty: the items in their order).
  void Order();

  QStringList titles_;
  int count_ = 0;
  CellText text_;
  CellOrder order_;
  std::vector<int> rows_;  // row -> item once sorted; empty while unsorted
  int sort_column_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

#endif  // TOLLGROVE_APP_POINT_LIST_MODEL_H_
