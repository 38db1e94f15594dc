// CTollgroveApp: the application object. Its instance initialisation runs the
// main window modally and returns false, so the program ends when the window
// closes. The program has one, defined static in main.cpp. Not copyable.
#ifndef TOLLGROVE_APP_TOLLGROVE_APP_H_
#define TOLLGROVE_APP_TOLLGROVE_APP_H_

#include <QString>

#include "ui/application.h"

class CTollgroveApp : public ui::Application {
 public:
  CTollgroveApp();
  ~CTollgroveApp() override;

  // Start-up: prepares the framework, runs the main window modally, destroys
  // it and returns false.
  bool InitInstance() override;

  // A file the main window opens at start, as if chosen in its dialog.
  void SetStartupFile(const QString& path) { startupFile_ = path; }

 private:
  QString startupFile_;
};

#endif  // TOLLGROVE_APP_TOLLGROVE_APP_H_
