#include "SimTestData.h"
#include "UpgradeTestData.h"
#include "WorkerHarness.h"
#include "upgrade/FirmwarePackage.h"
#include "upgrade/ImageFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <memory>

using namespace upgradetest;
using simtest::fault;
using Fault = SimulatedGimbal::Fault;
using FaultKind = SimulatedGimbal::FaultKind;
using Step = SimulatedGimbal::Step;
using At = UpgradeFailure::Step;
using Check = FirmwarePackage::Check;
Q_DECLARE_METATYPE(SimulatedGimbal::Fault)

namespace {

// Generous: the slowest failure here waits out one block time-out of 1 s.
constexpr int UpgradeTimeoutMs = 20000;
// Loose lower bounds of the pause after an axis command (50 ms) and of the
// one after an axis's restart (100 ms), as the simulator sees them.
constexpr qint64 BootloaderPauseAtLeastNs = 40 * 1000000LL;
constexpr qint64 AxisGapAtLeastNs = 80 * 1000000LL;

const QByteArray X = pattern(1000, 1);
const QByteArray Y = pattern(2048, 2);
const QByteArray Z = pattern(1030, 3);

QByteArray fullUpload(int axis, const QByteArray &image)
{
    return axisCommand(axis) + uploadRequests(image);
}

// The lines of one upgrade that name the image files being deleted.
QStringList deletedFiles(const QStringList &lines)
{
    QStringList files;
    for (const QString &line : lines) {
        if (line.startsWith("Deleting "))
            files << line.mid(int(strlen("Deleting ")));
    }
    return files;
}

} // namespace

// The upgrade sequence on a real Worker and its thread against the simulated gimbal.
class tst_Upgrade : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fullUpgrade();
    void noUsableTemporaryLocation();
    void failure_data();
    void failure();
    void imageCutAfterItsOpen_data();
    void imageCutAfterItsOpen();
    void stopBetweenAxes_data();
    void stopBetweenAxes();
    void brokenPackage_data();
    void brokenPackage();
    void portWillNotReopen();

private:
    QString writePackage(const QByteArray &bytes);
    std::unique_ptr<WorkerHarness> h;
};

void tst_Upgrade::init()
{
    h.reset(new WorkerHarness);
    QVERIFY(h->start(QByteArray(QTest::currentTestFunction()) == "portWillNotReopen"));
    // The identity query of the scan comes first.
    QTRY_COMPARE_WITH_TIMEOUT(h->recorder.identities, 1, 10000);
    h->recorder.clear();
    h->sim->clearReceived();
}

void tst_Upgrade::cleanup()
{
    h->stop();
    h.reset();
}

QString tst_Upgrade::writePackage(const QByteArray &bytes)
{
    const QString path = h->files.filePath("firmware.bin");
    return writeFile(path, bytes) ? path : QString();
}

