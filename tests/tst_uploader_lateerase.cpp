#include "BootloaderLink.h"
#include "UpgradeTestData.h"
#include "port/SerialLink.h"
#include "sim/SimulatedGimbal.h"
#include "upgrade/Orlenk_Uploader.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace upgradetest;

namespace {
// An erase answered past half of its 30 s window: still in time.
constexpr int EraseAnswerMs = 16000;
} // namespace

// The erase's acknowledgement window, pinned by one late answer. Slow, so
// it runs on its own beside the other tests.
class tst_UploaderLateErase : public QObject
{
    Q_OBJECT
private slots:
    void eraseAnsweredLateIsInTime();
};

void tst_UploaderLateErase::eraseAnsweredLateIsInTime()
{
    UploaderBench bench;
    QVERIFY(bench.startBench());
    const QByteArray image = pattern(700, 1);
    const QString path = bench.writeImage(image);
    QVERIFY(!path.isEmpty());
    SimulatedGimbal &sim = *bench.sim;
    SimulatedGimbal::Fault late;
    late.axis = 0;
    late.step = SimulatedGimbal::Step::Erase;
    late.kind = SimulatedGimbal::FaultKind::LateAck;
    late.delayMs = EraseAnswerMs;
    sim.setFault(late);
    SerialLink &link = *bench.link;
    QVERIFY(enterBootloader(link, sim, 0));

    Orlenk_Uploader uploader(&link);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(uploader.uploadImage(path, 0), 0);
    QVERIFY2(clock.elapsed() >= EraseAnswerMs, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(sim.restartCount(0), 1);
    QCOMPARE(sim.image(0), image);
    QCOMPARE(sim.received(), uploadRequests(image));
}

QTEST_GUILESS_MAIN(tst_UploaderLateErase)
#include "tst_uploader_lateerase.moc"
