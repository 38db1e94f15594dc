#include "app/screenshot.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QThreadPool>

#include "app/about_dlg.h"
#include "region/precinct.h"
#include "app/region_map.h"
#include "app/resource.h"
#include "app/tollgrove_dlg.h"
#include "ui/controls.h"
#include "ui/file_dialog.h"

namespace {

// Height of the drawn title bar, in pixels.
constexpr int kCaptionHeight = 28;

// Nobody is there to answer: every question is refused and remembered.
class RefusingChooser : public ui::FileChooser {
 public:
  // Installs itself for its own lifetime and puts the earlier chooser back at the end. A copy
  // would restore it a second time, hence the deleted copy operations.
  RefusingChooser() { previous_ = ui::SetFileChooser(this); }
  ~RefusingChooser() override { ui::SetFileChooser(previous_); }
  RefusingChooser(const RefusingChooser&) = delete;
  RefusingChooser& operator=(const RefusingChooser&) = delete;

  bool ChooseOpenFile(const ui::OpenFileRequest&, QString*) override { return false; }
  bool ChooseItem(const QString&, const QString&, const QStringList& items, QWidget*,
                  int*) override {
    // The dialog asks this only when a package holds more than one region file, so a non-empty
    // list later tells the caller that the choice was ambiguous.
    asked = items;
    return false;
  }
  QStringList asked;

 private:
  ui::FileChooser* previous_;
};

QImage Grab(QWidget* w) {
  w->show();
  // Handles the events that showing has queued, so that layout is settled before the grab.
  QApplication::processEvents();
  return w->grab().toImage();
}

bool Write(const QImage& image, const QString& out, QString* error) {
  // The format is named, so the ending of `out` does not matter.
  if (image.isNull() || !image.save(out, "PNG")) {
    *error = QStringLiteral("cannot write %1").arg(out);
    return false;
  }
  return true;
}

// The window under a title bar with its icon and title, as a desktop
// would frame it (the offscreen platform draws no frame).
QImage WithCaption(const QWidget& w, const QImage& client) {
  QImage framed(client.width(), client.height() + kCaptionHeight, QImage::Format_RGB32);
  framed.fill(QColor(0xDD, 0xE1, 0xE6));
  QPainter p(&framed);
  p.drawImage(0, kCaptionHeight, client);
  // With a caption of 28 the icon is 18 pixels, leaving 5 above and 5 below. The title then starts
  // at 32, 8 pixels after the icon, and ends 6 before the right edge.
  const int icon = kCaptionHeight - 10;
  p.drawPixmap(6, 5, w.windowIcon().pixmap(icon, icon));
  QFont f = w.font();
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(0x20, 0x24, 0x2A));
  p.drawText(QRect(icon + 14, 0, client.width() - icon - 20, kCaptionHeight),
             Qt::AlignVCenter | Qt::AlignLeft, w.windowTitle());
  p.setPen(QColor(0xA8, 0xAE, 0xB6));
  p.drawLine(0, kCaptionHeight - 1, framed.width(), kCaptionHeight - 1);
  return framed;
}

}  // namespace

bool RenderMainWindow(const QString& file, const QString& entry, int region, bool region_given,
                      const QString& out, QString* error) {
  // One picture needs no crowd of drawing threads: each would take an
  // allocation arena of its own, and under an address-space limit those
  // alone can use it up.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  RefusingChooser chooser;
  CTollgroveDlg dlg;
  if (!dlg.Create()) {
    *error = QStringLiteral("the main window template is missing");
    return false;
  }
  // The window starts minimised; the picture shows it restored.
  dlg.ShowWindow(ui::kSwRestore);
  QApplication::processEvents();
  if (entry.isEmpty()) {
    dlg.OpenFile(file);
  } else {
    dlg.OpenPackageEntry(file, entry);
  }
  if (!chooser.asked.isEmpty()) {
    *error = QStringLiteral("%1 holds several region files; name one after it: %2")
                 .arg(file, chooser.asked.join(QStringLiteral(", ")));
    return false;
  }
  const Precinct* set = dlg.region_set();
  int count = set != nullptr ? set->regions.size() : 0;
  if (count == 0 && !region_given) {
    return Write(WithCaption(dlg, Grab(&dlg)), out, error);
  }
  if (region < 0 || region >= count) {
    *error = count == 0 ? QStringLiteral("%1 lists no regions").arg(file)
                        : QStringLiteral("region %1 does not exist (the file lists %2)")
                              .arg(region)
                              .arg(count);
    return false;
  }
  // Shown as a double click shows it, then fitted on the map.
  ui::ListBox list;
  list.Attach(dlg.GetDlgItem(IDC_REGION_LIST));
  list.SetCurSel(region);
  dlg.SendCommand(IDC_REGION_LIST, ui::Notification::kDoubleClicked);
  QApplication::processEvents();
  dlg.map()->FitRegion(region);
  return Write(WithCaption(dlg, Grab(&dlg)), out, error);
}

bool RenderAboutBox(const QString& out, QString* error) {
  CAboutDlg about;
  if (!about.Create()) {
    *error = QStringLiteral("the About box template is missing");
    return false;
  }
  // Grabbed as it is, without the drawn caption.
  return Write(Grab(&about), out, error);
}
