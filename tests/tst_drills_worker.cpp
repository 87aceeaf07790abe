// Failure drills with the real Worker on its thread and the simulated gimbal:
// the link vanishes, or the gimbal floods the port with random bytes, during
// the scan, the identity query, a calibration and each step of an upgrade.
// Each drill ends with what the window is told, within the time-outs, with no
// image file left behind, and a new Connect afterwards works.

#include "GimbalLink.h"
#include "SimTestData.h"
#include "UpgradeTestData.h"
#include "WorkerHarness.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "sim/SimulatedGimbal.h"
#include "upgrade/Orlenk_Uploader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>

using namespace upgradetest;
using simtest::command;
using simtest::fault;
using Fault = SimulatedGimbal::Fault;
using FaultKind = SimulatedGimbal::FaultKind;
using Step = SimulatedGimbal::Step;
using At = UpgradeFailure::Step;

Q_DECLARE_METATYPE(SimulatedGimbal::Step)

namespace {

// Time-outs of the link, as the Worker and the uploader must keep them.
constexpr int IdentityReplyMs = 2000;    // per identity request
constexpr int CalibrationReplyMs = 1000; // for the calibration's answer
constexpr int SyncAckMs = 10000;         // per acknowledgement byte of a sync
constexpr int EraseAckMs = 30000;        // per acknowledgement byte of an erase
constexpr int BlockAckMs = 1000;         // per acknowledgement byte of a block
constexpr int DrainLimitMs = 10000;      // the drain before a sync gives up
constexpr int CalibrationRunMs = 4900;   // the progress run after an answer
// Slack on top of a time-out for the threads and the event loops.
constexpr int SlackMs = 5000;

// A flood long enough to cover a whole step, short enough to keep drills quick.
constexpr int FloodMs = 600;
// A flood while the Worker waits for nothing: every byte of it is unasked for.
constexpr int IdleFloodMs = 1000;
// What a flood may add to the process before it counts as unbounded buffering.
constexpr qint64 IdleFloodMemoryLimit = 64 * 1024 * 1024;

const QByteArray X = pattern(1500, 1); // three blocks
const QByteArray Y = pattern(2100, 2); // five blocks
const QByteArray Z = pattern(700, 3);  // two blocks

// A flood makes the Worker write one debug line per byte it reads; those are
// dropped here, warnings still reach the test log.
QtMessageHandler testLog = nullptr;
void dropDebugLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && testLog)
        testLog(type, context, message);
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

} // namespace

class tst_DrillsWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void vanishDuringScan();
    void vanishDuringIdentityQuery();
    void vanishDuringCalibration();
    void vanishDuringUpgrade_data();
    void vanishDuringUpgrade();

    void floodDuringScan_data();
    void floodDuringScan();
    void floodDuringCalibration();
    void floodDuringUpgrade_data();
    void floodDuringUpgrade();
    void floodWhileIdleStaysBounded();
    void bytesFromBeforeTheOpen();

private:
    // A fresh simulator behind the link name the Worker is given.
    bool plugIn();
    // The cable pulled: the name goes first, so that a reopen cannot reach a
    // pseudo-terminal that another program got in the meantime.
    void unplug();
    // Connect as the window does it: the old Worker let go, a new one started.
    void connectWorker();
    bool waitIdle(int timeoutMs);
    void dropWorker();
    // The next Connect opens the port and reads the identity.
    void nextConnectWorks();
    QString writePackage();

    QTemporaryDir files;   // packages and the link name, outside the watched place
    QTemporaryDir sandbox; // the Worker's temporary location
    QString linkName;
    std::unique_ptr<SimulatedGimbal> sim;
    workertest::WorkerRun recorder{false};
    QPointer<Worker> &worker = recorder.worker;
    std::function<void()> onScan; // runs when the Worker lists the ports
};

