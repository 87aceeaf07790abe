#pragma once

// The few calls whose Qt 5.15 and Qt 6 spellings differ, so that the rest of
// the window layer reads the same on both.

#include <QMouseEvent>
#include <QPoint>
#include <QtGlobal>

namespace QtCompat {

// Qt 6 reports the pointer position in fractional pixels and deprecates the
// integer accessor; both round to the same screen point.
inline QPoint globalPos(const QMouseEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return event->globalPosition().toPoint();
#else
    return event->globalPos();
#endif
}

} // namespace QtCompat
