/*
 * Feeds hand-made packages to FirmwarePackage and checks its verdict, the axis it blames, its
 * wording and the image files it writes. A package is three parts in the order x, y, z, each a
 * 4-byte header, whose last three bytes give the length with the high byte first, and then the
 * image. The data functions build the bytes, and the test bodies send the same bytes through the
 * in-memory and the on-disk routes, which must agree. Each test works in a temporary folder of its
 * own, so none depends on what another left behind.
 */
#include "FifoPackage.h"
#include "UpgradeTestData.h"
#include "upgrade/FirmwarePackage.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Check = FirmwarePackage::Check;
// QFETCH and addColumn carry values in a QVariant, which needs the enum declared as a metatype.
// The macro specialises a Qt template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(FirmwarePackage::Check)

using namespace upgradetest;

namespace {

// A valid package with images of the given sizes.
QByteArray package(int x, int y, int z)
{
    // The qualification is needed: inside this namespace the plain name finds only the function
    // being defined, which takes three ints. A different second argument for each axis makes
    // images that land in the wrong file show up.
    return upgradetest::package(pattern(x, 1), pattern(y, 2), pattern(z, 3));
}

} // namespace

// QtTest runs the private slots in the order declared and pairs each test with the slot of the
// same name ending in _data, so the two names must change together.
class tst_FirmwarePackage : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void unreadableFiles();
    void notRegularFiles_data();
    void notRegularFiles();
    void split_data();
    void split();
    void splitOverLongerImages();
    void splitFailures();
};

// The axis column is 0, 1 or 2 for x, y or z, and -1 when no part is to blame.
void tst_FirmwarePackage::check_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Check>("result");
    QTest::addColumn<int>("axis");
    QTest::addColumn<QString>("sentence");

    const QString ok = "the package holds three complete images";
    QTest::newRow("valid") << package(1000, 2048, 6) << Check::Ok << -1 << ok;
    QTest::newRow("bytes after z")
        << package(3, 5, 7) + QByteArray(100, '\x99') << Check::Ok << -1 << ok;
    // With byte 0 counted, the first header, FF 00 00 02, would declare over four billion bytes
    // instead of 2.
    QTest::newRow("header byte 0 ignored")
        << header(2, '\xFF') + "ab" + header(1, '\x7A') + "c" + header(1, '\x01') + "d" << Check::Ok
        << -1 << ok;
    QTest::newRow("empty file") << QByteArray() << Check::TruncatedHeader << 0
                                << "the file ends before the header of the x part";
    // The explicit size matters: without it the QByteArray would stop at the first zero byte and
    // this row would repeat the empty file.
    QTest::newRow("x header cut") << QByteArray("\x00\x00", 2) << Check::TruncatedHeader << 0
                                  << "the file ends inside the header of the x part, after 2 of "
                                     "its 4 bytes";
    // The count in the sentence is taken within the header that is cut: 3 bytes, although the file
    // holds 7 + 3 = 10.
    QTest::newRow("y header cut") << part("abc") + QByteArray("\x00\x00\x01", 3)
                                  << Check::TruncatedHeader << 1
                                  << "the file ends inside the header of the y part, after 3 of "
                                     "its 4 bytes";
    QTest::newRow("z header missing") << part("abc") + part("de") << Check::TruncatedHeader << 2
                                      << "the file ends before the header of the z part";
    QTest::newRow("x image cut") << header(4096) + pattern(100, 1) << Check::TruncatedImage << 0
                                 << "the x image is declared as 4096 bytes but the file ends "
                                    "after 100";
    QTest::newRow("y image cut") << part("abc") + header(4096) + pattern(100, 2)
                                 << Check::TruncatedImage << 1
                                 << "the y image is declared as 4096 bytes but the file ends "
                                    "after 100";
    // One byte short at a length that needs the third length byte: 65536 is 01 00 00.
    QTest::newRow("z image cut one short")
        << part("abc") + part("de") + header(65536) + pattern(65535, 3) << Check::TruncatedImage
        << 2
        << "the z image is declared as 65536 bytes but the "
           "file ends after 65535";
    QTest::newRow("largest length, nothing there")
        << header(0xFFFFFF, '\xFF') << Check::TruncatedImage << 0
        << "the x image is declared as 16777215 bytes but the file ends after 0";
    // Read as 7A 000003 with 11 22 33, then 00 000000, then 00 000002 with 44 55, and a spare 99.
    // The complete z part does not make up for the empty y.
    QTest::newRow("empty y part") << QByteArray::fromHex("7A000003112233000000000000000244"
                                                         "5599")
                                  << Check::EmptyImage << 1 << "the y part declares an empty image";
    // With several parts at fault the first one is reported.
    QTest::newRow("all parts empty") << header(0) + header(0) + header(0) << Check::EmptyImage << 0
                                     << "the x part declares an empty image";
}

