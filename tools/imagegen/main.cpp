// Draws every picture of the window into a resources folder:
//   imagegen <resources folder>
// writes images/*.png, each also at twice its size as images/*@2x.png for high-density screens,
// vantrel.ico (the bundle's), vantrel-windows.ico (the Windows executable's, in every size Windows
// shows), installer/welcome.bmp and installer/header.bmp (the Windows installer's pictures, and
// their twins for 144 DPI, installer/welcome-144.bmp and installer/header-144.bmp) and
// icons/vantrel-SIZE.png (the application icon for the desktop's icon theme) there.
// The pictures are committed; run this again only after changing a drawing.

#include "Artwork.h"
#include "Banners.h"
#include "IcoFile.h"
#include "Icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTextStream>

#include <functional>

namespace {

struct Picture
{
    const char *name;
    QSize size;
    std::function<QImage(int scale)> draw;
    bool opaque; // has a ground of its own, so the file carries no alpha channel
};

QList<Picture> pictures()
{
    using namespace Icons;
    const QColor grey = Palette::grey;
    const QColor blue = Palette::blue;
    return {
        {"Artboard 2 Copy.png", {920, 260}, Banners::upgrade, true},
        {"Artboard 2.png", {920, 260}, Banners::calibration, true},
        {"Artboard.png", {37, 30}, [](int s) { return brandMark(37, 30, s); }, false},
        {"Artboard 3.png",
         {100, 30},
         [](int s) { return statusPill(100, QStringLiteral("未连接"), false, s); },
         false},
        {"Artboard 3 Copy.png",
         {100, 30},
         [](int s) { return statusPill(100, QStringLiteral("已连接"), true, s); },
         false},
        {"Artboard 3 Copy 2.png",
         {162, 30},
         [](int s) { return statusPill(162, QStringLiteral("Not connected"), false, s); },
         false},
        {"Artboard 3 Copy 3.png",
         {132, 30},
         [](int s) { return statusPill(132, QStringLiteral("Connected"), true, s); },
         false},
        {"Artboard Copy 6.png", {40, 40}, [=](int s) { return cloudUpload(grey, s); }, false},
        {"Artboard Copy 8.png", {40, 40}, [=](int s) { return cloudUpload(blue, s); }, false},
        {"Artboard Copy 5.png", {40, 40}, [=](int s) { return gyroscope(grey, s); }, false},
        {"Artboard Copy 7.png", {40, 40}, [=](int s) { return gyroscope(blue, s); }, false},
        {"Artboard Copy 14.png", {26, 26}, [=](int s) { return info(grey, s); }, false},
        {"Artboard Copy.png", {26, 26}, [=](int s) { return info(blue, s); }, false},
        {"Artboard Copy 3.png", {50, 50}, [](int s) { return minimise(false, s); }, false},
        {"Artboard Copy 10.png", {50, 50}, [](int s) { return minimise(true, s); }, true},
        {"Artboard Copy 4.png", {50, 50}, [](int s) { return cross(false, s); }, false},
        {"Artboard Copy 11.png", {50, 50}, [](int s) { return cross(true, s); }, true},
        {"Artboard Copy 9.png", {6, 10}, triangleRight, false},
        {"Artboard Copy 2.png", {26, 26}, comboArrow, true},
        {"min_click.png", {35, 35}, minimiseInverted, true},
        {"close_clicked.png", {35, 35}, crossInverted, true},
    };
}

const int kIconSize = 64; // the one image of vantrel.ico
// The sizes of the icon theme's folders that desktops and software centres look in.
const QList<int> kThemeIconSizes{16, 24, 32, 48, 64, 128, 256};
// The sizes Windows picks from for the executable, its shortcuts and the installer.
const QList<int> kWindowsIconSizes{16, 24, 32, 48, 64, 256};

bool writePng(const QImage &image, const QString &path, QTextStream &err)
{
    QImageWriter writer(path, "png");
    if (writer.write(image))
        return true;
    err << path << ": " << writer.errorString() << '\n';
    return false;
}

// "name.png" for the picture itself, "name@2x.png" for its twin at twice the size, the name
// under which Qt looks for it on a high-density screen.
QString fileName(const char *name, int scale)
{
    QString file = QString::fromUtf8(name);
    if (scale != 1)
        file.insert(file.lastIndexOf(QLatin1Char('.')), QStringLiteral("@%1x").arg(scale));
    return file;
}

} // namespace

