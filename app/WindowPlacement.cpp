#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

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

qreal fittingScale(const QRect &available, const QSize &window, qreal scale)
{
    if (window.isEmpty() || available.isEmpty() ||
        (window.width() <= available.width() && window.height() <= available.height()))
        return 1.0;
    const qreal fit = std::min(qreal(available.width()) / window.width(),
                               qreal(available.height()) / window.height());
    return std::min(qreal(1.0), std::max(fit, qreal(1.0) / scale));
}
