// The map's current view as an SVG picture: the regions in view cut to it,
// the shown one filled, its respawn point, marks and name, the scale bar and
// the legend. A view so dense that its outlines would be drawn by coverage
// (app/map_painter.h) holds that coverage as an embedded PNG image instead
// of its edges, so the file stays the size of the screen.
#ifndef TOLLGROVE_APP_MAP_SVG_H_
#define TOLLGROVE_APP_MAP_SVG_H_

#include <QFont>
#include <QString>

#include "app/map_painter.h"

// Writes `scene` as an SVG file at `path`, its texts in `font`; false when
// the file cannot be written.
bool WriteMapSvg(const MapScene& scene, const QFont& font, const QString& path);

#endif  // TOLLGROVE_APP_MAP_SVG_H_