int main(int argc, char *argv[])
{
    // Fonts need a GUI application but no screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: imagegen <resources folder>\n";
        return 2;
    }
    const QDir out(args.at(1));
    if (!out.mkpath(QStringLiteral("images"))) {
        err << "cannot create " << out.filePath(QStringLiteral("images")) << '\n';
        return 1;
    }
    if (Icons::chineseFamily().isEmpty())
        err << "warning: no font with Chinese glyphs; the Chinese pills will show boxes\n";

    for (const Picture &pic : pictures()) {
        for (int scale : {1, 2}) {
            QImage image = pic.draw(scale);
            const QString name = fileName(pic.name, scale);
            if (image.size() != pic.size * scale) {
                err << name << ": drawn at the wrong size\n";
                return 1;
            }
            image =
                image.convertToFormat(pic.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
            if (!writePng(image, out.filePath(QStringLiteral("images/") + name), err))
                return 1;
        }
    }

    QString error;
    if (!writeIcoFile({Icons::appIcon(kIconSize)}, out.filePath(QStringLiteral("vantrel.ico")),
                      &error)) {
        err << "vantrel.ico: " << error << '\n';
        return 1;
    }
    QList<QImage> windowsIcon;
    for (int size : kWindowsIconSizes)
        windowsIcon << Icons::appIcon(size);
    if (!writeIcoFile(windowsIcon, out.filePath(QStringLiteral("vantrel-windows.ico")), &error)) {
        err << "vantrel-windows.ico: " << error << '\n';
        return 1;
    }

    // The installer's pictures: NSIS takes bitmaps without alpha.
    if (!out.mkpath(QStringLiteral("installer"))) {
        err << "cannot create " << out.filePath(QStringLiteral("installer")) << '\n';
        return 1;
    }
    // Each at 96 DPI and at 144 DPI (150 %), which the installer chooses between at run time.
    // MUI sizes them in dialog units, 109 x 193 and 100 x 35, and Windows turns those into
    // pixels by the dialog font's base units: Tahoma 8 has 6 x 13 at 96 DPI and 9 x 19 at 144,
    // so 1.5 times the 96-DPI size would be stretched back to these.
    const QList<QPair<QString, QImage>> installerPictures{
        {QStringLiteral("installer/welcome.bmp"), Banners::installerWelcome(QSize(164, 314))},
        {QStringLiteral("installer/welcome-144.bmp"), Banners::installerWelcome(QSize(245, 458))},
        {QStringLiteral("installer/header.bmp"), Banners::installerHeader(QSize(150, 57))},
        {QStringLiteral("installer/header-144.bmp"), Banners::installerHeader(QSize(225, 83))},
    };
    for (const auto &picture : installerPictures) {
        QImageWriter writer(out.filePath(picture.first), "bmp");
        if (!writer.write(picture.second.convertToFormat(QImage::Format_RGB888))) {
            err << picture.first << ": " << writer.errorString() << '\n';
            return 1;
        }
    }

    if (!out.mkpath(QStringLiteral("icons"))) {
        err << "cannot create " << out.filePath(QStringLiteral("icons")) << '\n';
        return 1;
    }
    for (int size : kThemeIconSizes) {
        const QString path = out.filePath(QStringLiteral("icons/vantrel-%1.png").arg(size));
        if (!writePng(Icons::appIcon(size), path, err))
            return 1;
    }
    return 0;
}
