// vantrel-cli against gimbal-sim, both as separate processes talking over
// the simulator's pseudo-terminal, as a user runs them.

#include "CliHarness.h"
#include "FifoPackage.h"
#include "VantrelVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace clitest;

// Runs the command-line tool as a child process and judges it by what a user sees, its exit code
// and two output streams, and by the simulator's log of the requests that reached it. A typical
// test starts a simulator, runs the tool to its end, stops the simulator to collect the log and
// then compares. The expected exit codes are 0 for success, 1 when the gimbal failed or did not
// answer, and 2 when the tool refused or met a local problem. init() gives a test row its own
// folder, which cleanup() removes, so the rows share no files. Package images have a different
// pattern per axis, so mixed-up images would show.
class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs once, init() and cleanup() run around
    // every data row, and a slot ending in _data fills the table for the slot it is named after.
    void initTestCase();
    void init();
    void cleanup();

    void info_data();
    void info();
    void calibrate_data();
    void calibrate();
    void calibrationLinkLost();
    void upgrade();
    void upgradeSilentBootloader();
    void upgradeFailed_data();
    void upgradeFailed();
    void packageChangedAfterItsCheck();
    void upgradeTemporaryFolder_data();
    void upgradeTemporaryFolder();
    void brokenPackage_data();
    void brokenPackage();
    void refused_data();
    void refused();
    void portChosen_data();
    void portChosen();
    void portsListed();
    void version_data();
    void version();
    void help_data();
    void help();
    void manualPageAgrees();

private:
    // A clean environment for the CLI: no logging rules of the caller, and a
    // temporary location of its own, which must stay empty.
    QProcessEnvironment environment() const;

    // Owns the folder of the current row. Null outside init() to cleanup(), so a path built from
    // it must not be kept from one row to the next.
    QScopedPointer<QTemporaryDir> work;
    // A subfolder of work rather than work itself: packages and saved images lie in work and would
    // otherwise count as files the tool left behind.
    QString tempDir;
};

void tst_Cli::initTestCase()
{
#if !defined(VANTREL_CLI_PROGRAM) || !defined(GIMBAL_SIM_PROGRAM)
    // Skipping in initTestCase() skips the test functions of the whole class, so they need not
    // check for the two programs themselves.
    QSKIP("the build did not say where vantrel-cli and gimbal-sim are");
#endif
}

void tst_Cli::init()
{
    // A new folder per row: an image saved by an earlier row cannot satisfy a later comparison. If
    // a check fails here, Qt Test does not run the test function for that row.
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    tempDir = work->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
}

void tst_Cli::cleanup()
{
    // Deletes the folder with everything in it, including after a failed row, since cleanup() runs
    // then too.
    work.reset();
}

QProcessEnvironment tst_Cli::environment() const
{
    // Returned by value, so a test can add variables to its copy, as info() and
    // upgradeTemporaryFolder() do, without changing what other runs get.
    return cliEnvironment(tempDir);
}

void tst_Cli::info_data()
{
    // expected is the whole standard output, line by line. error is a fragment of standard error,
    // which info() looks at only in a failing row without debug lines.
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<bool>("portFirst");
    QTest::addColumn<bool>("debugOn");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("error");

    // Longer than the window's 21 characters: the CLI shows all of it.
    const QStringList answering{"--serial",   "VT-CLI-0123456789-ABCDEFGH",
                                "--firmware", "2.3.49",
                                "--hardware", "20,17,6,15"};
    // The four hardware numbers are joined without separators: 20, 17, 6 and 15 become 2017615.
    // The firmware version gains a leading V.
    const QStringList identity{"Hardware:2017615", "Firmware Version:V2.3.49",
                               "Serial Number:VT-CLI-0123456789-ABCDEFGH"};
    QTest::newRow("port after the command")
        << answering << false << false << 0 << identity << QString();
    QTest::newRow("port before, debug lines on")
        << answering << true << true << 0 << identity << QString();
    QTest::newRow("silent gimbal")
        << QStringList{"--silent"} << false << false << 1 << QStringList()
        << "did not send its serial number, firmware version and hardware information (no "
           "complete valid reply to the request).";
    // One missing answer must not hide the others: the two known values are still printed, yet the
    // exit code is 1. The row sets neither value, so both are the simulator's defaults.
    QTest::newRow("firmware request unanswered")
        << QStringList{"--no-reply", "firmware"} << false << false << 1
        << QStringList{"Hardware:2017615", "Serial Number:VT2026A0001234"}
        << "did not send its firmware version (no complete valid reply to the request).";
    // Terminal controls, a forged line and a backslash, as the gimbal may send them.
    QTest::newRow("controls in the serial number")
        << QStringList{"--serial", QString::fromLatin1("A\x1b[2J\x1b]0;t\x07\x7f\x9b\\\n"
                                                       "Firmware Version:V9")}
        << false << false << 0
        << QStringList{"Hardware:2017615", "Firmware Version:V1.2.05",
                       "Serial Number:A\\x1b[2J\\x1b]0;t\\x07\\x7f\\x9b\\\\\\x0aFirmware "
                       "Version:V9"}
        << QString();
}

