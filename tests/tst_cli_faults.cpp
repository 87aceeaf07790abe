// What a production line sees when something around the gimbals goes wrong:
// a report that cannot be written, a port that will not open among good
// ones, a station's lines and counts as they happen, a port plugged in again
// while its job still unwinds, and a stop once the upgrade has completed.
// vantrel-cli (or cli-with-ports) and gimbal-sim as separate processes.

#include "CliHarness.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <vector>

using namespace clitest;

namespace {

// A page of a tmpfs: what one small file takes, however small.
constexpr int PageBytes = 4096;
// The tmpfs the report goes to, and how much of it is left free: one page,
// which the report's lock takes, so that the record finds no room.
constexpr int TmpfsBytes = 64 * 1024;
constexpr int FillBytes = TmpfsBytes - PageBytes;
// Longer than two looks at the port list (every 500 ms in station mode).
constexpr int TwoPollsMs = 1200;
// A station's wait for a state it should reach well within this; a failing
// QTRY waits twice as long again before it reports.
constexpr int StationTimeoutMs = 20000;

// A run of a program whose lines are read while it runs.
class Running
{
public:
    ~Running()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    void start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment)
    {
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
    }
    // What it has written so far.
    const QString &out()
    {
        shown += QString::fromUtf8(process.readAllStandardOutput());
        return shown;
    }
    const QString &err()
    {
        errors += QString::fromUtf8(process.readAllStandardError());
        return errors;
    }
    bool signal(int number) { return ::kill(pid_t(process.processId()), number) == 0; }
    bool running() const { return process.state() != QProcess::NotRunning; }

    QProcess process;

private:
    QString shown;
    QString errors;
};

// The simulator's log so far.
const QString &logged(SimProcess &sim)
{
    sim.log += QString::fromLocal8Bit(sim.process.readAllStandardError());
    return sim.log;
}

QList<QJsonObject> records(const QString &path)
{
    QList<QJsonObject> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QString &line : lines(QString::fromUtf8(file.readAll())))
        out << QJsonDocument::fromJson(line.toUtf8()).object();
    return out;
}

// The ports a station's tool sees (cli-with-ports --ports-file), replaced
// whole in one rename so that it never reads half a list.
bool listPorts(const QString &file, const QStringList &ports)
{
    QSaveFile list(file);
    if (!list.open(QIODevice::WriteOnly))
        return false;
    for (const QString &port : ports)
        list.write(port.toUtf8() + "\tUSB Serial Device\n");
    return list.commit();
}

} // namespace

class tst_CliFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportOnFullDisk_data();
    void reportOnFullDisk();
    void portThatWillNotOpen();
    void stationAsItGoes();
    void pluggedInAgainWhileUnwinding();
    void stopAfterCompletedUpgrade();
    void ctrlCWhileNothingIsFlashed_data();
    void ctrlCWhileNothingIsFlashed();

private:
    bool startSims(const QList<QStringList> &arguments);
    QString writePackage();
    QProcessEnvironment environment() const { return cliEnvironment(tempDir); }

    QScopedPointer<QTemporaryDir> work;
    QString tempDir;
    std::vector<std::unique_ptr<SimProcess>> sims;
    QByteArray images[3];
};

void tst_CliFaults::initTestCase()
{
#if !defined(VANTREL_CLI_PROGRAM) || !defined(GIMBAL_SIM_PROGRAM) ||                               \
    !defined(CLI_WITH_PORTS_PROGRAM)
    QSKIP("the build did not say where vantrel-cli, cli-with-ports and gimbal-sim are");
#endif
    images[0] = pattern(1300, 1);
    images[1] = pattern(516, 2);
    images[2] = pattern(2052, 3);
}

void tst_CliFaults::init()
{
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    tempDir = work->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
}

void tst_CliFaults::cleanup()
{
    sims.clear();
    work.reset();
}

bool tst_CliFaults::startSims(const QList<QStringList> &arguments)
{
    for (const QStringList &args : arguments) {
        sims.emplace_back(new SimProcess);
        if (!sims.back()->start(args))
            return false;
    }
    return true;
}

QString tst_CliFaults::writePackage()
{
    const QString package = work->filePath(QStringLiteral("firmware.bin"));
    return writeFile(package, testdata::package(images[0], images[1], images[2])) ? package
                                                                                  : QString();
}

void tst_CliFaults::reportOnFullDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("JSON Lines") << "line.jsonl";
    QTest::newRow("CSV") << "line.csv";
}

