// The open-file dialog behind an interface, so tests can answer it. The
// process has one current chooser: Qt's own dialog unless replaced.
#ifndef TOLLGROVE_UI_FILE_DIALOG_H_
#define TOLLGROVE_UI_FILE_DIALOG_H_

#include <QString>
#include <QStringList>

class QWidget;

namespace ui {

// What the program asks of the dialog.
struct OpenFileRequest {
  // Filter in the Windows form "description|pattern;pattern|...||".
  QString filter;
  // Initial file name and folder; empty for none.
  QString fileName;
  QString folder;
  // Appended to a typed name without an extension; empty for none.
  QString default_extension;
  // The filter (as ToQtFilter writes one entry) the dialog starts with;
  // empty: the first.
  QString selected_filter;
  // When not null, receives the filter the dialog was left with, confirmed
  // or not, so the next dialog can start with it.
  QString* chosen_filter = nullptr;
  QWidget* parent = nullptr;
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Shows the dialog; true and the full path when the user confirms.
  virtual bool ChooseOpenFile(const OpenFileRequest& request, QString* path) = 0;
  // Asks for one of `items` in a small list dialog titled `title` with the
  // text `label`; true and its index in `chosen` when the user confirms.
  // Qt's item dialog unless overridden.
  virtual bool ChooseItem(const QString& title, const QString& label, const QStringList& items,
                          QWidget* parent, int* chosen);
};

// The filter in Qt's form: "区域文件|precinct.clt||" becomes
// "区域文件 (precinct.clt)", entries joined by ";;"; a description that
// already ends in its patterns in parentheses, or is them, is kept as it is.
QString ToQtFilter(const QString& windowsFilter);

// The current chooser (never null).
FileChooser* CurrentFileChooser();
// Replaces the chooser (null restores Qt's); returns the previous one, or
// null when that was Qt's. The caller keeps ownership.
FileChooser* SetFileChooser(FileChooser* chooser);

}  // namespace ui

#endif  // TOLLGROVE_UI_FILE_DIALOG_H_