// Checks the output both as exact lines and character by character. In the row with controls, the
// newline in the serial number must come out as the text \x0a, so the forged "Firmware Version:V9"
// stays on the serial number's line, and a real backslash is doubled so that it cannot be taken
// for the start of an escape.
void tst_Cli::info()
{
    QFETCH(QStringList, simArguments);
    QFETCH(bool, portFirst);
    QFETCH(bool, debugOn);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);
    QFETCH(QString, error);

    SimProcess sim;
    QVERIFY(sim.start(simArguments));
    QProcessEnvironment env = environment();
    if (debugOn)
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vantrel.*.debug=true"));
    // The option must be accepted on either side of the command, with the same result.
    const QStringList arguments = portFirst ? QStringList{"--port", sim.path, "info"}
                                            : QStringList{"info", "--port", sim.path};
    const Outcome result = runCli(arguments, env);
    // Stopped before the checks, so the log covers the whole run and a failing check does not
    // leave it uncollected.
    const QString log = sim.stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(lines(result.out), expected);
    // Nothing the gimbal sent reaches the terminal unescaped.
    for (const QChar c : result.out)
        QVERIFY2(c == QLatin1Char('\n') || (c.unicode() >= 0x20 && c.unicode() != 0x7F &&
                                            (c.unicode() < 0x80 || c.unicode() > 0x9F)),
                 qPrintable(result.out));
    // The three identity requests and nothing else went out.
    QCOMPARE(log.count(QStringLiteral("identity ")), 3);
    // Together with the count above this leaves room for nothing but the identity requests. It
    // holds for the silent gimbal too, so an unanswered request is not repeated.
    QCOMPARE(lines(log).size(), 3);
    if (debugOn) {
        // With debug lines on, standard error has no fixed content, so one known line is looked
        // for instead of comparing the whole.
        QVERIFY2(result.err.contains(QStringLiteral("open: true")), qPrintable(result.err));
    } else if (exitCode == 0) {
        // A successful run with a named port says nothing on standard error, which lets scripts
        // treat text there as a problem.
        QCOMPARE(result.err, QString());
    } else {
        QCOMPARE(lines(result.err).size(), 1);
        QVERIFY2(result.err.contains(error), qPrintable(result.err));
    }
}

void tst_Cli::calibrate_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<QString>("error");

    // In the silent row the progress stops at 0%: without an answer to the command the percentage
    // must not advance, and the last line on standard output stays the first progress report.
    QTest::newRow("answered") << QStringList() << 0 << "IMU Calibration Completed" << QString();
    QTest::newRow("silent") << QStringList{"--calibration-silent"} << 1 << "IMU calibration: 0%"
                            << "did not answer the calibration command";
}

void tst_Cli::calibrate()
{
    QFETCH(QStringList, simArguments);
    QFETCH(int, exitCode);
    QFETCH(QString, lastLine);
    QFETCH(QString, error);

    SimProcess sim;
    QVERIFY(sim.start(simArguments));
    const Outcome result = runCli({"calibrate", "--port", sim.path}, environment());
    const QString log = sim.stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, exitCode);
    const QStringList out = lines(result.out);
    QVERIFY(!out.isEmpty());
    QCOMPARE(out.last(), lastLine);
    if (exitCode == 0) {
        // Not a terminal: plain progress lines, ending at 100%.
        QVERIFY2(out.contains(QStringLiteral("IMU calibration: 100%")), qPrintable(result.out));
        // A carriage return would mean that the tool redraws one line in place, which is of use on
        // a terminal but garbles output captured through a pipe, as here.
        QVERIFY(!result.out.contains(QLatin1Char('\r')));
        QCOMPARE(result.err, QString());
    } else {
        QCOMPARE(lines(result.err).size(), 1);
        QVERIFY2(result.err.contains(error), qPrintable(result.err));
    }
    // The calibration command only: no identity query before it.
    QCOMPARE(lines(log).size(), 1);
    QVERIFY2(log.startsWith(QStringLiteral("calibration")), qPrintable(log));
}

