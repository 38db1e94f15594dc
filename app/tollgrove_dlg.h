// CTollgroveDlg: the main window. The user opens a region file ("打开" or
// Ctrl+O, a file dropped on the window, or one named on the command line),
// sees the region names and picks one (a click, the arrow keys, a double
// click, or a click on the map) to see its values. It only shows: the value
// boxes show and select but take no typing, and nothing is written anywhere.
// "保存", Escape and the close command end it.
//
// Around the controls of template 102, which keep their places at the
// template's size, the window adds a map of the set to the right, behind a
// splitter, a filter under the list (names, or "#N" and "KEY:VALUE" terms on
// values; see app/region_filter.h), the shown region's full name under the
// values, and a status line that says what the last load did. When the
// window grows, the region list and the two list views grow downward; when
// the splitter gives the template side more width, the region list takes it.
//
// Owns the region set it last read (`currentSet`). A new set replaces it
// only once a file has been chosen and read: a cancelled choice keeps what
// the window shows. Every view of the old set is cleared before the old set
// is destroyed, and the set is destroyed with the window. Not copyable.
#ifndef TOLLGROVE_APP_TOLLGROVE_DLG_H_
#define TOLLGROVE_APP_TOLLGROVE_DLG_H_

#include <QIcon>
#include <QRect>
#include <QString>
#include <span>
#include <vector>

#include "ui/controls.h"
#include "ui/dialog.h"

class Precinct;
class QKeyEvent;
class QLineEdit;
class QSplitter;
class QTableView;
class RegionMap;
class RowListModel;
namespace ui {
class TextLine;
}

class CTollgroveDlg : public ui::Dialog {
 public:
  // Template 102; loads the application icon. `currentSet` starts empty.
  explicit CTollgroveDlg(QWidget* parent = nullptr);
  // Destroys `currentSet`.
  ~CTollgroveDlg() override;

  // Opens `path` exactly as if the user had chosen it in the open-file
  // dialog: the file is read into a new set, which then replaces the old one
  // and is listed. A package (.pck) asks which region file inside it to
  // open; cancelling that keeps the old set. Used for a file named on the
  // command line and for a dropped file.
  void OpenFile(const QString& path);
  // Opens region file `entry` of package `package` the same way.
  void OpenPackageEntry(const QString& package, const QString& entry);
  // Restores, raises and activates the window (after the package chooser,
  // or when a file is handed to the window from the desktop).
  void BringUp();
  // A file the desktop handed to this viewer: opened as OpenFile (or
  // OpenPackageEntry) does, and the window comes up. Before the window is
  // initialised, it becomes the file opened at start.
  void OpenHandedFile(const QString& path, const QString& entry);
  // A file (or package and entry) to open as soon as the window is
  // initialised (empty: none).
  void SetStartupFile(const QString& path, const QString& entry = QString()) {
    startup_file_ = path;
    startup_entry_ = entry;
  }

  // The region set last created by Open, or null before the first Open.
  const Precinct* region_set() const { return currentSet; }
  // Index in the set of the region whose values are shown, or -1.
  int shown_region() const { return shown_index_; }
  // Index in the set of each row of the region list, in list order.
  const std::vector<int>& listed_regions() const { return listed_; }
  // The map pane, the filter box and the texts the window adds.
  RegionMap* map() const { return region_map_; }
  QLineEdit* filter_box() const { return filter_edit_; }
  QString filter_count_text() const;
  QString shown_name_text() const;
  QString status_text() const;
  // Shows region `index` of the set as a pick in the list does; the list
  // selects its row when the filter lists it. False when out of range.
  bool ShowRegionAt(int index, bool follow = true);
  // Narrows the list to the regions `text` asks for (app/region_filter.h).
  void SetFilter(const QString& text);
  // The splitter between the template side and the map.
  QSplitter* splitter() const { return splitter_; }
  // The views that show the point and music rows, each filling the
  // template's list view control (GetDlgItem) it stands in.
  QTableView* point_view() const { return point_view_; }
  QTableView* music_view() const { return music_view_; }

