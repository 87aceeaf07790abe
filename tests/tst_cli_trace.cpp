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
#include <sys/stat.h>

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
// Counted from 0: nine bytes go out before the data, so data byte 0 is the host's tenth byte.
// differentHost adds 1 when it builds a message, as the replay counts bytes from 1.
constexpr int FirstBlockDataAt = 3 + 2 + 2 + 2;
// The last line of a checked replay whose host sent exactly the trace.
const QString CheckPassed = QStringLiteral("check: the host sent exactly the trace's bytes");

// Empty when the build named no folder; initTestCase skips the whole program in that case.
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
    // Expected texts rely on this file's exact contents: differentHost rebuilds it from its three
    // patterns and compares, and the sizes of its images stand in the block events of the tables.
    return QDir(traceDir()).filePath(QStringLiteral("small.bin"));
}

// The head's record of package(): its path, SHA-256 and sizes.
QString packageEvent()
{
    // The hash is taken from the file on each call, but the sizes are written out. The images add
    // up to 600 + 520 + 100 = 1220 bytes, so 12 of the 1232 are not image data. A file that does
    // not open hashes as empty, and the comparison with the trace then fails.
    QFile file(package());
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return QStringLiteral("package %1, SHA-256 %2, 1232 bytes, images x 600, y 520, z 100 bytes")
        .arg(QFileInfo(package()).absoluteFilePath(),
             QString::fromLatin1(testdata::sha256Hex(bytes)));
}

// The command with its placeholders filled in.
QStringList command(const QStringList &words, const QString &port, const QString &packagePath)
{
    // Only a word that is exactly PORT or PACKAGE is replaced, so a word that merely contains one
    // stays as it is. CHANGED is not known here: differentHost puts that path in beforehand.
    QStringList filled;
    for (const QString &w : words)
        filled << (w == QLatin1String("PORT")      ? port
                   : w == QLatin1String("PACKAGE") ? packagePath
                                                   : w);
    return filled;
}

QByteArray readAll(const QString &path)
{
    // A file that does not open gives the same empty result as an empty file.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when wanted appear in events in this order, perhaps with others between.
bool inOrder(const QStringList &events, const QStringList &wanted, QString *missing)
{
    // One pass with a single cursor: wanted a, c against events a, b, c matches a at 0, skips b
    // and matches c at 2. *missing is written on failure only.
    int at = 0;
    for (const QString &w : wanted) {
        while (at < events.size() && events.at(at) != w)
            ++at;
        // The events ran out before w was found: it is absent, or stands only before the previous
        // match.
        if (at == events.size()) {
            *missing = w;
            return false;
        }
        // Stepping past the match means one event cannot serve two wanted entries, so a text
        // listed twice has to occur twice.
        ++at;
    }
    return true;
}

} // namespace

// QtTest runs initTestCase once, then init before each row of each test. A slot ending in _data
// builds the rows that the slot of the same name fetches by column name, so the names in addColumn
// and QFETCH have to agree. Rows share no files of their own making: what a test writes goes under
// work.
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
    void refusedTrace_data();
    void refusedTrace();
    void traceFailsMidRun();
    void severalGimbals();
    void replayStored_data();
    void replayStored();
    void differentHost_data();
    void differentHost();
    void simRefuses_data();
    void simRefuses();

private:
    // Runs the command against a replay of trace; the port in its messages
    // reads PORT, and *log gets what the replay logged. With checkExit the
    // replay checks the host, and *checkExit gets its exit code once it has
    // ended by itself (-1 if it did not).
    Outcome replayed(const QString &trace, const QStringList &words, QString *log,
                     int *checkExit = nullptr);

    // Held by pointer so that init can replace it; deleting a QTemporaryDir also removes the
    // folder and what is in it.
    QScopedPointer<QTemporaryDir> work;
    // What the child processes run with. It is built on a folder inside work, so it has to be made
    // anew whenever work is.
    QProcessEnvironment environment;
};

// A skip or a failure here keeps QtTest from running any of the tests, so they may take the
// programs and the package for granted.
void tst_CliTrace::initTestCase()
{
#if !defined(VANTREL_CLI_PROGRAM) || !defined(GIMBAL_SIM_PROGRAM) || !defined(VANTREL_TRACES_DIR)
    QSKIP("the build did not say where vantrel-cli, gimbal-sim and the traces are");
#endif
    QVERIFY(QFile::exists(package()));
}

