/*
 * Runs GimbalSession against a simulated gimbal and checks both the bytes the gimbal received and
 * the typed result. Each test row gets a new simulator, plugged in under one fixed link name. The
 * session then runs to its end or is stopped partway, and its workers are shut down before the
 * simulator goes. The two data tables cover sessions that end by themselves and sessions stopped
 * at a chosen moment. A last test takes the port away once the upgrade is done.
 */
#include "GimbalLink.h"
#include "SimTestData.h"
#include "UpgradeTestData.h"
#include "link/GimbalSession.h"
#include "link/Worker.h"
#include "port/TraceSink.h"
#include "sim/SimulatedGimbal.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace upgradetest;
using simtest::command;
using Command = GimbalSession::Command;
using Outcome = GimbalSession::Outcome;
using Cause = GimbalSession::Cause;
using Phase = GimbalSession::Phase;

namespace {

// Generous: a silent identity request alone waits 2 s.
constexpr int SessionTimeoutMs = 30000;

// Each axis has its own length and pattern seed, so images swapped between axes would not match
// the expected bytes.
const QByteArray X = pattern(600, 1);
const QByteArray Y = pattern(520, 2);
const QByteArray Z = pattern(700, 3);

// The identity query as the protocol has it: hardware, firmware, serial number.
const QByteArray IdentityRequests = command(0x41) + command(0x42) + command(0x40);

// Axes go in the order 0, 1, 2, each command directly before its own upload. The result is
// compared as a whole, so one extra, missing or reordered request fails the row.
QByteArray fullUpgrade()
{
    return axisCommand(0) + uploadRequests(X) + axisCommand(1) + uploadRequests(Y) +
           axisCommand(2) + uploadRequests(Z);
}

// What ends() arranges before the session starts. The same value later picks the checks that apply
// to the row.
enum class Setup { None, SerialSilent, NoCalibrationAnswer, DropInY, NoPort };

// Where a test stops the session.
enum class StopAt { Start, IdentityBefore, AxisY, IdentityAfter };

} // namespace

// Test columns travel through QVariant, which needs these types declared. The macro has to stand
// at global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Cause)
Q_DECLARE_METATYPE(Phase)
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(StopAt)

// One gimbal driven through GimbalSession against the simulated gimbal
// behind a symbolic link: what goes on the wire, and the typed result.
class tst_GimbalSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ends_data();
    void ends();
    void stops_data();
    void stops();
    void portGoneAfterUpgrade();

private:
    GimbalSession::Request request(Command command, bool identityAround) const;
    // Waits for the session's end, then for its Worker's, so that the
    // simulator has had everything it will get.
    bool runToEnd(GimbalSession &session);

    QTemporaryDir sandbox; // the temporary location, for the images
    QTemporaryDir files;
    QString packagePath;
    QString linkName;
    std::unique_ptr<SimulatedGimbal> sim;
};

// Runs once, before all rows. TMPDIR is redirected here so that temporary files made by later
// sessions land in the sandbox, which is deleted with the test object.
void tst_GimbalSession::initTestCase()
{
    QVERIFY(sandbox.isValid() && files.isValid());
    qputenv("TMPDIR", QFile::encodeName(sandbox.path()));
    packagePath = files.filePath("firmware.bin");
    QVERIFY(writeFile(packagePath, package(X, Y, Z)));
    linkName = gimballink::linkNameIn(files);
}

void tst_GimbalSession::init()
{
    // A new simulator for each row keeps received() free of bytes from the row before. In the
    // reply below, 00 00 03 01 read from the end gives 1, 3, 00. The explicit length 4 is needed
    // because the literal begins with a zero byte, where a plain C string would end.
    sim.reset(new SimulatedGimbal);
    // Firmware 1.3.00 once upgraded: a firmware reply (0xBF) with its bytes last to first.
    sim->setIdentityAfterUpgrade(
        0x42, {{SimulatedGimbal::frame(0xBF, QByteArray("\x00\x00\x03\x01", 4)), 0}});
    QVERIFY(gimballink::plugIn(*sim, linkName));
}

