/*
 * A flat table whose cell texts come from closures, with a permutation from rows to items as its
 * only data per row. SetRows swaps the closures inside a model reset, while sort works inside a
 * layout change so that views keep their selection. Both rebuild the permutation through Order,
 * and data reads it through ItemAt.
 */
#include "app/point_list_model.h"

#include <algorithm>
#include <numeric>

namespace {

// Cells and titles sit left, as the template's columns do.
constexpr Qt::Alignment kAlign = Qt::AlignLeft | Qt::AlignVCenter;

}  // namespace

RowListModel::RowListModel(const QStringList& titles, QObject* parent)
    : QAbstractTableModel(parent), titles_(titles) {}

void RowListModel::SetRows(int count, CellText text, CellOrder order) {
  beginResetModel();
  // Has to precede the move of text below. A null text counts as no rows, so data can call text_
  // for any item ItemAt gives.
  count_ = count > 0 && text ? count : 0;
  text_ = count_ > 0 ? std::move(text) : CellText();
  order_ = count_ > 0 ? std::move(order) : CellOrder();
  Order();
  endResetModel();
}

void RowListModel::Clear() { SetRows(0, nullptr); }

int RowListModel::ItemAt(int row) const {
  if (row < 0 || row >= count_) return -1;
  return rows_.empty() ? row : rows_[static_cast<size_t>(row)];
}

int RowListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int RowListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= columnCount()) return QVariant();
  const int item = ItemAt(index.row());
  if (item < 0) return QVariant();
  // The tool tip shows a text the column is too narrow for in full.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return text_(item, index.column());
  if (role == Qt::TextAlignmentRole) return static_cast<int>(kAlign);
  return QVariant();
}

QVariant RowListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return QVariant();
  if (role == Qt::DisplayRole) return titles_[section];
  if (role == Qt::TextAlignmentRole) return static_cast<int>(kAlign);
  return QVariant();
}

Qt::ItemFlags RowListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void RowListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columnCount()) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Selected and current rows follow their items to their new places.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> items;
  items.reserve(static_cast<size_t>(before.size()));
  // Taken before Order runs, as ItemAt answers by the new permutation afterwards.
  for (const QModelIndex& i : before) items.push_back(ItemAt(i.row()));
  sort_column_ = column;
  sort_order_ = order;
  Order();
  if (!before.isEmpty()) {
    // The inverse of rows_, built in one pass to spare a search per index: rows_ {2, 0, 1} gives
    // row_of {1, 2, 0}.
    std::vector<int> row_of(static_cast<size_t>(count_));
    for (int r = 0; r < count_; ++r) row_of[static_cast<size_t>(ItemAt(r))] = r;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
      const int item = items[static_cast<size_t>(k)];
      after << (item < 0 ? QModelIndex() : index(row_of[static_cast<size_t>(item)], before[k].column()));
    }
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RowListModel::Order() {
  rows_.clear();
  if (sort_column_ < 0 || count_ <= 1) return;
  rows_.resize(static_cast<size_t>(count_));
  std::iota(rows_.begin(), rows_.end(), 0);
  const int column = sort_column_;
  // From the order the items were put in, stably: equal items keep it
  // both ways, as a sort of list items does.
  auto before = [this, column](int a, int b) {
    if (order_) return order_(a, b, column);
    // Texts compare character by character, so "10" goes before "9"; numeric columns need an order
    // closure.
    return text_(a, column) < text_(b, column);
  };
  if (sort_order_ == Qt::AscendingOrder) {
    std::stable_sort(rows_.begin(), rows_.end(), before);
  } else {
    // Swaps the arguments instead of reversing the result, which would turn equal items round: for
    // "b", "a", "a" this gives items 0, 1, 2, a reversal 0, 2, 1.
    std::stable_sort(rows_.begin(), rows_.end(), [&before](int a, int b) { return before(b, a); });
  }
}