void tst_CliFaults::reportOnFullDisk()
{
#if !defined(Q_OS_LINUX)
    QSKIP("a small tmpfs in a private mount namespace is Linux's");
#else
    QFETCH(QString, name);
    // A file system of its own, nearly full, seen by the tool only.
    if (QProcess::execute(QStringLiteral("unshare"), {"-rm", "true"}) != 0)
        QSKIP("unshare -rm is not permitted here");
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString disk = work->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    const QString report = disk + QLatin1Char('/') + name;
    QVERIFY(startSims({{}, {}}));
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=%1 tmpfs \"$1\" && head -c %2 /dev/zero > \"$1/fill\" && "
        "shift && exec \"$@\"");
    QStringList arguments{"-rm",
                          "sh",
                          "-c",
                          script.arg(TmpfsBytes).arg(FillBytes),
                          "sh",
                          disk,
                          QStringLiteral(VANTREL_CLI_PROGRAM),
                          "upgrade",
                          package,
                          "--report",
                          report};
    for (const auto &sim : sims)
        arguments << "--port" << sim->path;
    const Outcome result = runProgram(QStringLiteral("unshare"), arguments, environment());
    for (const auto &sim : sims)
        QVERIFY(sim->stop().contains("z: restart"));

    QVERIFY(!result.crashed);
    // Both gimbals were upgraded; neither record went into the report, and
    // the user hears why, for each, and where they went instead.
    QVERIFY2(lines(result.out).contains(QStringLiteral("2 ok, 0 failed")), qPrintable(result.out));
    QCOMPARE(result.err.count(QStringLiteral("No space left on device")), 2);
    for (const auto &sim : sims)
        QVERIFY2(result.err.contains(sim->path), qPrintable(result.err));
    QVERIFY2(result.err.contains("2 records of this run could not go into the report " + report),
             qPrintable(result.err));
    QCOMPARE(result.exitCode, 2);
#endif
}

void tst_CliFaults::portThatWillNotOpen()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    QVERIFY(startSims({{}, {}}));
    const QString missing = QStringLiteral("/dev/vantrel-no-such-port");
    const Outcome result = runCli(
        {"upgrade", package, "--port", sims[0]->path, "--port", missing, "--port", sims[1]->path},
        environment());
    for (const auto &sim : sims)
        QVERIFY(sim->stop().contains("z: restart"));

    QVERIFY(!result.crashed);
    QVERIFY2(lines(result.out).contains(QStringLiteral("2 ok, 1 failed")), qPrintable(result.out));
    QVERIFY2(result.err.contains(
                 "Cannot open the port /dev/vantrel-no-such-port: No such file or directory."),
             qPrintable(result.err));
    // This computer's problem, not a gimbal's: as for one gimbal.
    QCOMPARE(result.exitCode, 2);
}

void tst_CliFaults::stationAsItGoes()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("station.jsonl"));
    QVERIFY(startSims(
        {{"--serial", "VT-GOOD"}, {"--serial", "VT-BAD", "--fault", "x:erase:wrong-ack"}}));
    Running station;
    station.start(QStringLiteral(CLI_WITH_PORTS_PROGRAM),
                  {sims[0]->path, "USB Serial Device", sims[1]->path, "USB Serial Device", "--",
                   "upgrade", package, "--watch", "--report", report},
                  environment());
    QTRY_VERIFY_WITH_TIMEOUT(records(report).size() == 2, CommandTimeoutMs);

    // Through a pipe, each line as it happens, not at the end.
    for (const auto &sim : sims)
        QTRY_VERIFY2_WITH_TIMEOUT(
            QRegularExpression(QRegularExpression::escape(sim->path) + ": (ok|failed)")
                .match(station.out())
                .hasMatch(),
            qPrintable(station.out()), 5000);
    QVERIFY(station.running());
    QTRY_VERIFY2_WITH_TIMEOUT(station.out().contains("Station: 1 ok, 1 failed, 0 running"),
                              qPrintable(station.out()), 5000);

    QVERIFY(station.signal(SIGINT));
    QVERIFY(station.process.waitForFinished(CommandTimeoutMs));
    QCOMPARE(station.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(lines(station.out()).contains(QStringLiteral("1 ok, 1 failed")),
             qPrintable(station.out()));
    QCOMPARE(station.process.exitCode(), 1);
}

void tst_CliFaults::pluggedInAgainWhileUnwinding()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("station.jsonl"));
    const QString ports = work->filePath(QStringLiteral("ports.txt"));
    // It starts its new firmware slowly, and leaves and comes back meanwhile,
    // as a gimbal that restarts does.
    QVERIFY(startSims({{"--firmware-after", "1.3.00", "--boot-ms", "4000"}}));
    SimProcess &sim = *sims[0];
    QVERIFY(listPorts(ports, {sim.path}));
    Running station;
    station.start(QStringLiteral(CLI_WITH_PORTS_PROGRAM),
                  {"--ports-file", ports, "--", "upgrade", package, "--watch", "--report", report},
                  environment());
    QTRY_VERIFY_WITH_TIMEOUT(logged(sim).contains("z: restart"), CommandTimeoutMs);
    QVERIFY(listPorts(ports, {}));
    QTest::qWait(TwoPollsMs);
    QVERIFY(records(report).isEmpty());
    QVERIFY(listPorts(ports, {sim.path}));

    // The job that is still reading the identity decides; its port is not
    // taken by a second one.
    QTRY_VERIFY2_WITH_TIMEOUT(station.out().contains("Station: 1 ok, 0 failed, 0 running"),
                              qPrintable(station.out()), StationTimeoutMs);
    QVERIFY(station.signal(SIGINT));
    QVERIFY(station.process.waitForFinished(CommandTimeoutMs));
    sim.stop();
    QCOMPARE(station.process.exitCode(), 0);
    QCOMPARE(sim.log.count("axis x: bootloader"), 1);
    const QList<QJsonObject> kept = records(report);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(kept.first().value("firmware_after").toString(), QStringLiteral("1.3.00"));
}

