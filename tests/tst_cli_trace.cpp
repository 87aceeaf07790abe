// vantrel-cli --trace against a simulated gimbal, and gimbal-sim --replay of
// traces against vantrel-cli, all as separate processes as a user runs them.
// The traces under traces/ were written by vantrel-cli --trace against
// gimbal-sim (and a gimbal sending garbage): a field report becomes a row of
// replayStored the same way. small.bin is the package they upgrade with.

#include "CliHarness.h"
#include "TraceRecords.h"
#include "sim/SimulatedGimbal.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace clitest;
using tracetest::Record;

namespace {

// How long a paced upgrade is given to reach its first block.
constexpr int ReachBlockMs = 20000;
// Slow enough that a run can be killed in the middle of the x axis.
constexpr int SlowBaud = 9600;
// The trace of a block 1 write of the x axis, and its first data byte among
// the host's bytes: axis command, sync and erase, then request and count.
const QString FirstBlockEvent = QStringLiteral("x: block 1 (512 bytes)");
constexpr int FirstBlockDataAt = 3 + 2 + 2 + 2;

QString traceDir()
{
#ifdef VANTREL_TRACES_DIR
    return QStringLiteral(VANTREL_TRACES_DIR);
#else
    return QString();
#endif
}

QString package()
{
    return QDir(traceDir()).filePath(QStringLiteral("small.bin"));
}

// The command with its placeholders filled in.
QStringList command(const QStringList &words, const QString &port, const QString &packagePath)
{
    QStringList filled;
    for (const QString &w : words)
        filled << (w == QLatin1String("PORT")      ? port
                   : w == QLatin1String("PACKAGE") ? packagePath
                                                   : w);
    return filled;
}

// True when wanted appear in events in this order, perhaps with others between.
bool inOrder(const QStringList &events, const QStringList &wanted, QString *missing)
{
    int at = 0;
    for (const QString &w : wanted) {
        while (at < events.size() && events.at(at) != w)
            ++at;
        if (at == events.size()) {
            *missing = w;
            return false;
        }
        ++at;
    }
    return true;
}

} // namespace

class tst_CliTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void recordAndReplay_data();
    void recordAndReplay();
    void killedRun();
    void beforeSending();
    void severalGimbals();
    void replayStored_data();
    void replayStored();
    void differentHost_data();
    void differentHost();

private:
    // Runs the command against a replay of trace; the port in its messages
    // reads PORT, and *log gets what the replay logged.
    Outcome replayed(const QString &trace, const QStringList &words, QString *log);

    QScopedPointer<QTemporaryDir> work;
    QProcessEnvironment environment;
};

void tst_CliTrace::initTestCase()
{
#if !defined(VANTREL_CLI_PROGRAM) || !defined(GIMBAL_SIM_PROGRAM) || !defined(VANTREL_TRACES_DIR)
    QSKIP("the build did not say where vantrel-cli, gimbal-sim and the traces are");
#endif
    QVERIFY(QFile::exists(package()));
}

void tst_CliTrace::init()
{
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    const QString tempDir = work->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
    environment = cliEnvironment(tempDir);
}

Outcome tst_CliTrace::replayed(const QString &trace, const QStringList &words, QString *log)
{
    SimProcess replay;
    if (!replay.start({"--replay", trace})) {
        *log = replay.stop();
        return Outcome();
    }
    Outcome outcome = runCli(command(words, replay.path, package()), environment);
    *log = replay.stop();
    outcome.err.replace(replay.path, QStringLiteral("PORT"));
    outcome.out.replace(package(), QStringLiteral("PACKAGE"));
    return outcome;
}

