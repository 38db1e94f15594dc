#include "ui/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QStringList>

namespace ui {

namespace {

// Qt's file dialog.
class QtFileChooser : public FileChooser {
 public:
  bool ChooseOpenFile(const OpenFileRequest& request, QString* path) override {
    QString start = request.folder;
    if (!request.fileName.isEmpty()) {
      start = start.isEmpty() ? request.fileName : start + QLatin1Char('/') + request.fileName;
    }
    QFileDialog dialog(request.parent, QString(), start, ToQtFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!request.default_extension.isEmpty()) dialog.setDefaultSuffix(request.default_extension);
    if (!request.selected_filter.isEmpty()) dialog.selectNameFilter(request.selected_filter);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (request.chosen_filter != nullptr) *request.chosen_filter = dialog.selectedNameFilter();
    if (!accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    *path = QFileInfo(files.first()).absoluteFilePath();
    return true;
  }
};

QtFileChooser g_qt_chooser;
// Null stands for the built-in chooser, so the value SetFileChooser returns can be passed back to
// it later to restore the earlier state.
FileChooser* g_chooser = nullptr;

}  // namespace

bool FileChooser::ChooseItem(const QString& title, const QString& label, const QStringList& items,
                             QWidget* parent, int* chosen) {
  if (items.isEmpty()) return false;
  bool ok = false;
  const QString picked = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
  if (!ok) return false;
  // The dialog hands back the text rather than the row, so the index is looked up; among equal
  // items the first index results.
  const qsizetype at = items.indexOf(picked);
  if (at < 0) return false;
  *chosen = static_cast<int>(at);
  return true;
}

QString ToQtFilter(const QString& windowsFilter) {
  QStringList parts = windowsFilter.split(QLatin1Char('|'));
  QStringList entries;
  // Parts are read in pairs, and a last part without a partner is ignored. An empty filter splits
  // into one empty part, so the loop does not run and the result is empty.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) break;  // the "||" end
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // A description that already shows its patterns ("*.clt", "所有文件 (*)")
    // stands as it is; Qt reads the patterns from it.
    const QString shown = QStringLiteral("(") + patterns + QLatin1Char(')');
    if (parts[i] == patterns || parts[i].endsWith(shown)) {
      entries << parts[i];
    } else {
      entries << parts[i] + QLatin1Char(' ') + shown;
    }
  }
  return entries.join(QStringLiteral(";;"));
}

FileChooser* CurrentFileChooser() { return g_chooser != nullptr ? g_chooser : &g_qt_chooser; }

FileChooser* SetFileChooser(FileChooser* chooser) {
  FileChooser* previous = g_chooser;
  g_chooser = chooser;
  return previous;
}

}  // namespace ui
