// Dialog: a window built from a dialog template (ui/dialog_template.h), in
// the shape of the Windows dialog class. It creates one widget per control
// record, sized in dialog units of its font; finds controls by id; routes
// control notifications through the class's command table (falling back on
// OK and Cancel handling: Enter sends the default button's command, Escape
// and the close command send Cancel); binds controls to members through
// DoDataExchange; runs modally; carries the system menu in its context menu.
//
// Subclasses override OnInitDialog, DoDataExchange, GetCommandTable and
// OnSysCommand. The dialog owns its widgets. Not copyable.
#ifndef TOLLGROVE_UI_DIALOG_H_
#define TOLLGROVE_UI_DIALOG_H_

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPoint>
#include <span>

#include "ui/command_table.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"

class QMenu;

namespace ui {

class DataExchange;
class SystemMenu;

// Show commands of ShowWindow.
enum ShowCommand {
  kSwHide = 0,
  kSwShowNormal = 1,
  kSwMinimize = 6,
  kSwRestore = 9,
};

class Dialog : public QDialog {
 public:
  // A dialog for template `templateId` of the registered resources.
  Dialog(int templateId, QWidget* parent);
  ~Dialog() override;

  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Builds the window (once) and runs it modally; returns the value given to
  // EndDialog, or -1 when the template is missing or initialisation failed.
  int DoModal();
  // Builds the window and runs its initialisation without showing it or
  // entering a loop (for rendering and tests). False when the template is
  // missing; true when already built.
  bool Create();
  bool is_created() const { return created_; }
  // Ends the modal run (or hides a dialog shown without one) with `result`.
  void EndDialog(int result);
  // The result given to the last EndDialog; -1 before.
  int modal_result() const { return result_; }

  // The control with `id`, or null.
  QWidget* GetDlgItem(int id) const;
  // Runs DoDataExchange: saving true moves values into the members.
  bool UpdateData(bool saving);
  // Shows, hides, minimises (iconifies) or restores the window.
  void ShowWindow(int command);
  // True while the window is minimised.
  bool IsIconic() const;
  // The system menu, or null when the template has none.
  SystemMenu* GetSystemMenu();
  // Sets the big (title bar, task bar) or small icon.
  void SetIcon(const QIcon& icon, bool big);
  QIcon GetIcon(bool big) const;

  // Delivers a notification as if control `id` had sent it.
  void SendCommand(int id, Notification code);
  // Delivers a system-menu command.
  void SendSysCommand(int id) { OnSysCommand(id); }
  // The context menu with the system menu's items (caller owns it), or null.
  QMenu* BuildSystemMenu();

  const DialogTemplate* dialog_template() const { return template_; }
  const DialogUnits& units() const { return units_; }

  // Escape and the window's close button arrive here; they send Cancel.
  void reject() override;

 protected:
  // Runs after the controls exist: binds them (UpdateData(false)). True lets
  // the dialog put the focus on the first tab stop.
  virtual bool OnInitDialog();
  // Names the control bindings; the base binds nothing.
  virtual void DoDataExchange(DataExchange* dx);
  // The class's command table; the base has none.
  virtual std::span<const CommandEntry> GetCommandTable() const;
  // A system-menu command: the base moves the window or sends Cancel.
  virtual void OnSysCommand(int id);
  // Default OK: saves the data and ends the dialog with kIdOk.
  virtual void OnOK();
  // Default Cancel: ends the dialog with kIdCancel.
  virtual void OnCancel();

  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* CreateControl(const ControlTemplate& c);
  void ShowSystemMenuAt(const QPoint& globalPos);

  int template_id_;
  const DialogTemplate* template_ = nullptr;
  DialogUnits units_;
  QHash<int, QWidget*> controls_;
  int default_id_ = kIdOk;
  SystemMenu* system_menu_ = nullptr;
  QIcon big_icon_;
  QIcon small_icon_;
  bool created_ = false;
  bool ending_ = false;
  int result_ = -1;
};

}  // namespace ui

#endif  // TOLLGROVE_UI_DIALOG_H_