// Drives the process directly, because the simulator has to be stopped while the tool is still
// running; runCli() hands back its result when the run is over.
void tst_Cli::calibrationLinkLost()
{
    SimProcess sim;
    QVERIFY(sim.start({}));
    QProcess cli;
    cli.setProcessEnvironment(environment());
#ifdef VANTREL_CLI_PROGRAM
    // The condition is there for compiling without the macro. In such a build initTestCase() has
    // already skipped this test.
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM), {"calibrate", "--port", sim.path});
#endif
    QVERIFY(cli.waitForStarted(CommandTimeoutMs));
    // The gimbal goes away about 1 s into the 4.9 s run.
    QString out;
    // The macro evaluates its expression again and again, and each evaluation appends what has
    // arrived since. The search runs over the collected text, so a line split between two reads,
    // such as "IMU calibration: 2" and "0%", is still found. 20% of 4.9 s is about 1 s, well
    // before the end.
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromLocal8Bit(cli.readAllStandardOutput()))
                                 .contains(QStringLiteral("IMU calibration: 20%")),
                             CommandTimeoutMs);
    // Ends the simulator and with it the device the tool has open; the log is of no interest here.
    sim.stop();
    QVERIFY(cli.waitForFinished(CommandTimeoutMs));
    // Appends the rest of the output to what the polling already consumed; the checks below need
    // the text of the whole run.
    out += QString::fromLocal8Bit(cli.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());

    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 1);
    QVERIFY2(!out.contains(QStringLiteral("Completed")), qPrintable(out));
    // The progress must stop with the link: counting on to 100% would tell the user that the
    // calibration went through.
    QVERIFY2(!out.contains(QStringLiteral("100%")), qPrintable(out));
    QCOMPARE(lines(err).size(), 1);
    QVERIFY2(err.contains(QStringLiteral("lost during the calibration")), qPrintable(err));
}