void tst_DrillsWorker::initTestCase()
{
    testLog = qInstallMessageHandler(dropDebugLines);
    QVERIFY(files.isValid() && sandbox.isValid());
    qputenv("TMPDIR", QFile::encodeName(sandbox.path()));
    QCOMPARE(QDir::tempPath(), sandbox.path());
    linkName = gimballink::linkNameIn(files);
    PortList::setProvider([this] {
        if (onScan)
            onScan();
        return QList<PortEntry>{{linkName, "USB Serial"}};
    });
}

void tst_DrillsWorker::init()
{
    onScan = nullptr;
    QVERIFY(plugIn());
}

void tst_DrillsWorker::cleanup()
{
    dropWorker();
    onScan = nullptr;
    sim.reset();
    QFile::remove(linkName);
    QCOMPARE(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

bool tst_DrillsWorker::plugIn()
{
    if (!sim)
        sim.reset(new SimulatedGimbal);
    return gimballink::plugIn(*sim, linkName);
}

void tst_DrillsWorker::unplug()
{
    gimballink::unplug(*sim, linkName);
}

void tst_DrillsWorker::dropWorker()
{
    // A Worker in the middle of a request ends it first.
    QVERIFY(recorder.letGo(EraseAckMs + SlackMs));
}

void tst_DrillsWorker::connectWorker()
{
    dropWorker();
    recorder.clear();
    recorder.start();
}

bool tst_DrillsWorker::waitIdle(int timeoutMs)
{
    return recorder.waitIdle(timeoutMs);
}

void tst_DrillsWorker::nextConnectWorks()
{
    sim->setFault(Fault());
    sim->setIdentityReply(0x41,
                          {{SimulatedGimbal::frame(0xBE, SimulatedGimbal::defaultHardware), 0}});
    sim->setIdentityReply(0x42,
                          {{SimulatedGimbal::frame(0xBF, SimulatedGimbal::defaultFirmware), 0}});
    sim->setIdentityReply(
        0x40, {{SimulatedGimbal::frame(0xBD, SimulatedGimbal::defaultSerialNumber + '\0'), 0}});
    onScan = nullptr;
    connectWorker();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.identities > 0, 3 * IdentityReplyMs + SlackMs);
    QCOMPARE(recorder.events.first(), QStringLiteral("ledStas(true)"));
    QCOMPARE(recorder.serial, QString::fromLatin1(SimulatedGimbal::defaultSerialNumber));
    QVERIFY(worker->portOpen);
}

QString tst_DrillsWorker::writePackage()
{
    const QString path = files.filePath(QStringLiteral("firmware.bin"));
    return writeFile(path, package(X, Y, Z)) ? path : QString();
}

void tst_DrillsWorker::vanishDuringScan()
{
    // Listed, then gone before it could be opened.
    onScan = [this] { unplug(); };
    connectWorker();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events,
                              (QStringList{"ledStas(false)", "gimbalIsWorkMode()"}),
                              IdentityReplyMs + SlackMs);
    QVERIFY(waitIdle(SlackMs));
    QVERIFY(!worker->portOpen);

    QVERIFY(plugIn());
    nextConnectWorks();
}

void tst_DrillsWorker::vanishDuringIdentityQuery()
{
    sim->setIdentitySilent();
    connectWorker();
    QTRY_COMPARE_WITH_TIMEOUT(sim->received(), command(0x41), SlackMs);
    unplug();
    // Ends at once with the failure instead of running out its time-outs.
    QTRY_COMPARE_WITH_TIMEOUT(
        recorder.events, (QStringList{"ledStas(true)", "ledStas(false)", "gimbalIsWorkMode()"}),
        IdentityReplyMs + SlackMs);
    QVERIFY(waitIdle(SlackMs));

    QVERIFY(plugIn());
    nextConnectWorks();
}