void tst_CliTrace::init()
{
    // The previous row's folder goes away here, with its traces, links and FIFOs, so the fixed
    // names such as t.txt are free again.
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    // A folder of its own for temporary files keeps them apart from the files the tests create and
    // compare directly in work.
    const QString tempDir = work->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
    environment = cliEnvironment(tempDir);
}

// Starts gimbal-sim on the trace, runs vantrel-cli to its end against the port it offers, then
// collects the log. A replay that does not start gives a default Outcome and whatever it logged,
// so callers check the log first to get a useful failure message.
Outcome tst_CliTrace::replayed(const QString &trace, const QStringList &words, QString *log,
                               int *checkExit)
{
    SimProcess replay;
    // Set before anything can return, so callers may pass an uninitialised int.
    if (checkExit)
        *checkExit = -1;
    if (!replay.start(checkExit ? QStringList{"--replay", trace, "--check"}
                                : QStringList{"--replay", trace})) {
        *log = replay.stop();
        return Outcome();
    }
    // PORT can be filled in only now, as replay.path is known once the replay has started.
    Outcome outcome = runCli(command(words, replay.path, package()), environment);
    // Over once the tool has closed the port.
    if (checkExit && replay.process.waitForFinished(CommandTimeoutMs) &&
        replay.process.exitStatus() == QProcess::NormalExit)
        *checkExit = replay.process.exitCode();
    *log = replay.stop();
    // The device path and the package's folder depend on the run and the machine. With
    // placeholders in their place the texts can be compared with fixed strings, or with another
    // run that had the same replacements.
    outcome.err.replace(replay.path, QStringLiteral("PORT"));
    outcome.out.replace(package(), QStringLiteral("PACKAGE"));
    return outcome;
}

void tst_CliTrace::recordAndReplay_data()
{
    // Only "wrong ack" and "garbage" change the simulated gimbal; another value leaves it as
    // constructed.
    QTest::addColumn<QString>("gimbal");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("events");

    // A block holds up to 512 bytes: x with 600 takes 512 + 88, and z with 100 fits in one.
    // Several events in between, such as the y blocks, are left out, which inOrder allows.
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
    // The y image has 520 bytes, so its second block carries the last 520 - 512 = 8.
    QTest::newRow("wrong acknowledgement of a block")
        << "wrong ack" << QStringList{"upgrade", "PACKAGE"} << 1
        << QStringList{"y: block 2 (8 bytes)",
                       "upgrade failed on the y axis at block 2: the bootloader sent a wrong "
                       "acknowledgement (result -5)",
                       "exit 1"};
    // Garbage in answer to the first request does not stop the other two: their values are still
    // expected, and the missing one makes the exit code 1.
    QTest::newRow("identity with garbage")
        << "garbage" << QStringList{"info"} << 1
        << QStringList{"identity request 0x41 (hardware information)",
                       "identity request 0x42 (firmware version)",
                       "identity firmware version: 1.2.05",
                       "identity request 0x40 (serial number)",
                       "identity serial number: VT2026A0001234",
                       "exit 1"};
}

