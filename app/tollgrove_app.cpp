#include "app/tollgrove_app.h"

#include "app/tollgrove_dlg.h"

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

  {
    CTollgroveDlg dlg;
    if (!startupFile_.isEmpty()) dlg.SetStartupFile(startupFile_);
    mainWindow = &dlg;
    dlg.DoModal();  // the result does not matter: closing ends the program
    mainWindow = nullptr;
  }
  return false;
}
