#pragma once

// The few calls whose Qt 5.15 and Qt 6 spellings differ, so that the rest of
// the window layer reads the same on both.

#include <QCoreApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QWidget>
#include <QWindow>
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

// Qt 6 always scales for dense screens and always keeps dense pixmaps; Qt 5
// does either only when asked before the application object exists.
inline void enableHighDpiAttributes()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
}

// The icon's picture as drawn on the widget's screen: Qt 6 asks for the
// density, Qt 5 for the window.
inline QPixmap iconPixmap(const QIcon &icon, const QSize &size, const QWidget *widget)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return icon.pixmap(size, widget->devicePixelRatioF());
#else
    return icon.pixmap(widget->window()->windowHandle(), size);
#endif
}

} // namespace QtCompat