void tst_Upgrade::fullUpgrade()
{
    const QString path = writePackage(package(X, Y, Z) + "trailing bytes are allowed");
    QVERIFY(!path.isEmpty());
    DebugCapture capture;
    h->upgrade(path);
    QTRY_VERIFY_WITH_TIMEOUT(h->recorder.upgradeEnded(), UpgradeTimeoutMs);

    QVERIFY2(h->recorder.events == QStringList{"uploadIsOk(true)"},
             qPrintable(h->recorder.account()));
    QCOMPARE(h->recorder.progress, (QList<int>{29, 57, 62, 67, 72, 77, 88, 99, 100}));
    QTRY_COMPARE(h->sim->restartCount(2), 1);
    QCOMPARE(h->sim->received(), fullUpload(0, X) + fullUpload(1, Y) + fullUpload(2, Z));
    QCOMPARE(h->sim->image(0), X);
    QCOMPARE(h->sim->image(1), Y);
    QCOMPARE(h->sim->image(2), Z);
    QCOMPARE(h->sim->restartCount(0), 1);
    QCOMPARE(h->sim->restartCount(1), 1);
    QVERIFY(h->worker->portOpen);

    const QStringList lines = capture.lines();
    QStringList sequence;
    for (const QString &line : lines) {
        if (line == "doUpload" || line.startsWith("frimwareUpload") || line.startsWith("ret--->"))
            sequence << line;
    }
    QCOMPARE(sequence, QStringList({"doUpload", "frimwareUpload  fileName --->  " + path,
                                    "ret--->x  0", "ret--->y  0", "ret--->z   0"}));

    // The images went through a directory of this upgrade only, under their
    // usual names, and nothing of it remains.
    const QStringList deleted = deletedFiles(lines);
    QCOMPARE(deleted.size(), 3);
    const QString imageDir = QFileInfo(deleted.at(0)).path();
    QCOMPARE(QFileInfo(imageDir).path(), h->sandbox.path());
    QCOMPARE(deleted,
             QStringList({imageDir + "/m_x.bin", imageDir + "/m_y.bin", imageDir + "/m_z.bin"}));
    QCOMPARE(h->leftovers(), QStringList());

    // The pauses on the wire, from the simulator's arrival times: the
    // bootloader's start-up after each axis command (the simulator ignores
    // a sync that comes too soon), and the settling of a restarted axis
    // before the next axis command. Loose lower bounds of 50 ms and 100 ms.
    QMap<QString, qint64> at;
    for (const SimulatedGimbal::Arrival &a : h->sim->arrivals()) {
        QVERIFY2(!a.line.contains("starting"), qPrintable(a.line));
        at.insert(a.line.section(QLatin1Char(','), 0, 0), a.ns);
    }
    const QStringList axes{"x", "y", "z"};
    for (const QString &a : axes) {
        QVERIFY2(at.contains("axis " + a + ": bootloader") && at.contains(a + ": sync") &&
                     at.contains(a + ": restart"),
                 qPrintable(QStringList(at.keys()).join(" | ")));
        const qint64 startup = at.value(a + ": sync") - at.value("axis " + a + ": bootloader");
        QVERIFY2(startup >= BootloaderPauseAtLeastNs, qPrintable(QString::number(startup)));
    }
    for (int i = 0; i + 1 < axes.size(); ++i) {
        const qint64 gap = at.value("axis " + axes.at(i + 1) + ": bootloader") -
                           at.value(axes.at(i) + ": restart");
        QVERIFY2(gap >= AxisGapAtLeastNs, qPrintable(QString::number(gap)));
    }
}

void tst_Upgrade::noUsableTemporaryLocation()
{
    // TMPDIR names nothing: Qt's temporary location is empty, which as a
    // relative path would be the working directory.
    QTemporaryDir workingDir;
    QVERIFY(workingDir.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workingDir.path()));
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    qputenv("TMPDIR", QFile::encodeName(workingDir.filePath("no-such-folder")));

    // A late erase answer keeps the images on the disk long enough to be seen.
    Fault lateErase = fault(0, Step::Erase, FaultKind::LateAck);
    lateErase.delayMs = 300;
    h->sim->setFault(lateErase);
    const QString path = writePackage(package(X, Y, Z));
    DebugCapture capture;
    h->upgrade(path);
    QStringList seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen += QDir(workingDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
         h->recorder.upgradeEnded()),
        UpgradeTimeoutMs);

    QVERIFY2(h->recorder.events == QStringList{"uploadIsOk(true)"},
             qPrintable(h->recorder.account()));
    QCOMPARE(seen, QStringList());
    // The images went to the system's own temporary folder.
    const QStringList deleted = deletedFiles(capture.lines());
    QCOMPARE(deleted.size(), 3);
    QCOMPARE(QFileInfo(QFileInfo(deleted.at(0)).path()).path(), ImageFolder::systemFolder());
}