  // Handlers of the command table.
  void OnOpen();
  void OnShowRegion();
  void OnSelectRegion();
  void OnPkProtectClicked();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange* dx) override;
  std::span<const ui::CommandEntry> GetCommandTable() const override;
  void OnSysCommand(int id) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static const ui::CommandEntry kCommands[];

  // Clears every view of the old set, destroys it and makes `set` (owned
  // from now on) the current one; the views of `set` are not made yet.
  void AdoptSet(Precinct* set);
  // Empties the value boxes, both list views and the shown name.
  void ClearShown();
  // A chosen file or package at `full_path`: asks for the package's entry,
  // then loads. Nothing changes when the entry choice is cancelled.
  void OpenChosen(const QString& full_path);
  // Steps after a confirmed choice: convert, read into a new set, adopt it,
  // list, say what happened.
  void LoadChosenFile(const QString& full_path, const QString& entry);
  // A chosen file that could not be read at all: an empty set in its
  // place, the title and status saying why.
  void ShowUnreadable(const QString& name, const QString& why);
  // Lists the regions of the set that pass the filter.
  void ApplyFilter();
  // Fills every view of region `index`; `follow` lets the map move to it.
  void ShowRegion(int index, bool follow);
  // Fills the point and music list views with `region`'s rows.
  void FillListViews(const Precinct* region);
  // The region the list's selection names, or -1.
  int SelectedRegion() const;
  // Selects the list row of region `index`, or nothing when it is not listed.
  void SelectRow(int index);
  // The window title for the open file; empty name: nothing open.
  void UpdateTitle();
  void SetStatus(const QString& text);
  // Places the splitter and the status lines in the window.
  void LayOutExtras();
  // Places the template's controls and the filter in the template side for
  // its size: at the template's size each keeps its place.
  void LayOutPane();
  // Makes the value boxes show without taking typing; the list views sort
  // by a clicked column and show long texts shortened in the middle.
  void SetUpViewMode();
  // A view over `model` in the place of the template's list view `host`:
  // it takes the host's looks, its place in the tab order and its focus.
  QTableView* MakeRowView(QWidget* host, RowListModel* model);
  // Keys of the filter box: true when `key` was taken.
  bool FilterKey(QKeyEvent* key);
  // What the package chooser gave.
  enum class Pick { kChosen, kCancelled, kFailed };
  // The region files of `package`; kChosen and `entry` when one was picked.
  // kFailed: the package was read and holds none (the title and status say
  // so, the set is emptied).
  Pick PickPackageEntry(const QString& package, QString* entry);
  // Where the open-file dialog starts: the open file's folder, else the
  // folder chosen last in this run.
  QString OpenFolder() const;

  QIcon appIcon;
  QString startup_file_;
  QString startup_entry_;
  bool startup_handed_ = false;  // the start-up file was handed over: come up
  Precinct* currentSet = nullptr;
  ui::ListBox regionListBox;
  ui::Edit number_edit_;
  ui::Edit priority_edit_;
  ui::Edit target_instance_edit_;
  ui::Edit music_interval_edit_;
  ui::Edit loop_type_edit_;
  ui::Edit instance_edit_;
  ui::Edit domain_edit_;
  ui::Button pk_protect_check_;
  ui::Edit respawn_x_edit_;
  ui::Edit respawn_y_edit_;
  ui::Edit respawn_z_edit_;

  // What the window adds (children of the window).
  RegionMap* region_map_ = nullptr;
  QLineEdit* filter_edit_ = nullptr;
  ui::TextLine* filter_count_ = nullptr;
  ui::TextLine* shown_name_ = nullptr;
  ui::TextLine* status_line_ = nullptr;
  ui::TextLine* cursor_line_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QWidget* pane_ = nullptr;        // the template side of the splitter
  QWidget* map_holder_ = nullptr;  // the map side, with the map's margins
  // The point and music rows: the models read the shown region's copy as
  // the views draw (children of the views).
  QWidget* point_host_ = nullptr;  // the template's list view controls
  QWidget* music_host_ = nullptr;
  RowListModel* point_model_ = nullptr;
  RowListModel* music_model_ = nullptr;
  QTableView* point_view_ = nullptr;
  QTableView* music_view_ = nullptr;

  // The template side's controls and their places at the template's size.
  struct Placed {
    QWidget* widget;
    QRect base;
  };
  std::vector<Placed> placed_;

  std::vector<int> listed_;         // list row -> region index
  std::vector<QString> folded_names_;  // names with ASCII letters in lower case
  int shown_index_ = -1;
  int views_index_ = -1;  // region whose rows the two list views hold, or -1
  QString open_name_;     // title name of the open file; empty when none
  bool open_partial_ = false;
  QString last_folder_;   // where the open-file dialog starts, this run only
  QString open_path_;     // the file (or package) the set was read from
  QString open_filter_;   // the open-file dialog's filter last left selected
};

#endif  // TOLLGROVE_APP_TOLLGROVE_DLG_H_