// The trace is judged twice: first against what the simulator itself saw on the wire, then by
// replaying it and expecting the same exit code and output from the tool.
void tst_CliTrace::recordAndReplay()
{
    QFETCH(QString, gimbal);
    QFETCH(QStringList, words);
    QFETCH(int, exitCode);
    QFETCH(QStringList, events);

    SimulatedGimbal sim;
    if (gimbal == QLatin1String("wrong ack")) {
        SimulatedGimbal::Fault fault;
        // Axes and blocks count from 0 in a Fault but blocks from 1 in events: axis 1 with block 1
        // is the "y: block 2" of the row.
        fault.axis = 1;
        fault.step = SimulatedGimbal::Step::Block;
        fault.block = 1;
        fault.kind = SimulatedGimbal::FaultKind::WrongAck;
        fault.ack = QByteArray("\x12\x11");
        sim.setFault(fault);
    } else if (gimbal == QLatin1String("garbage")) {
        // The length is given because the third byte is zero: without it the array would end after
        // two bytes.
        sim.setIdentityReply(0x41, {{QByteArray("\xA5\x5A\x00\xFF\x13\x37", 6), 0}});
    }
    QVERIFY(sim.start());
    const QString trace = work->filePath(QStringLiteral("t.txt"));
    // No port is passed to command() since the rows' words hold no PORT; --port comes with the
    // real device path here and with the placeholder in the replay below.
    const QStringList arguments =
        QStringList{"--trace", trace, "--port", sim.devicePath()} + command(words, {}, package());
    Outcome original = runCli(arguments, environment);
    QVERIFY(!original.crashed);
    QCOMPARE(original.exitCode, exitCode);
    // The same replacements as in replayed(), or the comparisons at the end would fail on the
    // paths alone.
    original.err.replace(sim.devicePath(), QStringLiteral("PORT"));
    original.out.replace(package(), QStringLiteral("PACKAGE"));

    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(trace, &records, &why), qPrintable(why));
    // Byte for byte the wire, both ways.
    QCOMPARE(tracetest::bytesOf(records, '>'), sim.received());
    QCOMPARE(tracetest::bytesOf(records, '<'), sim.sent());
    const QStringList seen = tracetest::eventsOf(records);
    // Entries 0 to 4 are the head common to these runs; an upgrade adds two more at 5 and 6, so
    // seven is the least that the checks below can index.
    QVERIFY(seen.size() > 6);
    QVERIFY2(seen.at(0).startsWith("start ") && seen.at(0).endsWith('Z'), qPrintable(seen.at(0)));
    QVERIFY2(seen.at(1).startsWith("vantrel-cli "), qPrintable(seen.at(1)));
    QVERIFY2(seen.at(2).startsWith("system "), qPrintable(seen.at(2)));
    QVERIFY2(seen.at(3).startsWith(QStringLiteral("Qt %1 ").arg(qVersion())),
             qPrintable(seen.at(3)));
    // Only the end is compared, so the way the program itself is named in front of its arguments
    // is left open.
    QVERIFY2(seen.at(4).startsWith("command line ") && seen.at(4).endsWith(arguments.join(' ')),
             qPrintable(seen.at(4)));
    // The package always, whether or not a checksum was checked; then the mode.
    QStringList head;
    // For upgrade the package line stands at 5 and the mode at 6; for info the mode is at 5.
    if (words.first() == "upgrade")
        head << packageEvent();
    head << "mode single, port " + sim.devicePath() + ", 115200 baud, 8N1, no flow control";
    QCOMPARE(seen.mid(5, head.size()), head);
    QString missing;
    QVERIFY2(inOrder(seen, events, &missing), qPrintable(missing + " in\n" + seen.join('\n')));
    // From here on the answers come from the trace alone.
    sim.stop();

    QString log;
    int checkExit;
    const Outcome replay = replayed(trace, QStringList{"--port", "PORT"} + words, &log, &checkExit);
    QVERIFY2(log.contains("replay: end of the trace"), qPrintable(log));
    QVERIFY2(checkExit == 0 && lines(log).last() == CheckPassed, qPrintable(log));
    QVERIFY(!replay.crashed);
    // The recorded run is the reference, so a row that fails has to fail again with the same code
    // and the same messages.
    QCOMPARE(replay.exitCode, original.exitCode);
    QCOMPARE(replay.out, original.out);
    QCOMPARE(replay.err, original.err);
}

// kill() sends SIGKILL, which the tool cannot catch, so nothing can be written or flushed at exit:
// what is read afterwards had already reached the file.
void tst_CliTrace::killedRun()
{
    SimulatedGimbal sim;
    // At 9600 baud and 8N1 a byte takes ten bits, so 512 bytes last about 0.53 s on a line of that
    // speed, which leaves time to see the block's event and kill the tool.
    sim.setPacing(SlowBaud);
    QVERIFY(sim.start());
    const QString trace = work->filePath(QStringLiteral("killed.txt"));
    // Run directly and not through runCli, which returns the outcome of a finished command; this
    // one has to be stopped halfway.
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM),
              {"--trace", trace, "--port", sim.devicePath(), "upgrade", package()});
    QVERIFY(cli.waitForStarted());
    // Opens the file anew on each call, as the tool is still writing it; until the file exists the
    // result is empty and the polling goes on.
    auto text = [&trace] {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(text().contains(FirstBlockEvent.toUtf8()), ReachBlockMs);
    cli.kill();
    QVERIFY(cli.waitForFinished());

    QVector<Record> records;
    QString why;
    // The whole text has to parse, including its last line.
    QVERIFY2(tracetest::parse(text(), &records, &why), qPrintable(why));
    const QStringList events = tracetest::eventsOf(records);
    QVERIFY(events.contains(FirstBlockEvent));
    QVERIFY(!events.contains("exit 0"));
    // Everything the tool wrote up to the kill is there.
    const QByteArray sent = tracetest::bytesOf(records, '>');
    // More than nine bytes means that at least one byte of block data is on record, not just the
    // commands before it.
    QVERIFY(sent.size() > FirstBlockDataAt);
    // The trace has to be a prefix of what arrived. The gimbal may have received more, but if the
    // trace claimed more, left() would return the shorter array and the comparison would fail.
    QCOMPARE(sent, sim.received().left(sent.size()));
}

