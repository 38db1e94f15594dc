// CTollgroveDlg: the main window. The user opens a region file ("打开"), sees
// the region names and double-clicks one to see its values. It only shows:
// nothing is written anywhere. "保存", Escape and the close command end it.
//
// Owns the region set it last created (`currentSet`) and destroys it when it
// replaces it and when the window is destroyed. Not copyable.
#ifndef TOLLGROVE_APP_TOLLGROVE_DLG_H_
#define TOLLGROVE_APP_TOLLGROVE_DLG_H_

#include <QIcon>
#include <QString>
#include <span>

#include "ui/controls.h"
#include "ui/dialog.h"

class Precinct;

class CTollgroveDlg : public ui::Dialog {
 public:
  // Template 102; loads the application icon. `currentSet` starts empty.
  explicit CTollgroveDlg(QWidget* parent = nullptr);
  // Destroys `currentSet`.
  ~CTollgroveDlg() override;

  // Opens `path` exactly as if the user had chosen it in the open-file
  // dialog: a new empty set replaces the old one, then the file is loaded
  // and listed. Used for a file named on the command line.
  void OpenFile(const QString& path);
  // A file to open as soon as the window is initialised (empty: none).
  void SetStartupFile(const QString& path) { startupFile = path; }

  // The region set last created by Open, or null before the first Open.
  const Precinct* region_set() const { return currentSet; }

  // Handlers of the command table.
  void OnOpen();
  void OnShowRegion();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange* dx) override;
  std::span<const ui::CommandEntry> GetCommandTable() const override;
  void OnSysCommand(int id) override;

 private:
  static const ui::CommandEntry kCommands[];

  // Replaces `currentSet` by a new, empty set (null when out of memory).
  void ReplaceSet();
  // Steps after a confirmed choice: convert, clear the list, load, list.
  void LoadChosenFile(const QString& fullPath);

  QIcon appIcon;
  QString startupFile;
  Precinct* currentSet = nullptr;
  ui::ListBox regionListBox;
  ui::Edit numberEdit;
  ui::Edit priorityEdit;
  ui::Edit targetInstanceEdit;
  ui::Edit musicIntervalEdit;
  ui::Edit loopTypeEdit;
  ui::Edit instanceEdit;
  ui::Edit domainEdit;
  ui::Button pkProtectCheck;
  ui::ListView pointView;
  ui::Edit respawnXEdit;
  ui::Edit respawnYEdit;
  ui::Edit respawnZEdit;
  ui::ListView musicView;
};

#endif  // TOLLGROVE_APP_TOLLGROVE_DLG_H_
