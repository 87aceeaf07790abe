#include "app/HighDpi.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>

void enableHighDpiScaling()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Both are always on from Qt 6.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    // The default rounding makes 150 % a factor of 2: 1840 x 1200 on a 1080p screen.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

QPixmap sharpPixmap(const QString &path)
{
    const QPixmap plain(path);
    if (plain.isNull() || qApp->devicePixelRatio() <= 1.0)
        return plain;
    // The icon engine picks the @2x file and scales it to the screen's exact factor.
    return QIcon(path).pixmap(plain.size());
}
