// What the map draws over the regions to be read as a map: a scale bar in
// the plane's own units and a grid of round coordinates under it.
#ifndef TOLLGROVE_APP_MAP_FURNITURE_H_
#define TOLLGROVE_APP_MAP_FURNITURE_H_

#include <QPointF>

#include "app/map_view.h"

class QPainter;

// The round length (1, 2 or 5 times a power of ten) nearest below `units`;
// 0 when `units` is not a positive finite number.
double RoundLength(double units);
// The grid step of `view`: the round length that puts lines at least
// `min_pixels` apart.
double GridStep(const MapView& view, double min_pixels);
// Grid lines of round coordinates, light, with their values at the edges.
void PaintGrid(QPainter& painter, const MapView& view);
// A bar of a round length about a sixth of the widget wide, labelled in
// plane units, its bottom-left corner at `bottom_left`.
void PaintScaleBar(QPainter& painter, const MapView& view, QPointF bottom_left);

#endif  // TOLLGROVE_APP_MAP_FURNITURE_H_