void tst_DrillsWorker::vanishDuringCalibration()
{
    nextConnectWorks();
    QVERIFY(waitIdle(SlackMs));
    sim->setCalibrationReply(QByteArray()); // the answer never comes
    sim->clearReceived();
    recorder.clear();
    QMetaObject::invokeMethod(worker, "calibrateIMU", Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(sim->received(), command(0x22), SlackMs);
    unplug();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("gimbalIsWorkMode()"),
                             CalibrationReplyMs + SlackMs);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("ledStas(false)"), SlackMs);
    QVERIFY(waitIdle(SlackMs));
    QCOMPARE(recorder.events.size(), 2);
    QCOMPARE(recorder.progress, QList<int>());

    QVERIFY(plugIn());
    sim->setCalibrationReply(QByteArray("\x22\x01", 2));
    nextConnectWorks();
}

void tst_DrillsWorker::vanishDuringUpgrade_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("block");
    QTest::addColumn<UpgradeFailure>("failed");
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<QList<int>>("progress"); // one value per acknowledged block

    const QList<int> wholeX{20, 39, 57};
    const QList<int> wholeY{61, 66, 71, 76, 77};
    QTest::newRow("x sync") << 0 << Step::Sync << 0 << UpgradeFailure{0, At::Sync, 0, -138}
                            << 2 * SyncAckMs << QList<int>();
    QTest::newRow("x erase") << 0 << Step::Erase << 0 << UpgradeFailure{0, At::Erase, 0, -138}
                             << 2 * EraseAckMs << QList<int>();
    QTest::newRow("x first block") << 0 << Step::Block << 0 << UpgradeFailure{0, At::Block, 1, -138}
                                   << 2 * BlockAckMs << QList<int>();
    QTest::newRow("y fourth block")
        << 1 << Step::Block << 3 << UpgradeFailure{1, At::Block, 4, -138} << 2 * BlockAckMs
        << wholeX + wholeY.mid(0, 3);
    QTest::newRow("z last block") << 2 << Step::Block << 1 << UpgradeFailure{2, At::Block, 2, -138}
                                  << 2 * BlockAckMs << wholeX + wholeY + QList<int>{93};
    // Gone with the restart of x: the y command finds no port to write to,
    // and the uploader's own attempt to open it fails too.
    QTest::newRow("between x and y")
        << 0 << Step::Restart << 0 << UpgradeFailure{1, At::Port, 0, -1} << 2 * SyncAckMs << wholeX;
}

void tst_DrillsWorker::vanishDuringUpgrade()
{
    QFETCH(int, axis);
    QFETCH(Step, step);
    QFETCH(int, block);
    QFETCH(UpgradeFailure, failed);
    QFETCH(int, boundMs);
    QFETCH(QList<int>, progress);

    nextConnectWorks();
    QVERIFY(waitIdle(SlackMs));
    const QString path = writePackage();
    QVERIFY(!path.isEmpty());
    sim->setFault(fault(axis, step, FaultKind::DropLink, block));
    recorder.clear();
    QMetaObject::invokeMethod(worker, "onUploader", Qt::QueuedConnection, Q_ARG(QString, path));

    QTRY_VERIFY_WITH_TIMEOUT(recorder.upgradeEnded(), boundMs + SlackMs);
    // The window learns of the lost link as well, and the Worker serves on.
    QTRY_COMPARE_WITH_TIMEOUT(
        recorder.events,
        QStringList({"upgradeFailed", "syncIsError(false)", "myFinished()", "ledStas(false)"}),
        SlackMs);
    QCOMPARE(recorder.failure, failed);
    QVERIFY(waitIdle(SlackMs));
    QVERIFY(!worker->portOpen);
    QCOMPARE(recorder.progress, progress);
    QCOMPARE(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());

    QVERIFY(plugIn());
    nextConnectWorks();
}

void tst_DrillsWorker::floodDuringScan_data()
{
    QTest::addColumn<bool>("beforeOpen");
    QTest::newRow("while the ports are listed") << true;
    QTest::newRow("during the identity query") << false;
}