void tst_Cli::upgrade()
{
    // The sizes cover different last blocks, with 512 bytes to a full block: 1300 is two full
    // blocks and 276 bytes, 516 is one full block and a single word of 4 bytes, 2052 is four full
    // blocks and a single word.
    const QByteArray images[3] = {pattern(1300, 1), pattern(516, 2), pattern(2052, 3)};
    const QString package = work->filePath(QStringLiteral("firmware.bin"));
    QVERIFY(writeFile(package, testdata::package(images[0], images[1], images[2])));
    // The simulator writes the images it received here, outside the temporary folder that must be
    // empty at the end.
    const QString saved = work->filePath(QStringLiteral("saved"));

    SimProcess sim;
    QVERIFY(sim.start({"--save", saved}));
    const Outcome result = runCli({"--port", sim.path, "upgrade", package}, environment());
    const QString log = sim.stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    const QStringList out = lines(result.out);
    QVERIFY(!out.isEmpty());
    QCOMPARE(out.last(), QStringLiteral("Upgrade Completed"));
    QVERIFY2(out.contains(QStringLiteral("Upgrade: 100%")), qPrintable(result.out));

    // In the order of the images in the package, so the index of a name is also the index of the
    // image it must match.
    const char *const names[3] = {"m_x.bin", "m_y.bin", "m_z.bin"};
    for (int axis = 0; axis < 3; ++axis) {
        QFile file(QDir(saved).filePath(QString::fromLatin1(names[axis])));
        QVERIFY2(file.open(QIODevice::ReadOnly), names[axis]);
        // Compares what arrived at the gimbal with what went into the package, which shows a lost
        // or repeated block that a "Completed" message alone would not.
        QCOMPARE(file.readAll(), images[axis]);
    }
    // An upgrade goes straight to the axes: it does not ask for the identity first.
    QVERIFY2(!log.contains(QStringLiteral("identity")), qPrintable(log));
    QCOMPARE(QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_Cli::upgradeSilentBootloader()
{
    const QByteArray images[3] = {pattern(64, 1), pattern(64, 2), pattern(64, 3)};
    const QString package = work->filePath(QStringLiteral("firmware.bin"));
    QVERIFY(writeFile(package, testdata::package(images[0], images[1], images[2])));

    SimProcess sim;
    // A fault is written as axis, step and behaviour, here the x axis leaving the synchronisation
    // unanswered. For a block step its number comes in between, as in y:block:2:wrong-ack.
    QVERIFY(sim.start({"--fault", "x:sync:silent"}));
    const Outcome result = runCli({"upgrade", package, "--port", sim.path}, environment());
    const QString log = sim.stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 1);
    QVERIFY(!result.out.contains(QStringLiteral("Upgrade Completed")));
    QCOMPARE(lines(result.err).size(), 1);
    QVERIFY2(result.err.contains(QStringLiteral("x axis at sync")), qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("(result -138)")), qPrintable(result.err));
    // Nothing but x's bootloader and its synchronisation reached the gimbal.
    QVERIFY2(!log.contains(QStringLiteral("y:")) && !log.contains(QStringLiteral("erase")),
             qPrintable(log));
    QCOMPARE(QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_Cli::upgradeFailed_data()
{
    // The messages hold {port} because the device's name is not known until the simulator has
    // started; upgradeFailed() fills it in.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");      // {port} is the simulator's device
    QTest::addColumn<QString>("lastOnWire"); // the simulator's line for the failed request

    QTest::newRow("x erase answered wrongly")
        << "x:erase:wrong-ack"
        << "The upgrade failed on the x axis at erase: the bootloader sent a wrong "
           "acknowledgement (result -5)."
        << "x: erase [fault: wrong-ack]";
    // The axes are flashed in the order x, y, z, so a failure at y leaves x already renewed, and
    // the message has to say so: the gimbal now runs mixed firmware.
    QTest::newRow("y second block answered wrongly")
        << "y:block:2:wrong-ack"
        << "The upgrade failed on the y axis at block 2: the bootloader sent a wrong "
           "acknowledgement (result -5); the x axis already has the new firmware."
        << "y: block 2 (512 bytes) [fault: wrong-ack]";
    QTest::newRow("link dropped at the first z block")
        << "z:block:1:drop"
        << "The upgrade failed on the z axis at block 1: the bootloader did not answer in time "
           "(result -138), and the link to the gimbal on {port} was lost; the x and y axes "
           "already have the new firmware."
        << "z: block 1 (512 bytes) [fault: drop]";
}

void tst_Cli::upgradeFailed()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(QString, lastOnWire);

    // Chosen to give the rows the blocks they name: 1100 bytes are blocks of 512, 512 and 76, so
    // y's second block is a full one, and z's 700 bytes begin with a full block of 512.
    const QByteArray images[3] = {pattern(600, 1), pattern(1100, 2), pattern(700, 3)};
    const QString package = work->filePath(QStringLiteral("firmware.bin"));
    QVERIFY(writeFile(package, testdata::package(images[0], images[1], images[2])));

    SimProcess sim;
    QVERIFY(sim.start({"--fault", fault}));
    const Outcome result = runCli({"upgrade", package, "--port", sim.path}, environment());
    const QString log = sim.stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 1);
    QVERIFY(!result.out.contains(QStringLiteral("Completed")));
    // The whole of standard error must be this one sentence, so a second message or a stray log
    // line fails the test as well.
    QCOMPARE(lines(result.err), QStringList{error.replace("{port}", sim.path)});
    // The sequence stopped where it failed.
    const QStringList wire = lines(log);
    QVERIFY(!wire.isEmpty());
    // The failed request must be the last one received: no retry, no further block and no command
    // for the next axis may follow it.
    QCOMPARE(wire.value(wire.size() - 1), lastOnWire);
    QCOMPARE(QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_Cli::packageChangedAfterItsCheck()
{
    // Cut inside the y image after the tool's own check: the bytes checked
    // are the ones flashed, whatever becomes of the file.
    const QByteArray images[3] = {pattern(600, 1), pattern(1100, 2), pattern(700, 3)};
    const QString package = work->filePath(QStringLiteral("firmware.bin"));
    QVERIFY(writeFile(package, testdata::package(images[0], images[1], images[2])));
    const QString saved = work->filePath(QStringLiteral("saved"));

    SimProcess sim;
    QVERIFY(sim.start({"--save", saved}));
    // The last two arguments name the file and the size it is cut to: the x header and image, 4 +
    // 600, then the y header and 100 bytes of the y image, 708 in all out of 2412.
    const Outcome result = runCliWithPorts({{sim.path, "USB Serial Device"}}, {"upgrade", package},
                                           environment(), package, 4 + 600 + 4 + 100);
    sim.stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 0);
    // No port was named, so the tool takes the listed one and says which. The note goes to
    // standard error, apart from the progress.
    QCOMPARE(lines(result.err), QStringList{"Using " + sim.path + " (USB Serial Device)."});
    QCOMPARE(lines(result.out).last(), QStringLiteral("Upgrade Completed"));
    // Without this check the test would also pass if the file had never been cut, and so would
    // prove nothing.
    QCOMPARE(QFileInfo(package).size(), qint64(4 + 600 + 4 + 100)); // it was cut
    for (int axis = 0; axis < 3; ++axis)
        QCOMPARE(
            testdata::readFile(QDir(saved).filePath(QStringLiteral("m_%1.bin").arg("xyz"[axis]))),
            images[axis]);
    QCOMPARE(QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_Cli::upgradeTemporaryFolder_data()
{
    // The exit codes differ on purpose: a TMPDIR that names nothing is worked around with a note,
    // while an existing folder that cannot be used ends the run with a local error.
    QTest::addColumn<QString>("tmpdir"); // {work} is the test's own folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");

    // Qt's temporary location is then empty, which would be the working directory.
    QTest::newRow("TMPDIR names nothing")
        << "{work}/no-such-folder" << 0
        << "Note: TMPDIR ({work}/no-such-folder) names no folder; the images go to /tmp.";
    // A folder in which no folder can be made, even by root: a local problem.
    QTest::newRow("TMPDIR takes no folder")
        << "/proc" << 2
        << "The upgrade failed before anything was sent: the package could not be cut into its "
           "images in the temporary directory.";
}

void tst_Cli::upgradeTemporaryFolder()
{
    QFETCH(QString, tmpdir);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // The folder is created anew for each row, so its path can be put into the texts only here,
    // not in the data function.
    tmpdir.replace("{work}", work->path());
    error.replace("{work}", work->path());
    // Meant for the /proc row on a system without that folder. The other row also names no folder,
    // but expects exit code 0 and must not be skipped.
    if (!QFileInfo(tmpdir).isDir() && exitCode != 0)
        QSKIP("no such folder here");

    const QByteArray images[3] = {pattern(1300, 1), pattern(516, 2), pattern(2052, 3)};
    const QString package = work->filePath(QStringLiteral("firmware.bin"));
    QVERIFY(writeFile(package, testdata::package(images[0], images[1], images[2])));
    // A working directory of its own, empty at the start, so whatever turns up in it during the
    // run was put there by the tool.
    const QString workingDir = work->filePath(QStringLiteral("cwd"));
    QVERIFY(QDir().mkpath(workingDir));

    // A late erase answer keeps the images on the disk long enough to be seen.
    SimProcess sim;
    QVERIFY(sim.start({"--fault", "x:erase:late-ack", "--late-ms", "300"}));
    QProcessEnvironment env = environment();
    // Replaces the temporary folder that environment() had set; tempDir plays no part in this
    // test.
    env.insert(QStringLiteral("TMPDIR"), tmpdir);
    QStringList seen;
    const Outcome result = runCli({"--port", sim.path, "upgrade", package}, env, workingDir, &seen);
    const QString log = sim.stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, exitCode);
    // Exactly one line in both rows: the note of the successful run or the error of the failed
    // one.
    QCOMPARE(lines(result.err), QStringList{error});
    // Never a file in the working directory.
    QCOMPARE(seen, QStringList());
    if (exitCode == 0) {
        QCOMPARE(lines(result.out).last(), QStringLiteral("Upgrade Completed"));
    } else {
        // The images are cut before anything is sent, so a failure there must not have put any
        // axis into its bootloader.
        QVERIFY2(!log.contains(QStringLiteral("axis")), qPrintable(log));
        QVERIFY(!result.out.contains(QStringLiteral("Completed")));
    }
}

void tst_Cli::brokenPackage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    const QByteArray whole[3] = {pattern(40, 1), pattern(40, 2), pattern(40, 3)};
    // Three parts of a 4-byte header and 40 bytes each, 132 bytes in all. Taking 131 cuts the last
    // byte of the z image; taking 46 leaves x whole and half of y's header.
    const QByteArray good = testdata::package(whole[0], whole[1], whole[2]);
    QTest::newRow("ends in the z image") << good.left(good.size() - 1) << "z image";
    QTest::newRow("ends in the y header") << good.left(4 + 40 + 2) << "header of the y part";
    const QByteArray empty[3] = {pattern(40, 1), QByteArray(), pattern(40, 3)};
    QTest::newRow("empty y part") << testdata::package(empty[0], empty[1], empty[2]) << "y part";
    // No bytes stand for no file: brokenPackage() then writes nothing and passes the tool a path
    // that does not exist.
    QTest::newRow("missing file") << QByteArray() << "cannot be read";
#if defined(Q_OS_UNIX)
    // Opening a pipe would wait for a writer for ever.
    QTest::newRow("named pipe") << QByteArray("<pipe>") << "not a regular file";
#endif
}

// Expects a package to be judged before the port is used: one line naming the file and the reason,
// exit code 2, and not a single request in the simulator's log.
void tst_Cli::brokenPackage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    const QString package = work->filePath(QStringLiteral("broken.bin"));
#if defined(Q_OS_UNIX)
    // Declared outside the block below so that the pipe lives until the last check, after the tool
    // has run.
    std::unique_ptr<upgradetest::FifoPackage> pipe;
    if (bytes == "<pipe>") {
        pipe.reset(new upgradetest::FifoPackage(package));
        QVERIFY(pipe->isValid());
        // The marker is not package content. Clearing it skips the write below, which would
        // otherwise open the pipe itself.
        bytes.clear();
    }
#endif
    if (!bytes.isEmpty())
        QVERIFY(writeFile(package, bytes));

    SimProcess sim;
    QVERIFY(sim.start({}));
    const Outcome result = runCli({"upgrade", package, "--port", sim.path}, environment());
    const QString log = sim.stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QString());
    QCOMPARE(lines(result.err).size(), 1);
    QVERIFY2(result.err.contains(reason), qPrintable(result.err));
    QVERIFY2(result.err.contains(package), qPrintable(result.err));
    QCOMPARE(log, QString()); // not one request
