// The command table: which handler of a dialog runs for a (control id,
// notification) pair, in place of a Windows message map. A dialog class keeps
// its table as static data and returns it from Dialog::GetCommandTable; the
// dialog looks there first and falls back on its own OK / Cancel handling.
//
//   const ui::CommandEntry CMyDlg::kCommands[] = {
//     {1, ui::Notification::kClicked, &ui::Handler<CMyDlg, &CMyDlg::OnOpen>},
//   };
#ifndef TOLLGROVE_UI_COMMAND_TABLE_H_
#define TOLLGROVE_UI_COMMAND_TABLE_H_

namespace ui {

class Dialog;

// What a control reports to its dialog.
enum class Notification {
  kClicked,        // button pressed (also a menu command or an accelerator)
  kDoubleClicked,  // list box double click (list boxes with kNotify only)
  kSelChange,      // list box selection changed (kNotify only)
  kEditChange,     // edit text changed by the user
};

struct CommandEntry {
  int id;
  Notification code;
  void (*handler)(Dialog* dialog);
};

// Calls member `F` of the dialog class `T` (the dialog is a T).
template <class T, void (T::*F)()>
void Handler(Dialog* dialog) {
  (static_cast<T*>(dialog)->*F)();
}

}  // namespace ui

#endif  // TOLLGROVE_UI_COMMAND_TABLE_H_