void tst_CliTrace::recordAndReplay_data()
{
    QTest::addColumn<QString>("gimbal");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("good upgrade") << "good" << QStringList{"upgrade", "PACKAGE"} << 0
                                  << QStringList{"upgrade " + package(),
                                                 "x: axis command 0x13",
                                                 "x: sync",
                                                 "x: erase",
                                                 FirstBlockEvent,
                                                 "x: block 2 (88 bytes)",
                                                 "x: restart",
                                                 "y: axis command 0x14",
                                                 "z: block 1 (100 bytes)",
                                                 "z: restart",
                                                 "upgrade completed",
                                                 "output Upgrade Completed",
                                                 "exit 0"};
    QTest::newRow("wrong acknowledgement of a block")
        << "wrong ack" << QStringList{"upgrade", "PACKAGE"} << 1
        << QStringList{"y: block 2 (8 bytes)",
                       "upgrade failed on the y axis at block 2: the bootloader sent a wrong "
                       "acknowledgement (result -5)",
                       "exit 1"};
    QTest::newRow("identity with garbage")
        << "garbage" << QStringList{"info"} << 1
        << QStringList{"identity request 0x41 (hardware information)",
                       "identity request 0x42 (firmware version)",
                       "identity firmware version: 1.2.05",
                       "identity request 0x40 (serial number)",
                       "identity serial number: VT2026A0001234",
                       "exit 1"};
}

void tst_CliTrace::recordAndReplay()
{
    QFETCH(QString, gimbal);
    QFETCH(QStringList, words);
    QFETCH(int, exitCode);
    QFETCH(QStringList, events);

    SimulatedGimbal sim;
    if (gimbal == QLatin1String("wrong ack")) {
        SimulatedGimbal::Fault fault;
        fault.axis = 1;
        fault.step = SimulatedGimbal::Step::Block;
        fault.block = 1;
        fault.kind = SimulatedGimbal::FaultKind::WrongAck;
        fault.ack = QByteArray("\x12\x11");
        sim.setFault(fault);
    } else if (gimbal == QLatin1String("garbage")) {
        sim.setIdentityReply(0x41, {{QByteArray("\xA5\x5A\x00\xFF\x13\x37", 6), 0}});
    }
    QVERIFY(sim.start());
    const QString trace = work->filePath(QStringLiteral("t.txt"));
    const QStringList arguments =
        QStringList{"--trace", trace, "--port", sim.devicePath()} + command(words, {}, package());
    Outcome original = runCli(arguments, environment);
    QVERIFY(!original.crashed);
    QCOMPARE(original.exitCode, exitCode);
    original.err.replace(sim.devicePath(), QStringLiteral("PORT"));
    original.out.replace(package(), QStringLiteral("PACKAGE"));

    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(trace, &records, &why), qPrintable(why));
    // Byte for byte the wire, both ways.
    QCOMPARE(tracetest::bytesOf(records, '>'), sim.received());
    QCOMPARE(tracetest::bytesOf(records, '<'), sim.sent());
    const QStringList seen = tracetest::eventsOf(records);
    QVERIFY(seen.size() > 4);
    QVERIFY2(seen.at(0).startsWith("vantrel-cli "), qPrintable(seen.at(0)));
    QVERIFY2(seen.at(1).startsWith("system "), qPrintable(seen.at(1)));
    QVERIFY2(seen.at(2).startsWith(QStringLiteral("Qt %1 ").arg(qVersion())),
             qPrintable(seen.at(2)));
    QVERIFY2(seen.at(3).startsWith("command line ") && seen.at(3).endsWith(arguments.join(' ')),
             qPrintable(seen.at(3)));
    QString missing;
    QVERIFY2(inOrder(seen, events, &missing), qPrintable(missing + " in\n" + seen.join('\n')));
    sim.stop();

    QString log;
    const Outcome replay = replayed(trace, QStringList{"--port", "PORT"} + words, &log);
    QVERIFY2(!log.contains("differs") && log.contains("replay: end of the trace"), qPrintable(log));
    QVERIFY(!replay.crashed);
    QCOMPARE(replay.exitCode, original.exitCode);
    QCOMPARE(replay.out, original.out);
    QCOMPARE(replay.err, original.err);
}

void tst_CliTrace::killedRun()
{
    SimulatedGimbal sim;
    sim.setPacing(SlowBaud);
    QVERIFY(sim.start());
    const QString trace = work->filePath(QStringLiteral("killed.txt"));
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM),
              {"--trace", trace, "--port", sim.devicePath(), "upgrade", package()});
    QVERIFY(cli.waitForStarted());
    auto text = [&trace] {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(text().contains(FirstBlockEvent.toUtf8()), ReachBlockMs);
    cli.kill();
    QVERIFY(cli.waitForFinished());

    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::parse(text(), &records, &why), qPrintable(why));
    const QStringList events = tracetest::eventsOf(records);
    QVERIFY(events.contains(FirstBlockEvent));
    QVERIFY(!events.contains("exit 0"));
    // Everything the tool wrote up to the kill is there.
    const QByteArray sent = tracetest::bytesOf(records, '>');
    QVERIFY(sent.size() > FirstBlockDataAt);
    QCOMPARE(sent, sim.received().left(sent.size()));
}