#if defined(Q_OS_UNIX)
    // A reason in the output does not prove that the pipe was left alone, so this also asks the
    // pipe whether a reader was ever waiting on it.
    if (pipe)
        QVERIFY2(!pipe->readerWasBlocked(), "the pipe was opened");
#endif
}

void tst_Cli::refused_data()
{
    // No simulator takes part. The ports named in these rows do not exist or are /dev/null,
    // because the refusal must not depend on a gimbal answering.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    QTest::newRow("port that does not exist")
        << QStringList{"info", "--port", "/dev/vantrel-no-such-port"}
        << "Cannot open the port /dev/vantrel-no-such-port: No such file or directory.";
    QTest::newRow("unknown command") << QStringList{"flash"} << "Unknown command \"flash\"";
    QTest::newRow("upgrade without a file")
        << QStringList{"upgrade", "--port", "/dev/null"} << "needs the firmware package";
    QTest::newRow("one port twice")
        << QStringList{"info", "--port", "a", "--port", "a"} << "The port a is given twice.";
    // The newline is part of the expected text: the sentence has to end there, with nothing added
    // behind the option's name.
    QTest::newRow("unknown option")
        << QStringList{"info", "--flash"} << "Unknown option 'flash'.\n";
    // Written as UTF-8, whatever the locale: the name comes back whole.
    QTest::newRow("Chinese file name")
        << QStringList{"upgrade", QStringLiteral("固件 1.2.bin"), "--port", "/dev/null"}
        << QStringLiteral("Cannot use 固件 1.2.bin: ");
}

