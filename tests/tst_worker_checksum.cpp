// The upgrade checks the package against its published SHA-256 in the same
// reading that cuts it, so a package that changed after an earlier check is
// refused before any byte is sent; bytes a caller already checked are
// flashed as they were checked.

#include "UpgradeTestData.h"
#include "WorkerHarness.h"
#include "upgrade/PackageChecksum.h"

#include <QCryptographicHash>
#include <QtTest>
#include <memory>

using namespace upgradetest;
using At = UpgradeFailure::Step;
using Problem = PackageChecksum::Problem;

namespace {

constexpr int UpgradeTimeoutMs = 20000; // only proves "no hang"

const QByteArray X = pattern(600, 1);
const QByteArray Y = pattern(520, 2);
const QByteArray Z = pattern(90, 3);
const QByteArray Package = package(X, Y, Z);

UpgradeFailure refused(Problem problem)
{
    return UpgradeFailure{-1, At::Checksum, 0, int(problem)};
}

} // namespace

class tst_WorkerChecksum : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void upgrade_data();
    void upgrade();

private:
    std::unique_ptr<WorkerHarness> h;
};

void tst_WorkerChecksum::init()
{
    h.reset(new WorkerHarness);
    QVERIFY(h->start());
    QTRY_COMPARE_WITH_TIMEOUT(h->recorder.identities, 1, 10000);
    h->recorder.clear();
    h->sim->clearReceived();
}

void tst_WorkerChecksum::cleanup()
{
    h->stop();
    h.reset();
}

void tst_WorkerChecksum::upgrade_data()
{
    QTest::addColumn<QByteArray>("onDisk");  // the package as the upgrade finds it
    QTest::addColumn<QByteArray>("sidecar"); // null: none
    QTest::addColumn<QByteArray>("given");   // null: onUploader() without a hash
    QTest::addColumn<QByteArray>("handed");  // null: none; else setCheckedPackage() first
    QTest::addColumn<UpgradeFailure>("failed");
    QTest::addColumn<QString>("sentence");

    const QByteArray swapped = package(X, pattern(520, 9), Z);
    const QByteArray line = sha256Hex(Package) + "  firmware.bin\n";
    const QByteArray wrongLine = sha256Hex(swapped) + "  firmware.bin\n";
    const QString ok;
    QTest::newRow("sidecar matches")
        << Package << line << QByteArray() << QByteArray() << UpgradeFailure() << ok;
    QTest::newRow("sidecar mismatches")
        << Package << wrongLine << QByteArray() << QByteArray() << refused(Problem::Mismatch)
        << "before anything was sent: the package's SHA-256 is not the one it was published "
           "with";
    QTest::newRow("sidecar malformed")
        << Package << QByteArray("garbage\n") << QByteArray() << QByteArray()
        << refused(Problem::SidecarMalformed)
        << "before anything was sent: its checksum file cannot be used";
    // Checked with this hash, then replaced by another package of the same sizes.
    QTest::newRow("package swapped after the check")
        << swapped << QByteArray() << sha256Hex(Package) << QByteArray()
        << refused(Problem::Mismatch) << QString();
    QTest::newRow("swapped, sidecar too")
        << swapped << wrongLine << sha256Hex(Package) << QByteArray() << refused(Problem::Mismatch)
        << QString();
    QTest::newRow("given over a wrong sidecar")
        << Package << wrongLine << sha256Hex(Package).toUpper() << QByteArray() << UpgradeFailure()
        << ok;
    // Checked by the caller, then swapped with its checksum: what was checked is flashed.
    QTest::newRow("checked bytes handed, file swapped since")
        << swapped << wrongLine << QByteArray() << Package << UpgradeFailure() << ok;
}

void tst_WorkerChecksum::upgrade()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(QByteArray, sidecar);
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, handed);
    QFETCH(UpgradeFailure, failed);
    QFETCH(QString, sentence);

    const QString path = h->files.filePath("firmware.bin");
    QVERIFY(writeFile(path, onDisk));
    if (!sidecar.isNull())
        QVERIFY(writeFile(PackageChecksum::sidecarPath(path), sidecar));
    if (!handed.isNull())
        QMetaObject::invokeMethod(h->worker, "setCheckedPackage", Qt::QueuedConnection,
                                  Q_ARG(QString, path), Q_ARG(QByteArray, handed),
                                  Q_ARG(QString, QString()));
    if (given.isNull())
        h->upgrade(path);
    else
        QMetaObject::invokeMethod(h->worker, "upgradeExpecting", Qt::QueuedConnection,
                                  Q_ARG(QString, path), Q_ARG(QString, QString::fromLatin1(given)));
    QTRY_VERIFY_WITH_TIMEOUT(h->recorder.upgradeEnded(), UpgradeTimeoutMs);

    if (!failed.failed()) {
        QVERIFY2(h->recorder.events == QStringList{"uploadIsOk(true)"},
                 qPrintable(h->recorder.account()));
        QCOMPARE(h->sim->image(0), X);
        QCOMPARE(h->sim->image(1), Y);
        QCOMPARE(h->sim->image(2), Z);
        return;
    }
    QCOMPARE(h->recorder.events,
             QStringList({"upgradeFailed", "syncIsError(false)", "myFinished()"}));
    QCOMPARE(h->recorder.failure, failed);
    QVERIFY(failed.beforeSending());
    if (!sentence.isEmpty())
        QCOMPARE(failed.describe(), sentence);
    // Anything sent would have reached the simulator long before this.
    QTest::qWait(100);
    QCOMPARE(h->sim->received(), QByteArray());
    QCOMPARE(h->leftovers(), QStringList());
}

QTEST_GUILESS_MAIN(tst_WorkerChecksum)
#include "tst_worker_checksum.moc"