void tst_GimbalSession::cleanup()
{
    // Workers stop first, so none is still using the port when its simulator is destroyed. This
    // also runs after a failed check has left a test early. A link that is already gone does no
    // harm, as the result of the removal is ignored.
    Worker::shutdownAll();
    sim.reset();
    QFile::remove(linkName);
}

// One flag sets both identity readings, so no row asks for only one of them.
GimbalSession::Request tst_GimbalSession::request(Command command, bool identityAround) const
{
    GimbalSession::Request r;
    r.command = command;
    r.port = linkName;
    r.package = packagePath;
    r.identityBefore = identityAround;
    r.identityAfter = identityAround;
    return r;
}

bool tst_GimbalSession::runToEnd(GimbalSession &session)
{
    QSignalSpy finished(&session, &GimbalSession::finished);
    // The spy is created after start(), so it would miss an end already signalled, for example by
    // a stop() that finishes at once. isDone() is therefore asked first, and the wait is skipped
    // if the session is over.
    if (!session.isDone() && !finished.wait(SessionTimeoutMs))
        return false;
    Worker::shutdownAll();
    return session.isDone();
}

// An empty wire column means that the bytes are not compared, not that none are expected.
void tst_GimbalSession::ends_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("identityAround");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<Cause>("cause");
    // What the gimbal received, in order.
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("info") << Command::Info << false << Setup::None << Outcome::Ok
                          << Cause::Completed << IdentityRequests;
    // The serial number is asked for last, so all three requests are on the wire although the
    // third gets no answer.
    QTest::newRow("info, serial number silent")
        << Command::Info << false << Setup::SerialSilent << Outcome::Failed
        << Cause::IdentityMissing << IdentityRequests;
    // A calibration sends its command only.
    QTest::newRow("calibration unanswered")
        << Command::Calibrate << true << Setup::NoCalibrationAnswer << Outcome::Failed
        << Cause::NoAnswer << command(0x22);
    // One gimbal without a record: not one identity request.
    QTest::newRow("upgrade alone") << Command::Upgrade << false << Setup::None << Outcome::Ok
                                   << Cause::Completed << fullUpgrade();
    QTest::newRow("upgrade with identity around")
        << Command::Upgrade << true << Setup::None << Outcome::Ok << Cause::Completed
        << IdentityRequests + fullUpgrade() + IdentityRequests;
    // The link's loss is in the result, though the Worker notes it after
    // the failure.
    QTest::newRow("link dropped in y") << Command::Upgrade << false << Setup::DropInY
                                       << Outcome::Failed << Cause::Upgrade << QByteArray();
    QTest::newRow("no such port") << Command::Upgrade << true << Setup::NoPort << Outcome::Failed
                                  << Cause::PortOpen << QByteArray();
}