void tst_Upgrade::failure_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<UpgradeFailure>("failed");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("resultLines");
    QTest::addColumn<QList<int>>("progress");

    const QByteArray syncAndErase = bytes({0x21, 0x20, 0x23, 0x20});
    QTest::newRow("x sync answered 0x12 0x11")
        << fault(0, Step::Sync, FaultKind::WrongAck, 0, bytes({0x12, 0x11}))
        << UpgradeFailure{0, At::Sync, 0, -5} << axisCommand(0) + bytes({0x21, 0x20})
        << QStringList{"ret--->x  -5"} << QList<int>{};
    QTest::newRow("x second block silent")
        << fault(0, Step::Block, FaultKind::Silent, 1) << UpgradeFailure{0, At::Block, 2, -138}
        << axisCommand(0) + syncAndErase + blockRequests(X, 2) << QStringList{"ret--->x  -138"}
        << QList<int>{29};
    // A failed y writes no result line of its own.
    QTest::newRow("y first block answered 0x13 0x10")
        << fault(1, Step::Block, FaultKind::WrongAck, 0, bytes({0x13, 0x10}))
        << UpgradeFailure{1, At::Block, 1, -5}
        << fullUpload(0, X) + axisCommand(1) + syncAndErase + blockRequests(Y, 1)
        << QStringList{"ret--->x  0"} << QList<int>{29, 57};
    QTest::newRow("link dropped in the z image")
        << fault(2, Step::Block, FaultKind::DropLink, 1) << UpgradeFailure{2, At::Block, 2, -138}
        << fullUpload(0, X) + fullUpload(1, Y) + axisCommand(2) + syncAndErase + blockRequests(Z, 2)
        << QStringList{"ret--->x  0", "ret--->y  0", "ret--->z   -138"}
        << QList<int>{29, 57, 62, 67, 72, 77, 88};
}

void tst_Upgrade::failure()
{
    QFETCH(Fault, fault);
    QFETCH(UpgradeFailure, failed);
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, resultLines);
    QFETCH(QList<int>, progress);

    const QString path = writePackage(package(X, Y, Z));
    h->sim->setFault(fault);
    DebugCapture capture;
    h->upgrade(path);
    QTRY_VERIFY_WITH_TIMEOUT(h->recorder.upgradeEnded(), UpgradeTimeoutMs);

    QStringList reported{"upgradeFailed", "syncIsError(false)", "myFinished()"};
    // A dropped link reaches the window as well, once the upgrade has ended.
    if (fault.kind == FaultKind::DropLink)
        reported << "ledStas(false)";
    QTRY_COMPARE_WITH_TIMEOUT(h->recorder.events, reported, 5000);
    QCOMPARE(h->recorder.failure, failed);
    QCOMPARE(h->recorder.progress, progress);
    QTRY_COMPARE(h->sim->received(), wire);
    QStringList lines;
    for (const QString &line : capture.lines()) {
        if (line.startsWith("ret--->"))
            lines << line;
    }
    QCOMPARE(lines, resultLines);
    QCOMPARE(h->leftovers(), QStringList());
}

void tst_Upgrade::imageCutAfterItsOpen_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<QByteArray>("wire"); // everything sent, the last erase included

    const QByteArray erase = bytes({0x21, 0x20, 0x23, 0x20});
    // The first axis too: a failed read there must not let y begin.
    QTest::newRow("x") << 0 << QList<int>() << axisCommand(0) + erase;
    QTest::newRow("y") << 1 << QList<int>{29, 57} << fullUpload(0, X) + axisCommand(1) + erase;
}

