#include "app/HighDpi.h"

#include "app/QtCompat.h"
#include "app/WindowPlacement.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmapCache>
#include <QScreen>

#include <cmath>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The pictures the first paint shows or the first page switch needs whole,
// and the largest to decode.
const char *const Banners[] = {":/led/images/Artboard 2 Copy.png", ":/led/images/Artboard 2.png"};

// Decoded at their own size by startDecodingBanners(); each taken once.
std::map<std::string, std::shared_future<QImage>> &decoding()
{
    static std::map<std::string, std::shared_future<QImage>> pending;
    return pending;
}

QPixmap decodedBanner(const QString &path)
{
    auto &pending = decoding();
    const auto found = pending.find(path.toStdString());
    if (found == pending.end())
        return QPixmap();
    const QImage image = found->second.get();
    pending.erase(found);
    return QPixmap::fromImage(image);
}

} // namespace

void startDecodingBanners()
{
    auto &pending = decoding();
    if (!pending.empty())
        return;
    std::vector<std::promise<QImage>> promises(std::size(Banners));
    for (std::size_t i = 0; i < std::size(Banners); ++i)
        pending[Banners[i]] = promises[i].get_future().share();
    // QImage reads from the resource bundle without an application object.
    std::thread([promises = std::move(promises)]() mutable {
        for (std::size_t i = 0; i < std::size(Banners); ++i)
            promises[i].set_value(QImage(QString::fromLatin1(Banners[i])));
    }).detach();
}

void enableHighDpiScaling()
{
    QtCompat::enableHighDpiAttributes();
    // The default rounding makes 150 % a factor of 2: 1840 x 1200 on a 1080p screen.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

std::unique_ptr<QApplication> makeFittedApplication(int &argc, char **argv, const QSize &window)
{
    // QApplication takes the options it knows out of argv and keeps both for
    // its life: the second one gets the whole copy, which outlives it.
    static std::vector<char *> arguments;
    static int count = 0;
    arguments.assign(argv, argv + argc);
    arguments.push_back(nullptr);
    count = argc;

    // No widget of the window draws with OpenGL: without this, Qt gives each
    // window a surface that can take OpenGL children, which on X11 loads the
    // OpenGL driver before the first frame.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    auto app = std::make_unique<QApplication>(argc, argv);
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return app;
    const qreal scale = screen->devicePixelRatio();
    const qreal shrink = fittingScale(screen->availableGeometry(), window, scale);
    if (shrink >= 1.0)
        return app;
    bool given = false;
    qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&given);
    if (!given || factor <= 0)
        factor = 1.0;
    // Rounded down, so that the device pixels' rounding cannot make it a pixel too large.
    factor = std::floor(factor * shrink * 1000) / 1000;
    app.reset();
    qputenv("QT_SCALE_FACTOR", QByteArray::number(factor, 'f', 3));
    return std::make_unique<QApplication>(count, arguments.data());
}

QPixmap sharpPixmap(const QString &path)
{
    const qreal ratio = qApp->devicePixelRatio();
    if (ratio <= 1.0) {
        // Kept where QPixmap(path) keeps its own, for the next caller.
        const QString key = QStringLiteral("sharpPixmap 1 %1").arg(path);
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap))
            return pixmap;
        pixmap = decodedBanner(path);
        if (pixmap.isNull())
            return QPixmap(path);
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }
    // Dense screens draw the @2x twins instead; the thread is let finish.
    for (auto &banner : decoding())
        banner.second.wait();
    decoding().clear();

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
