#include "app/HighDpi.h"

#include "app/QtCompat.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmapCache>

void enableHighDpiScaling()
{
    QtCompat::enableHighDpiAttributes();
    // The default rounding makes 150 % a factor of 2: 1840 x 1200 on a 1080p screen.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

QPixmap sharpPixmap(const QString &path)
{
    const qreal ratio = qApp->devicePixelRatio();
    if (ratio <= 1.0)
        return QPixmap(path);

    // Made once per picture: the window sets the same pictures again on every
    // page switch and hover.
    const QString key = QStringLiteral("sharpPixmap %1 %2").arg(ratio).arg(path);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;

    const QFileInfo file(path);
    const QString twin = file.path() + QLatin1Char('/') + file.completeBaseName() +
                         QLatin1String("@2x.") + file.suffix();
    QImage image(QFileInfo::exists(twin) ? twin : path);
    if (image.isNull())
        return QPixmap(path);
    // Scaled smoothly to the screen once, rather than by the painter each time it is drawn.
    const QSize target = (QSizeF(QImageReader(path).size()) * ratio).toSize();
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon sharpIcon(const QString &path)
{
    if (qApp->devicePixelRatio() <= 1.0)
        return QIcon(path);
    return QIcon(sharpPixmap(path));
}