void tst_CliFaults::stopAfterCompletedUpgrade()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("stop.jsonl"));
    // One upgraded, then silent for longer than the tool asks; one held at
    // its x erase.
    QVERIFY(startSims({{"--firmware-after", "1.3.00", "--boot-ms", "60000"},
                       {"--fault", "x:erase:late-ack", "--late-ms", "30000"}}));
    SimProcess &upgraded = *sims[0];
    SimProcess &held = *sims[1];
    Running cli;
    cli.start(
        QStringLiteral(VANTREL_CLI_PROGRAM),
        {"upgrade", package, "--report", report, "--port", upgraded.path, "--port", held.path},
        environment());
    // The identity after is asked for up to 10 s: stopped well within it.
    QTRY_VERIFY_WITH_TIMEOUT(logged(upgraded).section("z: restart", 1).contains("identity"),
                             CommandTimeoutMs);
    QVERIFY(logged(held).contains("x: erase"));
    QVERIFY(cli.signal(SIGINT));
    // One of the two is being flashed, and the warning says so.
    QTRY_VERIFY(cli.err().contains("Press Ctrl+C again"));
    QVERIFY2(cli.err().contains("\nAn upgrade is running; stopping it now can leave an axis "
                                "without firmware. Press Ctrl+C again to stop every gimbal.\n"),
             qPrintable(cli.err()));
    QVERIFY(cli.signal(SIGINT));
    QVERIFY(cli.process.waitForFinished(CommandTimeoutMs));
    for (const auto &sim : sims)
        sim->stop();

    QCOMPARE(cli.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.process.exitCode(), 128 + SIGINT);
    QMap<QString, QJsonObject> byPort;
    for (const QJsonObject &record : records(report))
        byPort.insert(record.value("port").toString(), record);
    QCOMPARE(byPort.size(), 2);
    // Every axis has its new firmware: upgraded, only its identity after
    // was not read.
    QCOMPARE(byPort.value(upgraded.path).value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(byPort.value(upgraded.path).value("failure").toString(), QString());
    QCOMPARE(byPort.value(upgraded.path).value("firmware_after").toString(), QString());
    QCOMPARE(byPort.value(held.path).value("result").toString(), QStringLiteral("stopped"));
    // The summary has both, and counts the stopped one.
    const QStringList shown = lines(cli.out());
    QVERIFY2(shown.filter(QRegularExpression("^" + QRegularExpression::escape(held.path) +
                                             " .* stopped +\\d+\\.\\d$"))
                     .size() == 1,
             qPrintable(cli.out()));
    QVERIFY2(shown.contains(QStringLiteral("1 ok, 0 failed, 1 stopped")), qPrintable(cli.out()));
}

void tst_CliFaults::ctrlCWhileNothingIsFlashed_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("reached"); // in the simulator's log
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("failure");

    // Silent: each identity request is waited for, and then the upgrade goes on.
    QTest::newRow("the identity before") << QStringList{"--silent"} << "identity 0x41"
                                         << "stopped"
                                         << "stopped by Ctrl+C: The upgrade was stopped before "
                                            "anything was sent to the gimbal.";
    // Upgraded, then slow to start its new firmware.
    QTest::newRow("the identity after")
        << QStringList{"--firmware-after", "1.3.00", "--boot-ms", "60000"} << "z: restart"
        << "ok" << QString();
}

void tst_CliFaults::ctrlCWhileNothingIsFlashed()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, reached);
    QFETCH(QString, result);
    QFETCH(QString, failure);

    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("nothing-flashed.jsonl"));
    QVERIFY(startSims({simArguments}));
    SimProcess &sim = *sims[0];
    Running cli;
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM),
              {"upgrade", package, "--report", report, "--port", sim.path}, environment());
    QTRY_VERIFY_WITH_TIMEOUT(logged(sim).contains(reached), CommandTimeoutMs);
    // Only identity requests go out: one Ctrl+C stops at once, without a warning.
    QVERIFY(cli.signal(SIGINT));
    QVERIFY(cli.process.waitForFinished(CommandTimeoutMs));
    sim.stop();

    QCOMPARE(cli.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.process.exitCode(), 128 + SIGINT);
    QVERIFY2(!cli.err().contains("Press Ctrl+C again"), qPrintable(cli.err()));
    QVERIFY2(cli.err().contains("Stopping every gimbal..."), qPrintable(cli.err()));
    const QList<QJsonObject> kept = records(report);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().value("result").toString(), result);
    QCOMPARE(kept.first().value("failure").toString(), failure);
    // Stopped before the upgrade: no axis was asked into its bootloader.
    if (result == QLatin1String("stopped"))
        QVERIFY2(!sim.log.contains("bootloader"), qPrintable(sim.log));
    // Neither images nor the package's copy are left behind.
    QCOMPARE(QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(tst_CliFaults)
#include "tst_cli_faults.moc"
