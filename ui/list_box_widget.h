// The widget behind a list box control: a list view over a plain vector of
// strings. One string per row and no per-row item objects, so filling it with
// a hundred thousand region names stays cheap. Reports double clicks anywhere
// in it, as a list box does. Owned by its dialog; reached through ui::ListBox.
#ifndef TOLLGROVE_UI_LIST_BOX_WIDGET_H_
#define TOLLGROVE_UI_LIST_BOX_WIDGET_H_

#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <functional>
#include <vector>

namespace ui {

// The strings of one list box.
class ListBoxModel : public QAbstractListModel {
 public:
  explicit ListBoxModel(bool sorted, QObject* parent) : QAbstractListModel(parent), sorted_(sorted) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Appends `text`, or inserts it in order (ignoring case) when sorted;
  // returns its row.
  int Add(const QString& text);
  // Removes every string.
  void Clear();
  // Every string, those held back by a batch included.
  int Count() const { return static_cast<int>(strings_.size() + pending_.size()); }
  // The string of `row` (empty when out of range).
  QString Text(int row) const;
  bool sorted() const { return sorted_; }

  // While batching, appended strings are held back and announced to the view
  // in one insertion when the batch ends (the list box's redraw switch).
  void SetBatching(bool on);
  // Announces the held-back strings now.
  void Flush();

 private:
  std::vector<QString> strings_;   // what the view knows
  std::vector<QString> pending_;   // appended during a batch
  bool sorted_;
  bool batching_ = false;
};

class ListBoxWidget : public QListView {
 public:
  ListBoxWidget(bool sorted, QWidget* parent);

  ListBoxModel* strings() { return &model_; }
  int Count() const { return model_.Count(); }
  QString Text(int row) const { return model_.Text(row); }
  // Where `row` is drawn, in viewport coordinates.
  QRect RowRect(int row) const { return visualRect(model_.index(row, 0)); }

  // Called after a double click (set by the dialog for notifying list boxes).
  std::function<void()> on_double_click;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // Held by value: when it goes first, the view falls back on Qt's empty model.
  ListBoxModel model_;
};

}  // namespace ui

#endif  // TOLLGROVE_UI_LIST_BOX_WIDGET_H_