void tst_DrillsWorker::floodDuringScan()
{
    QFETCH(bool, beforeOpen);

    if (beforeOpen) {
        onScan = [this] { sim->flood(FloodMs); };
    } else {
        // The first answer is slow, so the noise comes while the query waits.
        sim->setIdentityReply(
            0x41, {{SimulatedGimbal::frame(0xBE, SimulatedGimbal::defaultHardware), FloodMs}});
    }
    connectWorker();
    if (!beforeOpen) {
        QTRY_COMPARE_WITH_TIMEOUT(sim->received(), command(0x41), SlackMs);
        sim->flood(FloodMs);
    }
    // Reading noise cannot hold the query for ever, nor is it a lost link.
    QVERIFY(waitIdle(3 * IdentityReplyMs + SlackMs));
    QCOMPARE(recorder.events.first(), QStringLiteral("ledStas(true)"));
    QVERIFY(!recorder.events.contains("ledStas(false)"));
    QVERIFY(worker->portOpen);

    QTest::qWait(FloodMs); // the flood is over
    nextConnectWorks();
}

void tst_DrillsWorker::floodDuringCalibration()
{
    nextConnectWorks();
    QVERIFY(waitIdle(SlackMs));
    // The calibration's answer has no form: any byte counts, noise too.
    sim->setCalibrationReply(QByteArray());
    recorder.clear();
    sim->clearReceived();
    QMetaObject::invokeMethod(worker, "calibrateIMU", Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(sim->received(), command(0x22), SlackMs);
    sim->flood(FloodMs);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("returnMessage(49)"),
                             CalibrationReplyMs + CalibrationRunMs + SlackMs);
    QCOMPARE(recorder.events, QStringList{"returnMessage(49)"});
    QCOMPARE(recorder.progress.size(), 100);
    QVERIFY(worker->portOpen);

    QTest::qWait(FloodMs);
    sim->setCalibrationReply(QByteArray("\x22\x01", 2));
    nextConnectWorks();
}

void tst_DrillsWorker::floodDuringUpgrade_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("block");
    QTest::addColumn<UpgradeFailure>("failed"); // none: the upgrade succeeds
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<bool>("retry"); // Connect and upgrade again, the gimbal not restarted

    // Noise where an acknowledgement belongs is a wrong acknowledgement.
    QTest::newRow("x sync") << 0 << Step::Sync << 0 << UpgradeFailure{0, At::Sync, 0, -5}
                            << 2 * SyncAckMs << false;
    QTest::newRow("x erase") << 0 << Step::Erase << 0 << UpgradeFailure{0, At::Erase, 0, -5}
                             << 2 * EraseAckMs << false;
    QTest::newRow("z first block")
        << 2 << Step::Block << 0 << UpgradeFailure{2, At::Block, 1, -5} << 2 * BlockAckMs << false;
    // The y bootloader is left waiting for blocks: it answers no identity
    // request, but takes a new upgrade from its axis command on.
    QTest::newRow("y third block, then again")
        << 1 << Step::Block << 2 << UpgradeFailure{1, At::Block, 3, -5} << 2 * BlockAckMs << true;
    // Between two axes nothing is awaited: the drain before the next sync
    // clears the noise away and the upgrade goes on, unless the noise pauses
    // (see the test).
    QTest::newRow("between x and y")
        << 0 << Step::Restart << 0 << UpgradeFailure() << DrainLimitMs + 2 * SyncAckMs << false;
}

