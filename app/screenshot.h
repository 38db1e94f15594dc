// Renders the program's windows into PNG files without user interaction and
// without a display (offscreen platform): the main window, restored, with a
// file opened and one region shown as if picked and fitted on the map, under
// a drawn title bar that carries the window title; and the About box.
// Needs a QApplication and the registered resources.
#ifndef TOLLGROVE_APP_SCREENSHOT_H_
#define TOLLGROVE_APP_SCREENSHOT_H_

#include <QString>

// Main window with `file` (or entry `entry` of package `file`) opened and
// region `region` (0-based) shown, written to `out`. A set that lists no
// region renders as it opened (its status line saying why) unless a region
// was asked for (`region_given`). False with a message in `error` on failure.
bool RenderMainWindow(const QString& file, const QString& entry, int region, bool region_given,
                      const QString& out, QString* error);
// The About box, written to `out`.
bool RenderAboutBox(const QString& out, QString* error);

#endif  // TOLLGROVE_APP_SCREENSHOT_H_