void tst_Cli::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);

    const Outcome result = runCli(arguments, environment());
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.contains(reason), qPrintable(result.err));
    QVERIFY2(result.err.size() < 300, qPrintable(result.err)); // a sentence, not a log
    // Catches a doubled full stop, which appears when a reason that already ends in one is put
    // into a sentence that adds its own.
    QVERIFY2(!result.err.contains(QLatin1String("..")), qPrintable(result.err));
}

void tst_Cli::version_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{"--version"};
    // Nothing else is done: the port is not even opened.
    QTest::newRow("with a command")
        << QStringList{"info", "--port", "/dev/vantrel-no-such-port", "--version"};
}

void tst_Cli::version()
{
    QFETCH(QStringList, arguments);
    const Outcome result = runCli(arguments, environment());
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 0);
    // The whole output is compared, including the final newline. VANTREL_VERSION has to be a
    // string literal, since it is joined to its neighbours at compile time.
    QCOMPARE(result.out, QStringLiteral("vantrel-cli " VANTREL_VERSION "\n"));
    QCOMPARE(result.err, QString());
}

void tst_Cli::help_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << "--help";
    QTest::newRow("-h") << "-h";
    // As Windows programs take them.
    QTest::newRow("-?") << "-?";
    QTest::newRow("/?") << "/?";
}