void tst_FirmwarePackage::check()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Check, result);
    QFETCH(int, axis);
    QFETCH(QString, sentence);

    const FirmwarePackage::Report inMemory = FirmwarePackage::inspectBytes(bytes);
    QCOMPARE(inMemory.result, result);
    QCOMPARE(inMemory.axis, axis);
    QCOMPARE(FirmwarePackage::describe(inMemory), sentence);

    // The same verdict from the file on disk.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("package.bin");
    QVERIFY(writeFile(path, bytes));
    const FirmwarePackage::Report report = FirmwarePackage::inspect(path);
    QCOMPARE(report.result, result);
    QCOMPARE(report.axis, axis);
    QCOMPARE(FirmwarePackage::describe(report), sentence);

    // The split reads the file once and gives the check's verdict on it.
    const QString out = dir.filePath("images");
    QVERIFY(QDir().mkdir(out));
    // From here on the local object hides the helper function of the same name.
    FirmwarePackage package;
    const FirmwarePackage::Report split = package.splitIntoImages(path, out);
    QCOMPARE(split.result, result);
    QCOMPARE(split.axis, axis);
    QCOMPARE(FirmwarePackage::describe(split), sentence);
    // An empty or cut image is not ok either, even though the split still writes files for it.
    QCOMPARE(split.ok(), result == Check::Ok);
}

void tst_FirmwarePackage::unreadableFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // One path that does not exist and one that exists but is a folder.
    for (const QString &path : {dir.filePath("missing.bin"), dir.path()}) {
        const FirmwarePackage::Report report = FirmwarePackage::inspect(path);
        QCOMPARE(report.result, Check::Unreadable);
        QCOMPARE(report.axis, -1);
        const QString sentence = FirmwarePackage::describe(report);
        QVERIFY2(sentence.startsWith("the file cannot be read: "), qPrintable(sentence));
        // Something must follow the colon, but its wording is left open.
        QVERIFY(sentence.size() > QString("the file cannot be read: ").size());
    }
    // Given only the verdict and the axis, there is no cause to add, so the sentence ends without
    // the colon.
    QCOMPARE(FirmwarePackage::describe(Check::Unreadable, -1), QString("the file cannot be read"));
}

void tst_FirmwarePackage::notRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
#if defined(Q_OS_UNIX)
    QTest::newRow("named pipe") << "pipe";
    QTest::newRow("character device") << "/dev/null";
#else
    // A skip in the data function skips the test itself, so its body, empty on these systems, does
    // not count as a pass.
    QSKIP("named pipes and device nodes as files are POSIX");
#endif
}

// Opening a pipe would wait for a writer (the window would freeze, the CLI
// wait for ever); a device may never end. Both are refused unopened.
void tst_FirmwarePackage::notRegularFiles()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared after the folder, so it is destroyed first, while the pipe's path still exists. It
    // stays null in the device row.
    std::unique_ptr<FifoPackage> pipe;
    QString path = kind;
    if (kind == "pipe") {
        path = dir.filePath("firmware.bin");
        pipe.reset(new FifoPackage(path));
        QVERIFY(pipe->isValid());
    }
    const QString sentence = "the file cannot be read: it is not a regular file";

    const FirmwarePackage::Report report = FirmwarePackage::inspect(path);
    QCOMPARE(report.result, Check::Unreadable);
    QCOMPARE(report.axis, -1);
    QCOMPARE(FirmwarePackage::describe(report), sentence);

    FirmwarePackage package;
    const FirmwarePackage::Report split = package.splitIntoImages(path, dir.path());
    QCOMPARE(split.result, Check::Unreadable);
    QCOMPARE(FirmwarePackage::describe(split), sentence);
    // QDir::Files without QDir::System leaves pipes out, so the test's own pipe in this folder
    // does not count as an image.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    if (pipe)
        QVERIFY2(!pipe->readerWasBlocked(), "the pipe was opened");
#endif
}

