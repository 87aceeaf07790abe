#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QPoint windowPlacement(const QRect &available, const QSize &window)
{
    if (window.width() > available.width() || window.height() > available.height())
        return available.topLeft();
    return available.topLeft() + QPoint((available.width() - window.width()) / 2,
                                        (available.height() - window.height()) / 2);
}

void placeOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Frameless: the frame is the window itself.
    window->move(windowPlacement(screen->availableGeometry(), window->size()));
}
