/*
 * Keeps the menu as a plain list of entries and builds a fresh QMenu from it on request, so
 * entries appended later appear only in menus built afterwards.
 */
#include "ui/system_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <new>

namespace ui {

SystemMenu::SystemMenu() {
  items_.append(Item{false, kScMove, QString::fromUtf16(u"移动(&M)")});
  items_.append(Item{false, kScClose, QString::fromUtf16(u"关闭(&C)")});
}

void SystemMenu::AppendSeparator() { items_.append(Item{true, 0, QString()}); }

void SystemMenu::AppendItem(int id, const char16_t* text) {
  items_.append(Item{false, id, text != nullptr ? QString::fromUtf16(text) : QString()});
}

QMenu* SystemMenu::BuildMenu(QWidget* parent) const {
  QMenu* menu = new (std::nothrow) QMenu(parent);
  // The non-throwing new yields null when memory runs out, and the caller gets that null.
  if (menu == nullptr) return nullptr;
  for (const Item& item : items_) {
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(item.text);
    // Lets whoever handles the chosen action identify the command without comparing texts.
    action->setData(item.id);
    if (item.id == kScClose) action->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  }
  return menu;
}

}  // namespace ui