void tst_CliTrace::beforeSending()
{
    // A trace that cannot be written stops the command before anything else.
    const QString nowhere = work->filePath(QStringLiteral("no folder/t.txt"));
    // /dev/null serves as the port since no gimbal is needed: the runs in this test are expected
    // to end with exit code 2 before one would answer.
    Outcome result = runCli({"--trace", nowhere, "--port", "/dev/null", "info"}, environment);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.err,
             QStringLiteral("Cannot write the trace %1: the folder %2 does not exist.\n")
                 .arg(nowhere, work->filePath(QStringLiteral("no folder"))));

    // A refused package is in the trace, with no byte to any port.
    QFile whole(package());
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // 700 bytes keep the x image whole and 92 of the 520 bytes of y; the other 8 are not image
    // data, and nothing is left for z.
    const QString cut = work->filePath(QStringLiteral("cut.bin"));
    QVERIFY(writeFile(cut, whole.read(700)));
    const QString trace = work->filePath(QStringLiteral("t.txt"));
    result = runCli({"--trace", trace, "--port", "/dev/null", "upgrade", cut}, environment);
    QCOMPARE(result.exitCode, 2);
    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(trace, &records, &why), qPrintable(why));
    // mid(5) without a length runs to the last event, so a mode line or any other event besides
    // these three would fail the comparison.
    QCOMPARE(tracetest::eventsOf(records).mid(5),
             (QStringList{QStringLiteral("package %1, SHA-256 %2, 700 bytes, images x 600, y 92, "
                                         "z 0 bytes")
                              .arg(cut, QString::fromLatin1(testdata::sha256Hex(readAll(cut)))),
                          "package refused: the y image is declared as 520 bytes but the file ends "
                          "after 92",
                          "exit 2"}));

    // One that cannot be read is told so in the head, for the check's reason.
    const QString folder = work->filePath(QStringLiteral("folder.bin"));
    // A directory exists under the given name but has no contents to read, so there is no hash or
    // size to report.
    QVERIFY(QDir().mkpath(folder));
    // With the old trace gone, the records read next can only come from the second run.
    QVERIFY(QFile::remove(trace));
    result = runCli({"--trace", trace, "--port", "/dev/null", "upgrade", folder}, environment);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(tracetest::readFile(trace, &records, &why), qPrintable(why));
    QCOMPARE(
        tracetest::eventsOf(records).mid(5),
        (QStringList{QStringLiteral("package %1 cannot be read: it is a directory").arg(folder),
                     "package refused: the file cannot be read: it is a directory", "exit 2"}));
}

void tst_CliTrace::refusedTrace_data()
{
    // refusedTrace turns the words in capitals into paths, takes a value starting with a slash as
    // it is, and puts any other name inside work.
    QTest::addColumn<QString>("trace"); // PACKAGE, SIDECAR, REPORT, PORT, or a file in the folder
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<QString>("why");

    // The report is a file of the run only when this option is given, so the row that names it as
    // the trace needs it.
    const QStringList fleet{"--report", "REPORT"};
    QTest::newRow("the package") << "PACKAGE" << QStringList()
                                 << "it is the firmware package of "
                                    "this run.";
    QTest::newRow("its checksum file")
        << "SIDECAR" << QStringList() << "it is the package's checksum file of this run.";
    QTest::newRow("the report") << "REPORT" << fleet << "it is the report of this run.";
    QTest::newRow("the port") << "PORT" << QStringList() << "it is a port of this run.";
    QTest::newRow("the port, with a report") << "PORT" << fleet << "it is a port of this run.";
    QTest::newRow("a file that is no trace")
        << "notes.txt" << QStringList() << "it exists and is not a trace, so it is left as it is.";
    // Opening a FIFO for writing waits until someone reads it, so a tool that opened it before
    // looking at its type would hang here.
    QTest::newRow("a FIFO without a reader")
        << "fifo" << QStringList() << "it is not a regular file (a FIFO, a device or a socket).";
    QTest::newRow("a device") << "/dev/full" << QStringList()
                              << "it is not a regular file (a FIFO, a device or a socket).";
}