// Each spelling stands alone on the command line, without a command or a port, and must still
// succeed, with the help on standard output and nothing on standard error.
void tst_Cli::help()
{
    QFETCH(QString, option);
    const Outcome result = runCli({option}, environment());
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.startsWith(QLatin1String(
                 "Usage: vantrel-cli [--port NAME]... [--all] [--trace FILE] COMMAND\n")),
             qPrintable(result.out));
    QVERIFY2(result.out.contains(QLatin1String("--version")), qPrintable(result.out));
    // The names and the quoting of this system.
    QVERIFY2(result.out.contains(QLatin1String("/dev/pts/3")), qPrintable(result.out));
    QVERIFY2(!result.out.contains(QLatin1String("COM3")), qPrintable(result.out));
    QCOMPARE(result.err, QString());
}

void tst_Cli::manualPageAgrees()
{
#ifndef VANTREL_MANUAL_PAGE
    QSKIP("the build did not say where the manual page is");
#else
    const Outcome result = runCli({"--help"}, environment());
    QCOMPARE(result.exitCode, 0);
    // The manual page names every option and command --help names, and no other.
    QFile page(QStringLiteral(VANTREL_MANUAL_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly));
    // The page's source writes a hyphen as \-, so an option appears there as \-\-port. Turning
    // these into plain hyphens lets one expression read both texts.
    const QString manual = QString::fromUtf8(page.readAll()).replace(QLatin1String("\\-"), "-");
    // The look-behind rejects a match inside a longer word or a run of hyphens: "[--port" yields
    // --port, while "a--port" yields nothing.
    const QRegularExpression optionName(QStringLiteral("(?<![\\w-])(--[a-z][a-z0-9-]*)"));
    auto options = [&optionName](const QString &text) {
        QStringList found;
        for (auto it = optionName.globalMatch(text); it.hasNext();)
            found << it.next().captured(1);
        // The two texts mention options in different places and a different number of times, so
        // duplicates go and the rest is sorted; what is compared is the set of names.
        found.removeDuplicates();
        found.sort();
        return found;
    };
    QCOMPARE(options(manual), options(result.out));
    // Unlike the options, the commands are neither sorted nor stripped of duplicates, so both
    // texts must also list them in the same order.
    auto commands = [](const QString &section, const QString &pattern) {
        QStringList found;
        const QRegularExpression word(pattern, QRegularExpression::MultilineOption);
        for (auto it = word.globalMatch(section); it.hasNext();)
            found << it.next().captured(1);
        return found;
    };
    const int helpStart = result.out.indexOf(QLatin1String("Commands:"));
    const int manualStart = manual.indexOf(QLatin1String(".SH COMMANDS"));
    // A missing heading gives -1. Stopping here reports that, instead of comparing sections cut at
    // a wrong place.
    QVERIFY(helpStart >= 0 && manualStart >= 0);
    // In the page a command is the first word of the .B or .BI line after .TP; in the help it
    // follows exactly two spaces at the start of a line, so deeper-indented continuation lines do
    // not count.
    QCOMPARE(commands(manual.mid(manualStart, manual.indexOf(".SH OPTIONS") - manualStart),
                      QStringLiteral("^\\.TP\n\\.BI? ([a-z][a-z-]*)")),
             commands(result.out.mid(helpStart, result.out.indexOf("Options:") - helpStart),
                      QStringLiteral("^  ([a-z][a-z-]*)")));
#endif
}

