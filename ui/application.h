// Application: the program's one application object, in the shape of the
// Windows application class. The program defines one static instance; the
// framework's entry point (RunApplication) makes the Qt application and calls
// its InitInstance; when that returns false the program ends without a
// message loop.
//
// The object registers itself as the current application on construction.
// Not copyable.
#ifndef TOLLGROVE_UI_APPLICATION_H_
#define TOLLGROVE_UI_APPLICATION_H_

#include <QIcon>
#include <QString>

class QWidget;

namespace ui {

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The current application object, or null.
  static Application* Current();

  // Start-up work; true enters the message loop, false ends the program.
  virtual bool InitInstance();
  // Clean-up after InitInstance (and the loop); returns the exit code.
  virtual int ExitInstance();

  // Loads icon `id` from the program's resources.
  QIcon LoadIcon(int id) const;
  // Names where settings would be kept. The program stores no settings;
  // the name is only remembered.
  void SetRegistryKey(const char16_t* key);
  const QString& registry_key() const { return registry_key_; }

  // The main window while it runs (not owned).
  QWidget* main_window = nullptr;

 private:
  QString registry_key_;
};

// Makes every QSettings of the process (Qt's own file dialog keeps its
// history in one) live in memory only: nothing is read from or written to
// disk. For programs that promise to write nothing.
void KeepSettingsInMemory();

// Makes the Qt application from the command line, runs the current
// application object's InitInstance and, when it asks for one, the message
// loop. Returns the process exit code.
int RunApplication(int argc, char** argv);

}  // namespace ui

#endif  // TOLLGROVE_UI_APPLICATION_H_