// One setting holds every file that a row may name, so the checks at the end cover them all
// whichever was given as the trace.
void tst_CliTrace::refusedTrace()
{
    QFETCH(QString, trace);
    QFETCH(QStringList, more);
    QFETCH(QString, why);

    // Refused before any byte, leaving every file as it was.
    SimulatedGimbal sim;
    QVERIFY(sim.start());
    // A copy, because one row names the package as the trace: if the refusal failed, the stored
    // package would be overwritten.
    const QString pkg = work->filePath("fw.bin");
    QVERIFY(writeFile(pkg, readAll(package())));
    // The layout that sha256sum writes: the hash, two spaces, the file name.
    const QByteArray sum = testdata::sha256Hex(readAll(package())) + "  fw.bin\n";
    QVERIFY(writeFile(pkg + ".sha256", sum));
    QVERIFY(writeFile(work->filePath("notes.txt"), "Keep these.\n"));
    QVERIFY(writeFile(work->filePath("report.jsonl"), "{\"port\":\"earlier\"}\n"));
    QCOMPARE(::mkfifo(QFile::encodeName(work->filePath("fifo")).constData(), 0600), 0);
    const QMap<QString, QString> names{{"PACKAGE", pkg},
                                       {"SIDECAR", pkg + ".sha256"},
                                       {"REPORT", work->filePath("report.jsonl")},
                                       {"PORT", sim.devicePath()}};
    // The second argument is the fallback for a name not in the map: notes.txt becomes a path in
    // work, /dev/full stays.
    const QString path = names.value(trace, trace.startsWith('/') ? trace : work->filePath(trace));
    QStringList arguments{"--trace", path, "--port", sim.devicePath(), "upgrade", pkg};
    // replaceInStrings changes the list in place and returns it; more is this test's own copy, so
    // the table row is unaffected.
    arguments += more.replaceInStrings("REPORT", names.value("REPORT"));

    const Outcome result = runCli(arguments, environment);
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.err, QStringLiteral("Cannot write the trace %1: %2\n").arg(path, why));
    // The simulator's own count of bytes, so this does not depend on what the tool says it sent.
    QCOMPARE(sim.received(), QByteArray());
    QCOMPARE(readAll(pkg), readAll(package()));
    QCOMPARE(readAll(pkg + ".sha256"), sum);
    QCOMPARE(readAll(work->filePath("notes.txt")), QByteArray("Keep these.\n"));
    QCOMPARE(readAll(work->filePath("report.jsonl")), QByteArray("{\"port\":\"earlier\"}\n"));
}