void tst_Cli::portChosen_data()
{
    // Numbers 0 and 1 select one of the two simulators, and chosen is an index into this list, not
    // a simulator. In the first row port 1 leads to simulator 1, while the unsuitable last port
    // leads to simulator 0, so wrongly taking it would show.
    QTest::addColumn<QList<int>>("simulators"); // the simulator each listed port leads to
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<int>("chosen"); // the port the tool takes, -1 none

    // The window's scan keeps the last port it opens.
    QTest::newRow("two gimbals, then another port")
        << QList<int>{0, 1, 0}
        << QStringList{"USB Serial Device", "STMicroelectronics Virtual COM Port",
                       "Communications Port"}
        << 1;
    QTest::newRow("a gimbal, another port, a gimbal")
        << QList<int>{1, 1, 0} << QStringList{"USB Serial Device", "Bluetooth link", "USB Serial"}
        << 2;
    // Lower-case "usb" does not count: the search for USB or STM in a description is
    // case-sensitive.
    QTest::newRow("no gimbal among them")
        << QList<int>{0, 1, 0}
        << QStringList{"usb serial device", "Bluetooth link", "Communications Port"} << -1;
}

void tst_Cli::portChosen()
{
    QFETCH(QList<int>, simulators);
    QFETCH(QStringList, descriptions);
    QFETCH(int, chosen);

    // Different serial numbers let the output itself show which simulator answered.
    SimProcess sims[2];
    QVERIFY(sims[0].start({"--serial", "FIRST-GIMBAL"}));
    QVERIFY(sims[1].start({"--serial", "SECOND-GIMBAL"}));
    QList<Port> ports;
    for (int i = 0; i < simulators.size(); ++i)
        ports.append(Port{sims[simulators.at(i)].path, descriptions.at(i)});
    const Outcome result = runCliWithPorts(ports, {"info"}, environment());
    const QString logs[2] = {sims[0].stop(), sims[1].stop()};

    QVERIFY(!result.crashed);
    if (chosen < 0) {
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QString());
        QCOMPARE(lines(result.err),
                 QStringList{"No serial port looks like a gimbal (none has USB or STM in its "
                             "description); connect it, or name its port with --port."});
        // With no suitable port nothing may be sent at all, not even to find out what is
        // connected.
        QCOMPARE(logs[0] + logs[1], QString());
        return;
    }
    // From list index to simulator: in the second row chosen is 2, entry 2 of the list is 0, and
    // so FIRST-GIMBAL must answer.
    const int answering = simulators.at(chosen);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(lines(result.err), QStringList{"Using " + ports.at(chosen).name + " (" +
                                            ports.at(chosen).description + ")."});
    // The serial number is the third line, after hardware and firmware. value() gives an empty
    // string if the output is shorter, so the comparison fails instead of reading past the end.
    QCOMPARE(lines(result.out).value(2), QStringLiteral("Serial Number:") +
                                             (answering == 0 ? "FIRST-GIMBAL" : "SECOND-GIMBAL"));
    QCOMPARE(lines(logs[answering]).size(), 3);
    // The other simulator must have received nothing: the choice is made from the descriptions,
    // not by trying the ports.
    QCOMPARE(logs[1 - answering], QString());
}

void tst_Cli::portsListed()
{
    // Descriptions come from the device: they are shown, never obeyed.
    const QList<Port> ports{{"ttyS0", ""},
                            {"ttyACM0", QString::fromLatin1("STM32 \x1b\x1b]0;owned\x07 Port")},
                            {"ttyUSB10", QString::fromLatin1("USB Serial\r\nttyS9  forged")},
                            {"rfcomm0", "Bluetooth link"}};
    const Outcome result = runCliWithPorts(ports, {"ports"}, environment());

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    // Names are padded to the longest one, ttyUSB10 with 8 characters, plus two spaces. The order
    // is that of the list, not sorted. The line break in the third description must be escaped, or
    // its remainder would look like a row for a port ttyS9.
    QCOMPARE(lines(result.out), (QStringList{"ttyS0     (no description)",
                                             "ttyACM0   STM32 \\x1b\\x1b]0;owned\\x07 Port  gimbal",
                                             "ttyUSB10  USB Serial\\x0d\\x0attyS9  forged  gimbal",
                                             "rfcomm0   Bluetooth link"}));

    // Having no ports is an answer, not an error: the exit code is 0, and the remark goes to
    // standard error so that a script reading the list gets nothing.
    const Outcome none = runCliWithPorts({}, {"ports"}, environment());
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(none.out, QString());
    QCOMPARE(lines(none.err), QStringList{"No serial ports found."});
}

// Runs with a QCoreApplication, so no display is needed. The include below is required because a
// class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
