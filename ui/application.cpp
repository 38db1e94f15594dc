#include "ui/application.h"

#include <QApplication>
#include <QIODevice>
#include <QSettings>

#include "ui/resources.h"

namespace ui {

namespace {

Application* g_current = nullptr;

bool ReadNoSettings(QIODevice&, QSettings::SettingsMap&) { return true; }
// Refusing the write makes QSettings discard what it prepared.
bool WriteNoSettings(QIODevice&, const QSettings::SettingsMap&) { return false; }

}  // namespace

void KeepSettingsInMemory() {
  static const QSettings::Format format =
      QSettings::registerFormat(QStringLiteral("none"), ReadNoSettings, WriteNoSettings);
  // Below a path that is no folder nothing can be created, not even by root;
  // Qt's own users (the file dialog) ask for the native format by name.
  const QString nowhere = QStringLiteral("/dev/null");
  for (QSettings::Format f : {format, QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(f, QSettings::UserScope, nowhere);
    QSettings::setPath(f, QSettings::SystemScope, nowhere);
  }
  QSettings::setDefaultFormat(format);
}

Application::Application() {
  if (g_current == nullptr) g_current = this;
}

Application::~Application() {
  if (g_current == this) g_current = nullptr;
}

Application* Application::Current() { return g_current; }

bool Application::InitInstance() { return true; }

int Application::ExitInstance() { return 0; }

QIcon Application::LoadIcon(int id) const { return ui::LoadIcon(id); }

void Application::SetRegistryKey(const char16_t* key) {
  registry_key_ = key != nullptr ? QString::fromUtf16(key) : QString();
}

int RunApplication(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  Application* app = Application::Current();
  if (app == nullptr) return 1;
  int code = 0;
  if (app->InitInstance()) {
    code = QApplication::exec();
    int exitCode = app->ExitInstance();
    if (code == 0) code = exitCode;
  } else {
    code = app->ExitInstance();
  }
  return code;
}

}  // namespace ui