void tst_CliTrace::traceFailsMidRun()
{
    // A trace on a full file system (one page of tmpfs in a mount namespace of
    // the run's own): told at once and again last; the upgrade goes on.
    SimulatedGimbal sim;
    QVERIFY(sim.start());
    // Only a mount point: inside the namespace the tmpfs covers it, and outside it stays an empty
    // folder.
    const QString small = work->filePath("small");
    QVERIFY(QDir().mkpath(small));
    const QString trace = small + "/t.txt";
    QStringList cli{QStringLiteral(VANTREL_CLI_PROGRAM),
                    "--trace",
                    trace,
                    "--port",
                    sim.devicePath(),
                    "upgrade",
                    package()};
    // The words go through sh, so each is put in single quotes to survive spaces; the words
    // themselves must hold no single quote.
    for (QString &word : cli)
        word = "'" + word + "'";
    // The trace is copied out before the script ends because the tmpfs disappears with its
    // namespace. The tool's exit code is saved first, or the script would return that of cp. 99
    // marks a failed mount, so it cannot be taken for one of the tool's codes.
    const QString script = QStringLiteral("mount -t tmpfs -o size=4k tmpfs '%1' || exit 99; "
                                          "%2; code=$?; cp '%3' '%4'; exit $code")
                               .arg(small, cli.join(' '), trace, work->filePath("kept.txt"));
    // -r maps the user to root in a new user namespace, which permits the mount without real root
    // rights; -m keeps that mount from the rest of the system.
    const Outcome result = runProgram("unshare", {"-rm", "sh", "-c", script}, environment);
    // Some systems forbid such namespaces. That says nothing about the tool, so the test is
    // skipped and not failed.
    if (result.exitCode == 99 || result.err.contains("unshare:"))
        QSKIP(qPrintable("no private mount namespace here: " + result.err));
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.endsWith("Upgrade Completed\n"));
    const QStringList err = lines(result.err);
    // Exactly two lines: the failure is told once when it happens and once at the end, not again
    // for each record that is lost.
    QCOMPARE(err.size(), 2);
    QCOMPARE(err.first(), QStringLiteral("Cannot write the trace %1 any more: No space left on "
                                         "device. The run goes on without it.")
                              .arg(trace));
    QCOMPARE(err.last(),
             QStringLiteral("The trace %1 is incomplete: No space left on device.").arg(trace));
    // Whole records up to where the disk was full, and the wire as it went.
    const QByteArray kept = readAll(work->filePath("kept.txt"));
    // The page is filled to its last byte, so the final record may be cut in the middle.
    QCOMPARE(kept.size(), 4096);
    QVector<Record> records;
    QString why;
    // Keeps everything up to the last line break and drops a cut record. Without any line break
    // lastIndexOf gives -1, so nothing is kept and the check for sent bytes fails.
    QVERIFY2(tracetest::parse(kept.left(kept.lastIndexOf('\n') + 1), &records, &why),
             qPrintable(why));
    const QByteArray sent = tracetest::bytesOf(records, '>');
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent, sim.received().left(sent.size()));
    // More arrived than the trace holds, which shows that the upgrade went on sending after the
    // disk was full.
    QVERIFY(sim.received().size() > sent.size());
}

void tst_CliTrace::severalGimbals()
{
    // Two gimbals at once, one failing: each has a trace of its own, named
    // after its port, with its own bytes and nothing of the other's.
    SimulatedGimbal good;
    SimulatedGimbal failing;
    SimulatedGimbal::Fault fault;
    // Axis 2 is z, so the failing gimbal gets through x and y first and both runs have plenty of
    // traffic that could be mixed up.
    fault.axis = 2;
    fault.step = SimulatedGimbal::Step::Erase;
    fault.kind = SimulatedGimbal::FaultKind::WrongAck;
    fault.ack = QByteArray("\x12\x11");
    failing.setFault(fault);
    QVERIFY(good.start());
    QVERIFY(failing.start());
    // Station slots as udev links name them: one last part in two folders.
    const QString slotPaths[] = {work->filePath("a/slot"), work->filePath("b/slot")};
    QVERIFY(QDir().mkpath(work->filePath("a")) && QDir().mkpath(work->filePath("b")));
    QVERIFY(QFile::link(good.devicePath(), slotPaths[0]));
    QVERIFY(QFile::link(failing.devicePath(), slotPaths[1]));
    const QString trace = work->filePath(QStringLiteral("line.txt"));
    const Outcome result = runCli(
        {"--trace", trace, "--port", slotPaths[0], "--port", slotPaths[1], "upgrade", package()},
        environment);
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 1);
    // With several ports the given name is only a pattern: line.txt becomes line-a-slot.txt and
    // line-b-slot.txt, and no file of the plain name appears.
    QVERIFY(!QFile::exists(trace));

    // Ties each simulator to the port as given on the command line, the trace file expected for it
    // and the start of its last event.
    const struct
    {
        SimulatedGimbal *sim;
        QString port;
        QString file;
        QString result;
    } gimbals[] = {{&good, slotPaths[0], "line-a-slot.txt", QStringLiteral("result ok")},
                   {&failing, slotPaths[1], "line-b-slot.txt",
                    QStringLiteral("result failed: The upgrade failed on the z axis at "
                                   "erase: the bootloader sent a wrong acknowledgement "
                                   "(result -5)")}};
    for (const auto &g : gimbals) {
        const QString own = work->filePath(g.file);
        QVector<Record> records;
        QString why;
        QVERIFY2(tracetest::readFile(own, &records, &why), qPrintable(own + ": " + why));
        QCOMPARE(tracetest::bytesOf(records, '>'), g.sim->received());
        QCOMPARE(tracetest::bytesOf(records, '<'), g.sim->sent());
        const QStringList events = tracetest::eventsOf(records);
        // Only the start is compared, so the event may go on after the quoted text.
        QVERIFY2(events.last().startsWith(g.result), qPrintable(events.join('\n')));
        // The mode line names the link as given on the command line, not the device it leads to.
        QCOMPARE(events.mid(5, 2),
                 (QStringList{packageEvent(), "mode fleet, port " + g.port +
                                                  ", 115200 baud, 8N1, no flow control"}));
    }
}

