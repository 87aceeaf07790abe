// The one check a package passes before any of it is flashed: the file read
// once, its sizes, then its published SHA-256 over those same bytes, which
// are what it hands on.

#include "FifoPackage.h"
#include "UpgradeTestData.h"
#include "upgrade/PackageCheck.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace upgradetest;
using Outcome = PackageCheck::Outcome;
Q_DECLARE_METATYPE(PackageCheck::Outcome)

namespace {

const QByteArray Small = package(pattern(700, 1), pattern(300, 2), pattern(500, 3));
// Larger than any read chunk: a hash of the head only would miss its tail.
const QByteArray Large = package(pattern(40000, 4), pattern(30000, 5), pattern(9000, 6));

QByteArray lastByteChanged(QByteArray bytes)
{
    bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x01);
    return bytes;
}

} // namespace

class tst_PackageCheck : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
};

void tst_PackageCheck::check_data()
{
    QTest::addColumn<QByteArray>("published"); // the bytes FILE.sha256 was made of; null: none
    QTest::addColumn<QByteArray>("onDisk");    // "<dir>", "<pipe>": no file
    QTest::addColumn<QString>("given");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("why"); // {pkg}: the package's path

    const QString mismatch = QStringLiteral("its SHA-256 is %1, but {pkg}.sha256 gives %2");
    QTest::newRow("no checksum") << QByteArray() << Small << QString() << Outcome::Ok << QString();
    QTest::newRow("published and whole") << Large << Large << QString() << Outcome::Ok << QString();
    QTest::newRow("given and whole")
        << QByteArray() << Large << QString(sha256Hex(Large)) << Outcome::Ok << QString();
    QTest::newRow("last byte of a large package changed after its .sha256")
        << Large << lastByteChanged(Large) << QString() << Outcome::Checksum
        << mismatch.arg(QString(sha256Hex(lastByteChanged(Large))), QString(sha256Hex(Large)));
    QTest::newRow("given, last byte changed")
        << QByteArray() << lastByteChanged(Large) << QString(sha256Hex(Large)) << Outcome::Checksum
        << QStringLiteral("its SHA-256 is %1, but the SHA-256 given is %2")
               .arg(QString(sha256Hex(lastByteChanged(Large))), QString(sha256Hex(Large)));
    // The sizes speak first, as the message about them is the more useful.
    QTest::newRow("truncated, with a checksum that matches nothing")
        << Small << Small.left(Small.size() - 9) << QString() << Outcome::Package
        << "the z image is declared as 500 bytes but the file ends after 491";
    QTest::newRow("a folder") << QByteArray() << QByteArray("<dir>") << QString()
                              << Outcome::Package << "the file cannot be read: it is a directory";
#if defined(Q_OS_UNIX)
    QTest::newRow("a pipe") << QByteArray() << QByteArray("<pipe>") << QString() << Outcome::Package
                            << "the file cannot be read: it is not a regular file";
#endif
}

void tst_PackageCheck::check()
{
    QFETCH(QByteArray, published);
    QFETCH(QByteArray, onDisk);
    QFETCH(QString, given);
    QFETCH(Outcome, outcome);
    QFETCH(QString, why);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("fw.bin");
#if defined(Q_OS_UNIX)
    std::unique_ptr<FifoPackage> pipe;
    if (onDisk == "<pipe>") {
        pipe.reset(new FifoPackage(path));
        QVERIFY(pipe->isValid());
    }
#endif
    if (onDisk == "<dir>")
        QVERIFY(QDir().mkdir(path));
    else if (!onDisk.startsWith('<'))
        QVERIFY(writeFile(path, onDisk));
    if (!published.isNull())
        QVERIFY(writeFile(path + ".sha256", sha256Hex(published) + "  fw.bin\n"));

    PackageCheck check(path);
    check.setGivenSha256(given);
    QCOMPARE(check.run(), outcome == Outcome::Ok);
    QCOMPARE(check.outcome(), outcome);
    QCOMPARE(check.describe(), why.replace("{pkg}", path));
    if (outcome == Outcome::Ok) {
        QCOMPARE(check.bytes(), onDisk);
        QCOMPARE(check.checksum().actual.toHex(), sha256Hex(onDisk));
    }
#if defined(Q_OS_UNIX)
    if (pipe)
        QVERIFY2(!pipe->readerWasBlocked(), "the pipe was opened");
#endif
}

QTEST_GUILESS_MAIN(tst_PackageCheck)
#include "tst_packagecheck.moc"
