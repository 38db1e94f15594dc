// The system menu of a dialog. Linux windows have no menu of the program's
// own in the title bar, so the items are offered in the dialog's context menu
// (right click on the dialog background, the Menu key, or Alt+Space). The
// window starts with the standard items; programs append their own.
//
// Owned by its dialog; texts are copied.
#ifndef TOLLGROVE_UI_SYSTEM_MENU_H_
#define TOLLGROVE_UI_SYSTEM_MENU_H_

#include <QList>
#include <QString>

class QMenu;
class QWidget;

namespace ui {

// Standard system commands (the low four bits are the system's own).
constexpr int kScMove = 0xF010;
constexpr int kScClose = 0xF060;

class SystemMenu {
 public:
  struct Item {
    bool separator;
    int id;
    QString text;
  };

  // A menu holding the standard items Move and Close.
  SystemMenu();
  SystemMenu(const SystemMenu&) = delete;
  SystemMenu& operator=(const SystemMenu&) = delete;

  // Appends a separator.
  void AppendSeparator();
  // Appends a command item; '&' marks the access key.
  void AppendItem(int id, const char16_t* text);

  const QList<Item>& items() const { return items_; }
  // A Qt menu showing the items; each action carries its command id as data.
  // The caller owns it.
  QMenu* BuildMenu(QWidget* parent) const;

 private:
  QList<Item> items_;
};

}  // namespace ui

#endif  // TOLLGROVE_UI_SYSTEM_MENU_H_