void tst_CliTrace::beforeSending()
{
    // A trace that cannot be written stops the command before anything else.
    const QString nowhere = work->filePath(QStringLiteral("no folder/t.txt"));
    Outcome result = runCli({"--trace", nowhere, "--port", "/dev/null", "info"}, environment);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(
        result.err,
        QStringLiteral("Cannot write the trace %1: No such file or directory.\n").arg(nowhere));

    // A refused package is in the trace, with no byte to any port.
    QFile whole(package());
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QString cut = work->filePath(QStringLiteral("cut.bin"));
    QVERIFY(writeFile(cut, whole.read(700)));
    const QString trace = work->filePath(QStringLiteral("t.txt"));
    result = runCli({"--trace", trace, "--port", "/dev/null", "upgrade", cut}, environment);
    QCOMPARE(result.exitCode, 2);
    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(trace, &records, &why), qPrintable(why));
    QCOMPARE(tracetest::eventsOf(records).mid(4),
             (QStringList{"package refused: the y image is declared as 520 bytes but the file ends "
                          "after 92",
                          "exit 2"}));
}

void tst_CliTrace::severalGimbals()
{
    // Two gimbals at once, one failing: each has a trace of its own, named
    // after its port, with its own bytes and nothing of the other's.
    SimulatedGimbal good;
    SimulatedGimbal failing;
    SimulatedGimbal::Fault fault;
    fault.axis = 2;
    fault.step = SimulatedGimbal::Step::Erase;
    fault.kind = SimulatedGimbal::FaultKind::WrongAck;
    fault.ack = QByteArray("\x12\x11");
    failing.setFault(fault);
    QVERIFY(good.start());
    QVERIFY(failing.start());
    const QString trace = work->filePath(QStringLiteral("line.txt"));
    const Outcome result = runCli({"--trace", trace, "--port", good.devicePath(), "--port",
                                   failing.devicePath(), "upgrade", package()},
                                  environment);
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 1);
    QVERIFY(!QFile::exists(trace));

    const struct
    {
        SimulatedGimbal *sim;
        QString result;
    } gimbals[] = {{&good, QStringLiteral("result ok")},
                   {&failing, QStringLiteral("result failed: The upgrade failed on the z axis at "
                                             "erase: the bootloader sent a wrong acknowledgement "
                                             "(result -5)")}};
    for (const auto &g : gimbals) {
        const QString own = work->filePath(
            QStringLiteral("line-%1.txt").arg(QFileInfo(g.sim->devicePath()).fileName()));
        QVector<Record> records;
        QString why;
        QVERIFY2(tracetest::readFile(own, &records, &why), qPrintable(own + ": " + why));
        QCOMPARE(tracetest::bytesOf(records, '>'), g.sim->received());
        QCOMPARE(tracetest::bytesOf(records, '<'), g.sim->sent());
        const QStringList events = tracetest::eventsOf(records);
        QVERIFY2(events.last().startsWith(g.result), qPrintable(events.join('\n')));
        QVERIFY2(
            events.filter(QStringLiteral("port /dev/")).join(' ').contains(g.sim->devicePath()),
            qPrintable(events.join('\n')));
    }
}

