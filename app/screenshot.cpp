#include "app/screenshot.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include "app/about_dlg.h"
#include "app/precinct.h"
#include "app/resource.h"
#include "app/tollgrove_dlg.h"
#include "ui/controls.h"

namespace {

bool Save(QWidget* w, const QString& out, QString* error) {
  w->show();
  QApplication::processEvents();
  QImage image = w->grab().toImage();
  if (image.isNull() || !image.save(out, "PNG")) {
    *error = QStringLiteral("cannot write %1").arg(out);
    return false;
  }
  return true;
}

}  // namespace

bool RenderMainWindow(const QString& file, int region, const QString& out, QString* error) {
  CTollgroveDlg dlg;
  if (!dlg.Create()) {
    *error = QStringLiteral("the main window template is missing");
    return false;
  }
  // The window starts minimised; the picture shows it restored.
  dlg.ShowWindow(ui::kSwRestore);
  dlg.OpenFile(file);
  const Precinct* set = dlg.region_set();
  int count = set != nullptr ? set->regions.size() : 0;
  if (region < 0 || region >= count) {
    *error = count == 0 ? QStringLiteral("%1 lists no regions").arg(file)
                        : QStringLiteral("region %1 does not exist (the file lists %2)")
                              .arg(region)
                              .arg(count);
    return false;
  }
  ui::ListBox list;
  list.Attach(dlg.GetDlgItem(IDC_REGION_LIST));
  list.SetCurSel(region);
  dlg.SendCommand(IDC_REGION_LIST, ui::Notification::kDoubleClicked);
  return Save(&dlg, out, error);
}

bool RenderAboutBox(const QString& out, QString* error) {
  CAboutDlg about;
  if (!about.Create()) {
    *error = QStringLiteral("the About box template is missing");
    return false;
  }
  return Save(&about, out, error);
}