void tst_GimbalSession::ends()
{
    QFETCH(Command, command);
    QFETCH(bool, identityAround);
    QFETCH(Setup, setup);
    QFETCH(Outcome, outcome);
    QFETCH(Cause, cause);
    QFETCH(QByteArray, wire);

    GimbalSession::Request r = request(command, identityAround);
    if (setup == Setup::SerialSilent)
        sim->setIdentityReply(0x40, {});
    if (setup == Setup::NoCalibrationAnswer)
        sim->setCalibrationReply(QByteArray());
    if (setup == Setup::DropInY)
        sim->setFault(simtest::fault(1, SimulatedGimbal::Step::Block,
                                     SimulatedGimbal::FaultKind::DropLink, 1));
    // Nothing creates this name in the directory, so the open has to fail.
    if (setup == Setup::NoPort)
        r.port = files.filePath("no-such-port");
    GimbalSession session(r);
    session.start();
    QVERIFY(runToEnd(session));

    const GimbalSession::Result &result = session.result();
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.cause, cause);
    QVERIFY(!result.stopped);
    if (!wire.isEmpty())
        QCOMPARE(sim->received(), wire);
    // A calibration row may have identityAround set and still ask for no identity, so the command
    // counts as well as the flag.
    const bool identityAsked =
        command == Command::Info || (command == Command::Upgrade && identityAround);
    // answered() needs some reply, complete() needs all of them. With the serial number silent,
    // hardware and firmware still reply, so the first is true and the second false.
    QCOMPARE(result.before.answered(), identityAsked && setup != Setup::NoPort);
    QCOMPARE(result.before.complete(), identityAsked && setup == Setup::None);

    switch (setup) {
    case Setup::None:
        if (command == Command::Upgrade) {
            QVERIFY(result.upgradeCompleted);
            QCOMPARE(result.failure.step, UpgradeFailure::Step::None);
        }
        if (identityAround) {
            // Before and after are kept apart: the new firmware is 1.3.00.
            QCOMPARE(result.before.firmware, QStringLiteral("1.2.05"));
            QCOMPARE(result.after.firmware, QStringLiteral("1.3.00"));
            QCOMPARE(result.after.serial, result.before.serial);
        } else {
            // A lone identity query is stored in before, so after stays unanswered for it too.
            QVERIFY(!result.after.answered());
        }
        break;
    case Setup::SerialSilent:
        QVERIFY(!result.before.hasSerial);
        QVERIFY(result.before.hasFirmware && result.before.hasHardware);
        break;
    case Setup::NoCalibrationAnswer:
        QVERIFY(!result.calibrationRan);
        // Silence on an open port must not be reported as a lost link.
        QVERIFY(!result.linkLost);
        break;
    case Setup::DropInY:
        QVERIFY(result.linkLost);
        // Axes count from 0, so 1 is the y axis.
        QCOMPARE(result.failure.axis, 1);
        QVERIFY(!result.upgradeCompleted);
        QVERIFY(!result.after.answered());
        break;
    case Setup::NoPort:
        QVERIFY(!result.openError.isEmpty());
        // A port that never opened gives an open error, since there was no link to lose.
        QVERIFY(!result.linkLost);
        break;
    }
}

void tst_GimbalSession::stops_data()
{
    QTest::addColumn<bool>("identityAround");
    QTest::addColumn<StopAt>("stopAt");
    // stop() says the session goes on unwinding.
    QTest::addColumn<bool>("unwinds");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<Phase>("stoppedIn");
    QTest::addColumn<bool>("axisCommandSent");

    // Without an identity reading the session's first phase is already Upgrading, so that is the
    // phase reported although nothing was sent.
    QTest::newRow("before the port opened") << false << StopAt::Start << false << Outcome::Stopped
                                            << Cause::BeforeCommand << Phase::Upgrading << false;
    QTest::newRow("during the identity before")
        << true << StopAt::IdentityBefore << true << Outcome::Stopped << Cause::BeforeCommand
        << Phase::Identity << false;
    QTest::newRow("on the y axis") << false << StopAt::AxisY << true << Outcome::Stopped
                                   << Cause::Upgrade << Phase::Upgrading << true;
    // The upgrade had completed: only the reading after it is cut short.
    QTest::newRow("during the identity after")
        << true << StopAt::IdentityAfter << false << Outcome::Ok << Cause::Completed
        << Phase::IdentityAfter << true;
}

