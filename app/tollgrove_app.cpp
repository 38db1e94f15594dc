#include "app/tollgrove_app.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/tollgrove_dlg.h"
#include "app/viewer_handoff.h"

bool InstallQtChineseTranslations() {
  // One translator for the process, kept until exit.
  static QTranslator* translator = nullptr;
  if (translator != nullptr) return true;
  if (QCoreApplication::instance() == nullptr) return false;
  auto* t = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!t->load(QStringLiteral("qtbase_zh_CN"), folder) &&
      !t->load(QStringLiteral("qt_zh_CN"), folder)) {
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  translator = t;
  return true;
}

CTollgroveApp::CTollgroveApp() = default;

CTollgroveApp::~CTollgroveApp() = default;

bool CTollgroveApp::InitInstance() {
  // Qt's widgets need no registration of control classes, and the program
  // hosts no ActiveX controls: those two steps of the Windows start-up have
  // nothing to do here.
  ui::Application::InitInstance();

  // Remembered only; the program reads and writes no settings, and neither
  // may Qt's file dialog (it would keep its history on disk).
  SetRegistryKey(u"应用程序向导生成的本地应用程序");
  ui::KeepSettingsInMemory();

  InstallQtChineseTranslations();

  {
    CTollgroveDlg dlg;
    if (!startup_file_.isEmpty()) dlg.SetStartupFile(startup_file_, startup_entry_);
    // The first viewer of the display takes the files the desktop opens later.
    ViewerHandOff handoff;
    if (!handoff_socket_.isEmpty()) {
      handoff.Listen(handoff_socket_,
                     [&dlg](const QString& path, const QString& entry) { dlg.OpenHandedFile(path, entry); });
    }
    main_window = &dlg;
    dlg.DoModal();  // the result does not matter: closing ends the program
    main_window = nullptr;
  }
  return false;
}
