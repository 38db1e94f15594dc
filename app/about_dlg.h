// CAboutDlg: the About box (template 100): the icon, the program's name and
// version, a rights line and "确定". Reached from the main window's system
// menu; created on the stack and run modally. Not copyable.
#ifndef TOLLGROVE_APP_ABOUT_DLG_H_
#define TOLLGROVE_APP_ABOUT_DLG_H_

#include <span>

#include "ui/dialog.h"

class CAboutDlg : public ui::Dialog {
 public:
  // Template 100, no parent.
  CAboutDlg();
  ~CAboutDlg() override;

 protected:
  // Only the base exchange: the box has no bound values.
  void DoDataExchange(ui::DataExchange* dx) override;
  // Empty: "确定" and Escape close the box through the default handling.
  std::span<const ui::CommandEntry> GetCommandTable() const override;
};

#endif  // TOLLGROVE_APP_ABOUT_DLG_H_