void tst_CliTrace::replayStored_data()
{
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // The part the three upgrade rows share. The run that loses its link at block 2 of x prints no
    // more than this, while the one that fails at block 2 of y gets as far as 76%.
    const QString progress =
        "Note: unsigned package (there is no PACKAGE.minisig).\nUpgrade: 0%\nUpgrade: 48%\n";
    // A partial result is split: the two values that arrived go to standard output, the missing
    // one to standard error.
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

// No simulator runs live here: the stored trace gives the answers and the table the expected
// output, so a change in the tool's messages or in the bytes it sends shows up as a failing row.
void tst_CliTrace::replayStored()
{
    QFETCH(QString, trace);
    QFETCH(QStringList, words);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QString log;
    int checkExit;
    const Outcome result = replayed(QDir(traceDir()).filePath(trace),
                                    QStringList{"--port", "PORT"} + words, &log, &checkExit);
    // The check is about the bytes only: it passes with 0 even in rows where the tool itself exits
    // with 1, as long as the tool sent what the trace has.
    QVERIFY2(checkExit == 0 && lines(log).last() == CheckPassed, qPrintable(log));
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

    // The line numbers in the expected messages are looked up in the stored trace and not written
    // out, so they stay right if it is recorded again.
    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(QDir(traceDir()).filePath("upgrade-good.trace"), &records, &why),
             qPrintable(why));
    // 0 stands for not found, which works because lines count from 1.
    int axisLine = 0;
    int blockLine = 0;
    for (int i = 0; i < records.size(); ++i) {
        // Index i is line i + 1, with one record to a line. The test for 0 keeps the first line
        // the host sent.
        if (records.at(i).kind == '>' && !axisLine)
            axisLine = i + 1;
        // The event itself is on line i + 1, and the block's bytes are on the line after it.
        if (records.at(i).words == FirstBlockEvent)
            blockLine = i + 2;
    }
    QVERIFY(axisLine > 0 && blockLine > 0);

    // calibrate and the axis command agree in their first two bytes and part at the third. Both
    // positions in the message are 3 because the traced line is the first one the host sent.
    QTest::newRow("another command") << QStringList{"calibrate"} << -1
                                     << QStringLiteral("replay: the host's byte 3 differs: 0x22 "
                                                       "where line %1 of the trace has 0x13 (its "
                                                       "byte 3); no more answers")
                                            .arg(axisLine)
                                     << "The gimbal on PORT did not answer the calibration "
                                        "command within 1 second.\n";
    // Any index within the first block would do. For 100 the message has host byte 9 + 100 + 1 =
    // 110 and byte 2 + 100 + 1 = 103 of its line, where the request and the count come before the
    // data.
    const int at = 100;
    // Read from the generated pattern; differentHost first verifies that the stored package is
    // made of the same patterns.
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

// Each row is replayed twice, as the two modes end differently: unchecked, the replay stops
// answering and the tool runs into its own timeout; checked, the replay ends with a verdict.
void tst_CliTrace::differentHost()
{
    QFETCH(QStringList, words);
    QFETCH(int, changedAt);
    QFETCH(QString, replayLine);
    QFETCH(QString, err);

    if (changedAt >= 0) {
        QByteArray images[3] = {pattern(600, 1), pattern(520, 2), pattern(100, 3)};
        // Without this comparison a changed small.bin could differ from the trace at some other
        // byte, and the expected position would be wrong for no visible reason.
        QCOMPARE(testdata::package(images[0], images[1], images[2]), [] {
            QFile f(package());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        // Inverting all bits is sure to give a different value, and the sizes stay the same, so
        // the host's bytes match the trace up to this one.
        images[0][changedAt] = char(~images[0].at(changedAt));
        const QString changed = work->filePath(QStringLiteral("changed.bin"));
        QVERIFY(writeFile(changed, testdata::package(images[0], images[1], images[2])));
        words.replaceInStrings(QStringLiteral("CHANGED"), changed);
    }
    const QString trace = QDir(traceDir()).filePath("upgrade-good.trace");
    const QStringList arguments = QStringList{"--port", "PORT"} + words;
    QString log;
    const Outcome result = replayed(trace, arguments, &log);
    QVERIFY2(lines(log).contains(replayLine), qPrintable(log));
    // Only the first difference is reported, even if the host goes on sending.
    QCOMPARE(log.count("differs"), 1);
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, err);

    // Checked, the replay ends there and names it.
    int checkExit;
    // Overwrites log with that of the second run; the tool's outcome was checked above and is not
    // looked at again.
    replayed(trace, arguments, &log, &checkExit);
    // 1 is a failed check; -1 would mean that the replay did not end by itself.
    QCOMPARE(checkExit, 1);
    QCOMPARE(lines(log).last(), "check failed: " + replayLine);
}

void tst_CliTrace::simRefuses_data()
{
    QTest::addColumn<QByteArray>("content"); // of FILE; "FIFO" makes it a FIFO
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // the first line; FILE is the file

    // FILE is replaced in both the arguments and the expected error, as the path changes with each
    // row.
    const QStringList replay{"--replay", "FILE", "--check"};
    QTest::newRow("empty trace") << QByteArray() << replay << "gimbal-sim: FILE: no records";
    QTest::newRow("NUL bytes without a line break")
        << QByteArray(4096, '\0') << replay
        << "gimbal-sim: FILE: line 1 is not a trace record: it holds control bytes (not a text "
           "file); no records";
    // The third record is at 0.1 s after one at 0.2 s. Its line number shows that event lines are
    // counted too.
    QTest::newRow("time goes backwards")
        << QByteArray("0.000000 # a\n0.200000 > BB 66 41\n0.100000 < 12\n") << replay
        << "gimbal-sim: FILE: line 3: time goes backwards (0.100000 after 0.200000)";
    // The 6 after BB is half a byte, so the line has three hex digits.
    QTest::newRow("odd number of hex digits")
        << QByteArray("0.000000 > BB 6\n0.100000 < 12\n") << replay
        << "gimbal-sim: FILE: line 1 is not a trace record: odd number of hex digits";
    // Refused before it is read: reading it would wait for a writer for ever.
    QTest::newRow("FIFO without a writer") << QByteArray("FIFO") << replay
                                           << "gimbal-sim: cannot read the trace FILE: not a "
                                              "regular file";
    QTest::newRow("directory") << QByteArray("DIR") << replay
                               << "gimbal-sim: cannot read the trace FILE: not a regular file";
    // In this row and those below, the arguments are refused for themselves; the file that
    // simRefuses makes is not named in them.
    QTest::newRow("--replay without a file")
        << QByteArray() << QStringList{"--replay"} << "gimbal-sim: Missing value after '--replay'.";
    QTest::newRow("--check without --replay")
        << QByteArray() << QStringList{"--check"} << "gimbal-sim: --check goes with --replay only";
    QTest::newRow("unknown option")
        << QByteArray() << QStringList{"--nonsense"} << "gimbal-sim: Unknown option 'nonsense'.";
    // Blocks count from 1, as the tool's messages and traces count them.
    QTest::newRow("block 0") << QByteArray() << QStringList{"--fault", "x:block:0:drop"}
                             << "gimbal-sim: --fault x:block:0:drop: only the block step takes a "
                                "block number (1 is the first)";
}

void tst_CliTrace::simRefuses()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    // The path exists in one of three forms when the program starts: a FIFO, a directory, or a
    // regular file with the given bytes, which may be none.
    const QString file = work->filePath(QStringLiteral("given.trace"));
    if (content == "FIFO")
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else if (content == "DIR")
        QVERIFY(QDir().mkpath(file));
    else
        QVERIFY(writeFile(file, content));
    const Outcome result = runProgram(QStringLiteral(GIMBAL_SIM_PROGRAM),
                                      arguments.replaceInStrings("FILE", file), environment);
    QVERIFY(!result.crashed);
    // Refusals give 2, apart from the 1 of a failed check, so a caller can tell a bad call or
    // trace from a host that differed.
    QCOMPARE(result.exitCode, 2);
    // value(0) gives an empty string when nothing was printed, where at(0) would abort the test
    // program.
    QCOMPARE(lines(result.err).value(0), error.replace("FILE", file));
    QVERIFY(result.out.isEmpty());
}

// The guiless main needs no display. The moc file is included because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_CliTrace)
#include "tst_cli_trace.moc"