// The x, y and z columns hold the whole expected files, header included; lengths holds the debug
// lines the split prints, one for each header it could read in full.
void tst_FirmwarePackage::split_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("x");
    QTest::addColumn<QByteArray>("y");
    QTest::addColumn<QByteArray>("z");
    QTest::addColumn<Check>("result");
    QTest::addColumn<QStringList>("lengths");

    // The whole content of an image file whose image is empty or was never reached.
    const QByteArray none = QByteArray::fromHex("FFFFFFFF");
    // The image file's header starts with 00 although the package had 7A there: it is written
    // anew, not copied.
    QTest::newRow("empty y part, first and last byte ignored")
        << QByteArray::fromHex("7A000003112233000000000000000244"
                               "5599")
        << QByteArray::fromHex("00000003112233") << none << QByteArray::fromHex("000000024455")
        << Check::EmptyImage << QStringList{"3", "0", "2"};

    const QByteArray big = pattern(65536, 5);
    QTest::newRow("65536 bytes declared by 00 01 00 00")
        << header(65536) + big + part("y") + part("zz") << imageFile(big) << imageFile("y")
        << imageFile("zz") << Check::Ok << QStringList{"65536", "1", "2"};

    // The file's header gives the 3 bytes that were there, while the printed length is the 10
    // declared.
    QTest::newRow("ends inside the z image")
        << part("abc") + part("de") + header(10) + "fgh" << imageFile("abc") << imageFile("de")
        << QByteArray::fromHex("00000003") + "fgh" << Check::TruncatedImage
        << QStringList{"3", "2", "10"};

    // The 4 + 3 bytes of the next part are taken as x image data, so the x file declares 7 and no
    // second length is printed.
    QTest::newRow("largest length swallows the rest")
        << header(0xFFFFFF, '\xFF') + part("abc") << imageFile(header(3) + "abc") << none << none
        << Check::TruncatedImage << QStringList{"16777215"};

    // The y header would need bytes that were never read: y and z stay empty.
    QTest::newRow("y header cut") << part("abc") + QByteArray("\x00\x00", 2) << imageFile("abc")
                                  << none << none << Check::TruncatedHeader << QStringList{"3"};

    QTest::newRow("nothing at all")
        << QByteArray() << none << none << none << Check::TruncatedHeader << QStringList{};
}

void tst_FirmwarePackage::split()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, x);
    QFETCH(QByteArray, y);
    QFETCH(QByteArray, z);
    QFETCH(Check, result);
    QFETCH(QStringList, lengths);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("package.bin");
    QVERIFY(writeFile(path, bytes));
    const QString out = dir.filePath("images");
    QVERIFY(QDir().mkdir(out));

    FirmwarePackage package;
    // Has to exist before the split runs, since the lines compared below are printed during it.
    DebugCapture capture;
    QCOMPARE(package.splitIntoImages(path, out).result, result);
    QCOMPARE(capture.lines(), lengths);
    QCOMPARE(readFile(out + "/m_x.bin"), x);
    QCOMPARE(readFile(out + "/m_y.bin"), y);
    QCOMPARE(readFile(out + "/m_z.bin"), z);
    // Three files whatever the verdict, so a cut package also replaces the images of all three
    // axes. The package lies one folder up and is not counted.
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);

    // The in-memory cut gives the same images.
    const auto images = FirmwarePackage::images(bytes);
    // The images in memory come without a header; imageFile adds it before the comparison.
    QCOMPARE(imageFile(images[0]), x);
    QCOMPARE(imageFile(images[1]), y);
    QCOMPARE(imageFile(images[2]), z);
}

// Splits twice into one folder: the second run must replace the files, not write over their
// beginning.
void tst_FirmwarePackage::splitOverLongerImages()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString longer = dir.filePath("long.bin");
    const QString shorter = dir.filePath("short.bin");
    QVERIFY(writeFile(longer, package(5000, 10, 10)));
    QVERIFY(writeFile(shorter, package(700, 3, 1)));

    FirmwarePackage package;
    QVERIFY(package.splitIntoImages(longer, dir.path()).ok());
    // 5000 image bytes and the 4-byte header.
    QCOMPARE(QFileInfo(dir.filePath("m_x.bin")).size(), 5004);
    QVERIFY(package.splitIntoImages(shorter, dir.path()).ok());
    // Comparing the whole file catches a leftover tail: it must now be 704 bytes long, not 5004.
    QCOMPARE(readFile(dir.filePath("m_x.bin")), imageFile(pattern(700, 1)));
    QCOMPARE(readFile(dir.filePath("m_y.bin")), imageFile(pattern(3, 2)));
    QCOMPARE(readFile(dir.filePath("m_z.bin")), imageFile(pattern(1, 3)));
}

void tst_FirmwarePackage::splitFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FirmwarePackage package;

    // An unreadable package writes nothing.
    QCOMPARE(package.splitIntoImages(dir.filePath("missing.bin"), dir.path()).result,
             Check::Unreadable);
    QCOMPARE(package.splitIntoImages(dir.path(), dir.path()).result, Check::Unreadable);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // A good package and a directory that cannot take the images.
    const QString path = dir.filePath("package.bin");
    // The leading :: reaches the helper function, which the local object hides.
    QVERIFY(writeFile(path, ::package(3, 3, 3)));
    const FirmwarePackage::Report report =
        package.splitIntoImages(path, dir.filePath("no/such/dir"));
    // The package itself is good, so this verdict is about the output. The folder is not created
    // on demand, and x, the first file, is the one named.
    QCOMPARE(report.result, Check::ImagesNotWritten);
    QCOMPARE(report.axis, 0);
    QVERIFY(!report.ok());
    const QString sentence = FirmwarePackage::describe(report);
    QVERIFY2(sentence.startsWith("the x image file cannot be written: "), qPrintable(sentence));
}

QTEST_GUILESS_MAIN(tst_FirmwarePackage)
#include "tst_firmwarepackage.moc"
