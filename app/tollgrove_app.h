// CTollgroveApp: the application object. Its instance initialisation runs the
// main window modally and returns false, so the program ends when the window
// closes. The program has one, defined static in main.cpp. Not copyable.
#ifndef TOLLGROVE_APP_TOLLGROVE_APP_H_
#define TOLLGROVE_APP_TOLLGROVE_APP_H_

#include <QString>

#include "ui/application.h"

// Loads Qt's own Chinese texts (the file dialog's buttons and labels), so
// the dialogs speak the window's language. False when they are not
// installed; the dialogs then speak English.
bool InstallQtChineseTranslations();

class CTollgroveApp : public ui::Application {
 public:
  CTollgroveApp();
  ~CTollgroveApp() override;

  // Start-up: prepares the framework, runs the main window modally, destroys
  // it and returns false.
  bool InitInstance() override;

  // A file the main window opens at start, as if chosen in its dialog (with
  // `entry`, the region file of that name inside the package `path`).
  void SetStartupFile(const QString& path, const QString& entry = QString()) {
    startup_file_ = path;
    startup_entry_ = entry;
  }
  // While the window runs, the files later viewers hand over on `socket`
  // open in it (app/viewer_handoff.h); empty: none are taken.
  void TakeHandedFiles(const QString& socket) { handoff_socket_ = socket; }

 private:
  QString startup_file_;
  QString startup_entry_;
  QString handoff_socket_;
};

#endif  // TOLLGROVE_APP_TOLLGROVE_APP_H_
