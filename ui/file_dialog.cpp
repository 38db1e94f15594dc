#include "ui/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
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
    if (!request.defaultExtension.isEmpty()) dialog.setDefaultSuffix(request.defaultExtension);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    *path = QFileInfo(files.first()).absoluteFilePath();
    return true;
  }
};

QtFileChooser g_qt_chooser;
FileChooser* g_chooser = nullptr;

}  // namespace

QString ToQtFilter(const QString& windowsFilter) {
  QStringList parts = windowsFilter.split(QLatin1Char('|'));
  QStringList entries;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) break;  // the "||" end
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    entries << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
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
