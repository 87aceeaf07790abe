#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where the window opens: centred on the available area of its screen (the
// taskbar and docks left out) when it fits there; when the scaled window is
// larger than that area, at the area's top-left corner, so that its title
// band and Close stay on the screen.
QPoint windowPlacement(const QRect &available, const QSize &window);

// Moves window (not yet shown) there on the screen it will open on.
void placeOnScreen(QWidget *window);

// The factor (at most 1) by which a window of this size, at the desktop's
// scale, must shrink to fit the available area (both in device-independent
// pixels): a window wider than the screen has its title or Close off it.
// Never below the scale of 100 %, where the window keeps its top-left
// corner on the screen instead.
qreal fittingScale(const QRect &available, const QSize &window, qreal scale);
