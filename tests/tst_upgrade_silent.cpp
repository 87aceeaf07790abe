#include "SimTestData.h"
#include "UpgradeTestData.h"
#include "WorkerHarness.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace upgradetest;

// A bootloader that never answers, waited out at its full sync time-out of
// 10 s; on its own so it runs beside the other tests.
class tst_UpgradeSilent : public QObject
{
    Q_OBJECT
private slots:
    void silentBootloader();
};

void tst_UpgradeSilent::silentBootloader()
{
    WorkerHarness h;
    QVERIFY(h.start());
    QTRY_COMPARE_WITH_TIMEOUT(h.recorder.identities, 1, 10000);
    h.recorder.clear();
    h.sim->clearReceived();

    h.sim->setFault(simtest::fault(0, simtest::Step::Sync, simtest::FaultKind::Silent));

    const QString path = h.files.filePath("firmware.bin");
    QVERIFY(writeFile(path, package(pattern(700, 1), pattern(700, 2), pattern(700, 3))));
    QElapsedTimer clock;
    clock.start();
    h.upgrade(path);
    QTRY_VERIFY_WITH_TIMEOUT(h.recorder.upgradeEnded(), 30000);
    // No sooner than the sync's 10 s, loosely.
    QVERIFY2(clock.elapsed() >= 9500, qPrintable(QString::number(clock.elapsed())));

    QCOMPARE(h.recorder.events,
             QStringList({"upgradeFailed", "syncIsError(false)", "myFinished()"}));
    QCOMPARE(h.recorder.failure, (UpgradeFailure{0, UpgradeFailure::Step::Sync, 0, -138}));
    QCOMPARE(h.recorder.progress, QList<int>{});
    QCOMPARE(h.sim->received(), axisCommand(0) + bytes({0x21, 0x20}));
    // The images of all three axes go with the upgrade's own directory.
    QCOMPARE(h.leftovers(), QStringList());
    QVERIFY(h.worker->portOpen);
    h.stop();
}

QTEST_GUILESS_MAIN(tst_UpgradeSilent)
#include "tst_upgrade_silent.moc"
