// The compiled-in image bundle: every picture the window asks for is there at the size its
// widget is laid out for, with a twin at twice the size for high-density screens, and the paths
// the window asks for but must not find are absent.

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QtEndian>
#include <QtTest>

namespace {

// How far the picture and its twin scaled down to it differ, as a share of how far the picture
// differs from a flat ground of its corner colour: 0 for the same drawing.
double twinDifference(const QImage &picture, const QImage &twin)
{
    const QImage a = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = twin.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb ground = a.pixel(0, 0);
    const auto distance = [](QRgb p, QRgb q) {
        return qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) +
               qAbs(qAlpha(p) - qAlpha(q));
    };
    double apart = 0;
    double content = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            apart += distance(a.pixel(x, y), b.pixel(x, y));
            content += distance(a.pixel(x, y), ground);
        }
    }
    return content > 0 ? apart / content : apart;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void image_data();
    void image();
    void twin_data() { image_data(); }
    void twin();
    void applicationIcon();
    void absentPaths_data();
    void absentPaths();
};

void TestResources::image_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // Pictures that sit on the white window are see-through around their drawing; the
    // banners, hover grounds and the combo arrow bring their own ground.
    QTest::addColumn<bool>("transparent");

    const struct
    {
        const char *name;
        QSize size;
        bool transparent;
    } table[] = {
        {"Artboard 2 Copy.png", {920, 260}, false}, {"Artboard 2.png", {920, 260}, false},
        {"Artboard.png", {37, 30}, true},           {"Artboard 3.png", {100, 30}, true},
        {"Artboard 3 Copy.png", {100, 30}, true},   {"Artboard 3 Copy 2.png", {162, 30}, true},
        {"Artboard 3 Copy 3.png", {132, 30}, true}, {"Artboard Copy 6.png", {40, 40}, true},
        {"Artboard Copy 8.png", {40, 40}, true},    {"Artboard Copy 5.png", {40, 40}, true},
        {"Artboard Copy 7.png", {40, 40}, true},    {"Artboard Copy 14.png", {26, 26}, true},
        {"Artboard Copy.png", {26, 26}, true},      {"Artboard Copy 3.png", {50, 50}, true},
        {"Artboard Copy 10.png", {50, 50}, false},  {"Artboard Copy 4.png", {50, 50}, true},
        {"Artboard Copy 11.png", {50, 50}, false},  {"Artboard Copy 9.png", {6, 10}, true},
        {"Artboard Copy 2.png", {26, 26}, false},   {"min_click.png", {35, 35}, false},
        {"close_clicked.png", {35, 35}, false},
    };
    for (const auto &row : table) {
        const QString path = QStringLiteral(":/led/images/") + QString::fromUtf8(row.name);
        QTest::newRow(row.name) << path << row.size << row.transparent;
    }
}

void TestResources::image()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, transparent);

    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
    QCOMPARE(image.hasAlphaChannel(), transparent);

    if (transparent) {
        // Somewhere the window must show through.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        bool clear = false;
        for (int y = 0; y < argb.height() && !clear; ++y) {
            for (int x = 0; x < argb.width() && !clear; ++x)
                clear = qAlpha(argb.pixel(x, y)) == 0;
        }
        QVERIFY2(clear, qPrintable(path));
    }
}

void TestResources::twin()
{
    // What Qt draws on a screen at 150 % or 200 %: the same drawing at twice the size.
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, transparent);

    const QString twinPath =
        QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    const QImage twin(twinPath);
    QVERIFY2(!twin.isNull(), qPrintable(twinPath));
    QCOMPARE(twin.size(), size * 2);
    QCOMPARE(twin.devicePixelRatioF(), 2.0);
    QCOMPARE(twin.hasAlphaChannel(), transparent);
    // Text and edges are drawn afresh at the larger size, so a little differs; a different
    // picture (another colour, a cross for a minus, the other pill) differs by 5 % and more.
    const double difference = twinDifference(QImage(path), twin);
    QVERIFY2(difference < 0.035, qPrintable(QString::number(difference)));
}

void TestResources::applicationIcon()
{
    QFile file(QStringLiteral(":/vantrel.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();

    // Header and the one directory entry, as Windows reads them for the executable's icon.
    QVERIFY(data.size() >= 22);
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(data.constData() + at); };
    QCOMPARE(u16(0), quint16(0));
    QCOMPARE(u16(2), quint16(1)); // icon, not cursor
    QCOMPARE(u16(4), quint16(1)); // one image
    QCOMPARE(quint8(data.at(6)), quint8(64));
    QCOMPARE(quint8(data.at(7)), quint8(64));
    QCOMPARE(u16(12), quint16(32)); // bits per pixel

    const QImage image(QStringLiteral(":/vantrel.ico"));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(64, 64));
    QVERIFY(image.hasAlphaChannel());
}

void TestResources::absentPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("window icon") << QStringLiteral(":/images/title.ico");
    QTest::newRow("Chinese catalogue") << QStringLiteral(":/zh_CN.qm");
    QTest::newRow("English catalogue") << QStringLiteral(":/en.qm");
}

void TestResources::absentPaths()
{
    QFETCH(QString, path);
    QVERIFY(!QFile::exists(path));
    const QIcon icon(path);
    // QIcon keeps the name of a missing file, so it is not isNull(); it simply has no image.
    QVERIFY(icon.availableSizes().isEmpty());
    QVERIFY(icon.pixmap(QSize(32, 32)).isNull());
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
