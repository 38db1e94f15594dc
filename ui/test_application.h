// For tests: the one QApplication of a test binary, on the offscreen
// platform unless another is asked for, created on first use.
#ifndef TOLLGROVE_UI_TEST_APPLICATION_H_
#define TOLLGROVE_UI_TEST_APPLICATION_H_

#include <QApplication>
#include <QByteArray>
#include <cstdlib>

namespace ui {

inline QApplication* TestApplication() {
  static int argc = 1;
  static char name[] = "tollgrove_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Leaked on purpose: one application per process, alive until exit.
    static QApplication* app = new QApplication(argc, argv);
    return app;
  }
  return qobject_cast<QApplication*>(QApplication::instance());
}

}  // namespace ui

#endif  // TOLLGROVE_UI_TEST_APPLICATION_H_
