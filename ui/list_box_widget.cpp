/*
 * Feeds a list view from a vector of strings. In an unsorted list, strings added during a batch
 * wait in pending_ until Flush moves them to strings_ under a single insertion notice. rowCount
 * and data show the view strings_ alone, while Count and Text cover both vectors, so callers can
 * use a row before the view knows it.
 */
#include "ui/list_box_widget.h"

#include <QMouseEvent>
#include <algorithm>
#include <iterator>

namespace ui {

int ListBoxModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(strings_.size());
}

QVariant ListBoxModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(strings_.size())) return QVariant();
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return strings_[index.row()];
  return QVariant();
}

int ListBoxModel::Add(const QString& text) {
  if (batching_ && !sorted_) {
    pending_.push_back(text);
    // The row the string will have after the flush: with 3 strings shown and this one the second
    // held back, 4.
    return Count() - 1;
  }
  Flush();
  int row = static_cast<int>(strings_.size());
  if (sorted_) {
    // Equal strings go after those already there: "apple" added to "Apple", "Pear" gets row 1. The
    // search relies on strings_ being in this same order, which holds because a sorted list is
    // filled only here.
    auto at = std::upper_bound(strings_.begin(), strings_.end(), text,
                               [](const QString& a, const QString& b) {
                                 return a.compare(b, Qt::CaseInsensitive) < 0;
                               });
    row = static_cast<int>(at - strings_.begin());
  }
  beginInsertRows(QModelIndex(), row, row);
  strings_.insert(strings_.begin() + row, text);
  endInsertRows();
  return row;
}

void ListBoxModel::Clear() {
  pending_.clear();
  beginResetModel();
  strings_.clear();
  endResetModel();
}

QString ListBoxModel::Text(int row) const {
  if (row < 0 || row >= Count()) return QString();
  size_t r = static_cast<size_t>(row);
  return r < strings_.size() ? strings_[r] : pending_[r - strings_.size()];
}

void ListBoxModel::SetBatching(bool on) {
  if (!on) Flush();
  batching_ = on;
}

void ListBoxModel::Flush() {
  if (pending_.empty()) return;
  int first = static_cast<int>(strings_.size());
  // The last row is inclusive: 3 strings present and 2 pending announce rows 3 to 4.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(pending_.size()) - 1);
  if (strings_.empty()) {
    strings_.swap(pending_);
  } else {
    strings_.insert(strings_.end(), std::make_move_iterator(pending_.begin()),
                    std::make_move_iterator(pending_.end()));
  }
  // After the move the emptied strings are still elements here, and Count would count them twice.
  pending_.clear();
  endInsertRows();
}

ListBoxWidget::ListBoxWidget(bool sorted, QWidget* parent)
    : QListView(parent), model_(sorted, nullptr) {
  setModel(&model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Lets the view measure one item instead of all, which matters for very long lists.
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void ListBoxWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && on_double_click) on_double_click();
}

}  // namespace ui