void tst_DrillsWorker::floodDuringUpgrade()
{
    QFETCH(int, axis);
    QFETCH(Step, step);
    QFETCH(int, block);
    QFETCH(UpgradeFailure, failed);
    QFETCH(int, boundMs);
    QFETCH(bool, retry);

    nextConnectWorks();
    QVERIFY(waitIdle(SlackMs));
    const QString path = writePackage();
    QVERIFY(!path.isEmpty());
    sim->setFault(fault(axis, step, FaultKind::Flood, block, QByteArray(), FloodMs));
    recorder.clear();
    QMetaObject::invokeMethod(worker, "onUploader", Qt::QueuedConnection, Q_ARG(QString, path));

    QTRY_VERIFY_WITH_TIMEOUT(recorder.upgradeEnded(), boundMs + SlackMs);
    QVERIFY(waitIdle(SlackMs));
    // Noise with a pause longer than the drain's quiet time (a busy machine
    // can make one) lets y's sync go out into it: the noise then answers the
    // step of y that waits when it resumes (sync, erase or a block) with a
    // wrong acknowledgement. x, finished before, stays intact, and z is never
    // begun; nothing else may stop the upgrade.
    const UpgradeFailure &seen = recorder.failure;
    if (!failed.failed() && seen.axis == 1 && seen.code == Orlenk_Uploader::WrongAck &&
        (seen.step == At::Sync || seen.step == At::Erase || seen.step == At::Block)) {
        failed = seen;
        qInfo().noquote() << "noise answered y:" << failed.describe();
        QCOMPARE(sim->image(0), X);
        QVERIFY(!sim->received().contains(axisCommand(2)));
    }
    if (!failed.failed()) {
        QVERIFY2(recorder.events == QStringList{"uploadIsOk(true)"},
                 qPrintable(recorder.account()));
        QCOMPARE(sim->image(0), X);
        QCOMPARE(sim->image(1), Y);
        QCOMPARE(sim->image(2), Z);
    } else {
        QCOMPARE(recorder.events,
                 QStringList({"upgradeFailed", "syncIsError(false)", "myFinished()"}));
        QCOMPARE(recorder.failure, failed);
    }
    QVERIFY(worker->portOpen);
    QCOMPARE(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    QTest::qWait(FloodMs); // the flood is over

    if (retry) {
        sim->setFault(Fault());
        connectWorker();
        QMetaObject::invokeMethod(worker, "onUploader", Qt::QueuedConnection, Q_ARG(QString, path));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.upgradeEnded(), 3 * IdentityReplyMs + SlackMs);
        QCOMPARE(recorder.events, QStringList({"ledStas(true)", "uploadIsOk(true)"}));
        QCOMPARE(sim->image(0), X);
        QCOMPARE(sim->image(1), Y);
        QCOMPARE(sim->image(2), Z);
        return;
    }
    // A gimbal left in a bootloader is restarted before it is used again.
    if (failed.failed()) {
        unplug();
        QVERIFY(plugIn());
    }
    nextConnectWorks();
}

void tst_DrillsWorker::floodWhileIdleStaysBounded()
{
    nextConnectWorks();
    QVERIFY(waitIdle(SlackMs));
    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    sim->flood(IdleFloodMs);
    QTest::qWait(IdleFloodMs + 500);
    QVERIFY(waitIdle(SlackMs));
    const qint64 grown = residentBytes() - before;
    QVERIFY2(grown < IdleFloodMemoryLimit,
             qPrintable(QStringLiteral("%1 MiB more after a %2 ms flood nobody asked for")
                            .arg(grown / (1024 * 1024))
                            .arg(IdleFloodMs)));

    nextConnectWorks();
}

void tst_DrillsWorker::bytesFromBeforeTheOpen()
{
    // The answer to a request of another program, left unread before this
    // Connect: a serial number that is not the gimbal's.
    const QByteArray stale = SimulatedGimbal::frame(0xBD, QByteArray("VT0000STALE000\0", 15));
    sim->inject(stale);
    QTRY_COMPARE_WITH_TIMEOUT(sim->sent(), stale, SlackMs);
    nextConnectWorks();
    QVERIFY(waitIdle(SlackMs));
    QCOMPARE(recorder.identities, 1);
}

QTEST_GUILESS_MAIN(tst_DrillsWorker)
#include "tst_drills_worker.moc"