void tst_CliTrace::replayStored_data()
{
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString progress =
        "Note: unsigned package (there is no PACKAGE.minisig).\nUpgrade: 0%\nUpgrade: 48%\n";
    QTest::newRow("identity with garbage")
        << "identity-garbage.trace" << QStringList{"info"} << 1
        << "Firmware Version:V1.2.05\nSerial Number:VT2026A0001234\n"
        << "The gimbal on PORT did not send its hardware information (no complete valid reply to "
           "the request).\n";
    QTest::newRow("good upgrade") << "upgrade-good.trace" << QStringList{"upgrade", "PACKAGE"} << 0
                                  << progress +
                                         "Upgrade: 57%\nUpgrade: 76%\nUpgrade: 100%\nUpgrade "
                                         "Completed\n"
                                  << QString();
    QTest::newRow("wrong acknowledgement of a block")
        << "upgrade-wrong-ack.trace" << QStringList{"upgrade", "PACKAGE"} << 1
        << progress + "Upgrade: 57%\nUpgrade: 76%\n"
        << "The upgrade failed on the y axis at block 2: the bootloader sent a wrong "
           "acknowledgement (result -5); the x axis already has the new firmware.\n";
    QTest::newRow("link lost at a block")
        << "upgrade-link-lost.trace" << QStringList{"upgrade", "PACKAGE"} << 1 << progress
        << "The upgrade failed on the x axis at block 2: the bootloader did not answer in time "
           "(result -138), and the link to the gimbal on PORT was lost.\n";
}

void tst_CliTrace::replayStored()
{
    QFETCH(QString, trace);
    QFETCH(QStringList, words);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QString log;
    const Outcome result =
        replayed(QDir(traceDir()).filePath(trace), QStringList{"--port", "PORT"} + words, &log);
    QVERIFY2(!log.contains("differs"), qPrintable(log));
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
}

void tst_CliTrace::differentHost_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("changedAt"); // in the x image; -1: the package as traced
    QTest::addColumn<QString>("replayLine");
    QTest::addColumn<QString>("err");

    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(QDir(traceDir()).filePath("upgrade-good.trace"), &records, &why),
             qPrintable(why));
    int axisLine = 0;
    int blockLine = 0;
    for (int i = 0; i < records.size(); ++i) {
        if (records.at(i).kind == '>' && !axisLine)
            axisLine = i + 1;
        if (records.at(i).words == FirstBlockEvent)
            blockLine = i + 2;
    }
    QVERIFY(axisLine > 0 && blockLine > 0);

    QTest::newRow("another command") << QStringList{"calibrate"} << -1
                                     << QStringLiteral("replay: the host's byte 3 differs: 0x22 "
                                                       "where line %1 of the trace has 0x13 (its "
                                                       "byte 3); no more answers")
                                            .arg(axisLine)
                                     << "The gimbal on PORT did not answer the calibration "
                                        "command within 1 second.\n";
    const int at = 100;
    const quint8 traced = quint8(pattern(600, 1).at(at));
    QTest::newRow("another package")
        << QStringList{"upgrade", "CHANGED"} << at
        << QStringLiteral("replay: the host's byte %1 differs: 0x%2 where line %3 of the trace "
                          "has 0x%4 (its byte %5); no more answers")
               .arg(FirstBlockDataAt + at + 1)
               .arg(quint8(~traced), 2, 16, QLatin1Char('0'))
               .arg(blockLine)
               .arg(traced, 2, 16, QLatin1Char('0'))
               .arg(2 + at + 1)
        << "The upgrade failed on the x axis at block 1: the bootloader did not answer in time "
           "(result -138).\n";
}

void tst_CliTrace::differentHost()
{
    QFETCH(QStringList, words);
    QFETCH(int, changedAt);
    QFETCH(QString, replayLine);
    QFETCH(QString, err);

    if (changedAt >= 0) {
        QByteArray images[3] = {pattern(600, 1), pattern(520, 2), pattern(100, 3)};
        QCOMPARE(testdata::package(images[0], images[1], images[2]), [] {
            QFile f(package());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        images[0][changedAt] = char(~images[0].at(changedAt));
        const QString changed = work->filePath(QStringLiteral("changed.bin"));
        QVERIFY(writeFile(changed, testdata::package(images[0], images[1], images[2])));
        words.replaceInStrings(QStringLiteral("CHANGED"), changed);
    }
    QString log;
    const Outcome result = replayed(QDir(traceDir()).filePath("upgrade-good.trace"),
                                    QStringList{"--port", "PORT"} + words, &log);
    QVERIFY2(lines(log).contains(replayLine), qPrintable(log));
    QCOMPARE(log.count("differs"), 1);
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, err);
}

QTEST_GUILESS_MAIN(tst_CliTrace)
#include "tst_cli_trace.moc"