void tst_Upgrade::imageCutAfterItsOpen()
{
    QFETCH(int, axis);
    QFETCH(QList<int>, progress);
    QFETCH(QByteArray, wire);

    // The axis's image file loses its bytes once its bootloader has it open,
    // before the erase is answered: a failed read, which must end the
    // sequence there.
    const QString sandbox = h->sandbox.path();
    const QString letter(FirmwarePackage::axisLetter(axis));
    h->sim->setLogger([sandbox, letter](const QString &line) {
        if (line != letter + QLatin1String(": erase"))
            return;
        for (const QString &dir : QDir(sandbox).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QFile::resize(sandbox + "/" + dir + "/m_" + letter + ".bin", 4);
    });
    h->upgrade(writePackage(package(X, Y, Z)));
    QTRY_VERIFY_WITH_TIMEOUT(h->recorder.upgradeEnded(), UpgradeTimeoutMs);

    QCOMPARE(h->recorder.events,
             QStringList({"upgradeFailed", "syncIsError(false)", "myFinished()"}));
    QCOMPARE(h->recorder.failure, (UpgradeFailure{axis, At::ImageRead, 0, -ENODATA}));
    QCOMPARE(h->recorder.progress, progress);
    // No later axis command after it.
    QVERIFY(workertest::waitIdle(h->worker, &h->recorder, UpgradeTimeoutMs));
    QCOMPARE(h->sim->received(), wire);
    QCOMPARE(h->leftovers(), QStringList());
}

void tst_Upgrade::stopBetweenAxes_data()
{
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<UpgradeFailure>("failed");
    QTest::addColumn<QByteArray>("wire");

    // The axis before has its firmware; the next one was never touched.
    QTest::newRow("after x") << "x: restart" << UpgradeFailure{1, At::Stopped, 0, 0}
                             << fullUpload(0, X);
    QTest::newRow("after y") << "y: restart" << UpgradeFailure{2, At::Stopped, 0, 0}
                             << fullUpload(0, X) + fullUpload(1, Y);
}

void tst_Upgrade::stopBetweenAxes()
{
    QFETCH(QString, stopAt);
    QFETCH(UpgradeFailure, failed);
    QFETCH(QByteArray, wire);

    // Raised as the axis restarts: the stop falls in the pause before the next axis.
    Worker *worker = h->worker;
    h->sim->setLogger([worker, stopAt](const QString &line) {
        if (line.startsWith(stopAt))
            worker->requestStop();
    });
    h->upgrade(writePackage(package(X, Y, Z)));
    QTRY_VERIFY_WITH_TIMEOUT(h->recorder.upgradeEnded(), UpgradeTimeoutMs);

    QCOMPARE(h->recorder.failure, failed);
    QVERIFY(h->recorder.failure.beforeAxis());
    QVERIFY2(
        h->recorder.failure.describe().startsWith(
            QStringLiteral("before the %1 axis").arg(FirmwarePackage::axisLetter(failed.axis))),
        qPrintable(h->recorder.failure.describe()));
    QCOMPARE(h->sim->received(), wire);
    QCOMPARE(h->leftovers(), QStringList());
}

void tst_Upgrade::brokenPackage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<UpgradeFailure>("failed");

    QTest::newRow("z header cut") << part(X) + part(Y) + QByteArray(2, '\0') << true
                                  << UpgradeFailure{2, At::Package, 0, int(Check::TruncatedHeader)};
    QTest::newRow("y image cut") << part(X) + header(2048) + Y.left(2047) << true
                                 << UpgradeFailure{1, At::Package, 0, int(Check::TruncatedImage)};
    QTest::newRow("empty x part") << part(QByteArray()) + part(Y) + part(Z) << true
                                  << UpgradeFailure{0, At::Package, 0, int(Check::EmptyImage)};
    QTest::newRow("no such file") << QByteArray() << false
                                  << UpgradeFailure{-1, At::Package, 0, int(Check::Unreadable)};
}

void tst_Upgrade::brokenPackage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    QFETCH(UpgradeFailure, failed);

    const QString path = exists ? writePackage(bytes) : h->files.filePath("missing.bin");
    QVERIFY(!path.isEmpty());
    h->upgrade(path);
    QTRY_VERIFY_WITH_TIMEOUT(h->recorder.upgradeEnded(), UpgradeTimeoutMs);

    QCOMPARE(h->recorder.events,
             QStringList({"upgradeFailed", "syncIsError(false)", "myFinished()"}));
    QCOMPARE(h->recorder.failure, failed);
    QVERIFY(workertest::waitIdle(h->worker, &h->recorder, UpgradeTimeoutMs));
    QCOMPARE(h->sim->received(), QByteArray());
    QCOMPARE(h->leftovers(), QStringList());
    QVERIFY(h->worker->portOpen);
}

void tst_Upgrade::portWillNotReopen()
{
    const QString path = writePackage(package(X, Y, Z));
    // The gimbal goes away between the connection and the upgrade.
    QVERIFY(QFile::remove(h->devicePath));
    h->upgrade(path);
    QTRY_VERIFY_WITH_TIMEOUT(h->recorder.upgradeEnded(), UpgradeTimeoutMs);

    QCOMPARE(h->recorder.events, QStringList({"gimbalIsWorkMode()", "upgradeFailed",
                                              "syncIsError(false)", "myFinished()"}));
    QCOMPARE(h->recorder.failure, (UpgradeFailure{0, At::Port, 0, -1}));
    QCOMPARE(h->sim->received(), QByteArray());
    QCOMPARE(h->leftovers(), QStringList());
}

QTEST_GUILESS_MAIN(tst_Upgrade)
#include "tst_upgrade.moc"
