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