void tst_GimbalSession::stops()
{
    QFETCH(bool, identityAround);
    QFETCH(StopAt, stopAt);
    QFETCH(bool, unwinds);
    QFETCH(Outcome, outcome);
    QFETCH(Cause, cause);
    QFETCH(Phase, stoppedIn);
    QFETCH(bool, axisCommandSent);

    GimbalSession session(request(Command::Upgrade, identityAround));
    // Stopped from its own report, where the moment cannot slip past.
    int said = -1;
    // said stays -1 until the first stop, then holds its answer as 0 or 1. The guard is needed
    // because changed can arrive again while the condition still holds, and a second answer would
    // overwrite the first.
    auto stopOnce = [&] {
        if (said < 0)
            said = session.stop();
    };
    connect(&session, &GimbalSession::identityReceived, this, [&] {
        if (stopAt == StopAt::IdentityBefore)
            stopOnce();
    });
    connect(&session, &GimbalSession::changed, this, [&] {
        if ((stopAt == StopAt::AxisY && session.axis() == 1) ||
            (stopAt == StopAt::IdentityAfter && session.phase() == Phase::IdentityAfter))
            stopOnce();
    });
    session.start();
    // No event loop runs between start() and this call, so the session has not yet handled any
    // event from its port.
    if (stopAt == StopAt::Start)
        stopOnce();
    QVERIFY(runToEnd(session));

    // If the intended moment never came, said is still -1 and matches neither expected value, so a
    // row cannot pass without having stopped.
    QCOMPARE(said, int(unwinds));
    const GimbalSession::Result &result = session.result();
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.cause, cause);
    QVERIFY(result.stopped);
    QCOMPARE(result.stoppedIn, stoppedIn);
    QCOMPARE(result.upgradeCompleted, stopAt == StopAt::IdentityAfter);
    QCOMPARE(sim->received().contains(axisCommand(0)), axisCommandSent);
    if (stopAt == StopAt::Start)
        QCOMPARE(sim->received(), QByteArray());
    // A stop on y must keep the session from going on to the z axis.
    if (stopAt == StopAt::AxisY) {
        QCOMPARE(result.failure.axis, 1);
        QVERIFY(!sim->received().contains(axisCommand(2)));
    }
}

void tst_GimbalSession::portGoneAfterUpgrade()
{
    // A gimbal whose port has not come back after its restart: the reading
    // after the upgrade goes unanswered, and the completed upgrade stays ok.
    const QString tracePath = files.filePath("session.trace");
    QString why;
    // Failed attempts to reopen the port do not appear in the result, so the test counts them in
    // the trace file.
    std::shared_ptr<TraceSink> trace = TraceSink::start(tracePath, {"tst_gimbalsession"}, &why);
    QVERIFY2(trace, qPrintable(why));
    GimbalSession session(request(Command::Upgrade, true));
    session.setTrace(trace);
    // changed may fire several times in this phase; isRunning() keeps the simulator from being
    // unplugged twice.
    connect(&session, &GimbalSession::changed, this, [&] {
        if (session.phase() == Phase::IdentityAfter && sim->isRunning())
            gimballink::unplug(*sim, linkName);
    });
    session.start();
    auto failedOpens = [&] { return testdata::readFile(tracePath).count("open failed"); };
    // Two attempts to open it again, one pause of about 500 ms apart.
    QTRY_VERIFY_WITH_TIMEOUT(failedOpens() >= 2 || session.isDone(), SessionTimeoutMs);
    // The wait above also ends when the session does, so a session that gave up early fails here
    // at once instead of using up the timeout.
    QVERIFY(!session.isDone());
    QCOMPARE(session.phase(), Phase::IdentityAfter);

    // False means nothing is left to unwind, so the result is read directly, without runToEnd().
    QVERIFY(!session.stop());
    const GimbalSession::Result &result = session.result();
    QCOMPARE(result.outcome, Outcome::Ok);
    QVERIFY(result.upgradeCompleted);
    QVERIFY(result.linkLost);
    // openError stays empty because the first open succeeded; the later failures show up as
    // linkLost.
    QVERIFY(result.openError.isEmpty());
    QVERIFY(!result.after.answered());
    QVERIFY(result.before.complete());
}

// Signals and timed waits need an application object with an event loop, but no display. The moc
// include is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_GimbalSession)
#include "tst_gimbalsession.moc"
