// Renders the program's windows into PNG files without user interaction and
// without a display (offscreen platform): the main window, restored, with a
// file opened and one region shown as if double-clicked; and the About box.
// Needs a QApplication and the registered resources.
#ifndef TOLLGROVE_APP_SCREENSHOT_H_
#define TOLLGROVE_APP_SCREENSHOT_H_

#include <QString>

// Main window with `file` opened and region `region` (0-based) shown, written
// to `out`. False with a message in `error` on failure.
bool RenderMainWindow(const QString& file, int region, const QString& out, QString* error);
// The About box, written to `out`.
bool RenderAboutBox(const QString& out, QString* error);

#endif  // TOLLGROVE_APP_SCREENSHOT_H_
