// vantrel-cli's records when the report is in use or the tool is killed:
// another program holding the lock longer than any single wait delays the
// records and loses none; kill -9 leaves whole records, and the next run
// appends after them and removes the folders the killed one left.

#include "CliHarness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <vector>

using namespace clitest;

namespace {

// Longer than a record ever waited for the lock before it was given up.
constexpr int HeldMs = 12000;

// A report that cannot be opened reads as no lines, so a test may poll it before the program has
// created it.
QStringList reportLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return lines(QString::fromUtf8(file.readAll()));
}

} // namespace

// Both tests share one object, so init() and cleanup() give each its own folder and simulators.
// Processes are started inside the tests themselves.
class tst_CliRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void heldLockLosesNothing();
    void killedRunLeavesWholeRecords();

private:
    // Adds to sims instead of replacing it, so two calls make one larger set for portArguments().
    bool startSims(int count, const QStringList &arguments = {});
    QStringList portArguments() const;
    QString writePackage();
    // Lists what the program left in its temporary folder. The package and report lie beside that
    // folder, in work, so they do not count.
    QStringList tempLeft() const
    {
        return QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QScopedPointer<QTemporaryDir> work;
    QString tempDir;
    std::vector<std::unique_ptr<SimProcess>> sims;
};

// A skip here keeps the test functions from running at all, so they need no check of their own for
// the two programs.
void tst_CliRecords::initTestCase()
{
#if !defined(VANTREL_CLI_PROGRAM) || !defined(GIMBAL_SIM_PROGRAM)
    QSKIP("the build did not say where vantrel-cli and gimbal-sim are");
#endif
}

void tst_CliRecords::init()
{
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    tempDir = work->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
}

void tst_CliRecords::cleanup()
{
    // A failed check returns from the test early, but cleanup() still runs. A simulator left in
    // the list would put its port into the next test's arguments.
    sims.clear();
    work.reset();
}

bool tst_CliRecords::startSims(int count, const QStringList &arguments)
{
    for (int i = 0; i < count; ++i) {
        sims.emplace_back(new SimProcess);
        // Serials restart at VT-REC-0 with each call: one gimbal and then three gives VT-REC-0
        // twice, so only a test with a single call can compare serials.
        if (!sims.back()->start(QStringList{"--serial", QStringLiteral("VT-REC-%1").arg(i)} +
                                arguments))
            return false;
    }
    return true;
}

QStringList tst_CliRecords::portArguments() const
{
    QStringList arguments;
    for (const auto &sim : sims)
        arguments << "--port" << sim->path;
    return arguments;
}

// An empty string means the file could not be written; the callers check for it before starting
// anything.
QString tst_CliRecords::writePackage()
{
    const QString package = work->filePath(QStringLiteral("firmware.bin"));
    return writeFile(package,
                     testdata::package(pattern(1300, 1), pattern(516, 2), pattern(2052, 3)))
               ? package
               : QString();
}

void tst_CliRecords::heldLockLosesNothing()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("line.jsonl"));
    QVERIFY(startSims(2));
    // This test is the other program.
    QLockFile other(report + ".lock");
    QVERIFY(other.tryLock(0));
    // The clock starts once the lock is held, so it never shows more than the real holding time.
    QElapsedTimer held;
    held.start();

    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(tempDir));
#ifdef VANTREL_CLI_PROGRAM
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM),
              QStringList{"upgrade", package, "--report", report, "--batch", "B-12"} +
                  portArguments());
#endif
    QVERIFY(cli.waitForStarted(CommandTimeoutMs));
    // Each read empties the process's buffer. The text is therefore added up in err, so that a
    // message split over two polls is still found and the earlier lines stay for the later check.
    QString err;
    // Both gimbals are done long before the lock is free; their records wait.
    QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(cli.readAllStandardError()))
                                 .contains("Waiting up to 30 s for the report's lock to write "
                                           "the last 2 records."),
                             HeldMs);
    // Shows that the message came while the lock was still held; the next check shows that the
    // program is waiting and has not given up.
    QVERIFY(held.elapsed() < HeldMs);
    QCOMPARE(cli.state(), QProcess::Running);
    // The 12 s hold stays within the 30 s that the program announces. The extra second lets the
    // poll see the limit being passed.
    QTRY_VERIFY_WITH_TIMEOUT(held.elapsed() >= HeldMs, HeldMs + 1000);
    other.unlock();
    QVERIFY(cli.waitForFinished(CommandTimeoutMs));
    err += QString::fromUtf8(cli.readAllStandardError());

    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY2(err.contains("Another program holds the lock " + report +
                          ".lock: the records wait for it, none is lost."),
             qPrintable(err));
    const QStringList records = reportLines(report);
    QCOMPARE(records.size(), 2);
    QStringList serials;
    // HeldMs / 2000.0 is 6 s, half the hold, so a time that included the whole wait would fail. A
    // line that is not JSON gives an empty object and fails on its result.
    for (const QString &line : records) {
        const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
        QCOMPARE(record.value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(record.value("batch").toString(), QStringLiteral("B-12"));
        // The gimbal's own time, not the record's wait.
        QVERIFY2(record.value("seconds").toDouble() < HeldMs / 2000.0, qPrintable(line));
        serials << record.value("serial").toString();
    }
    // The two gimbals may finish in either order, so the serials are sorted before they are
    // compared.
    serials.sort();
    QCOMPARE(serials, QStringList({"VT-REC-0", "VT-REC-1"}));
    QVERIFY(QDir(work->path()).entryList({"line.jsonl.pending-*"}).isEmpty());
}

void tst_CliRecords::killedRunLeavesWholeRecords()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("line.jsonl"));
    // One quick gimbal, three held at their x erase so the run is killed
    // with work in hand.
    QVERIFY(startSims(1));
    // These acknowledge the erase 30 s late, so the quick gimbal's record is the only one expected
    // when the kill comes.
    QVERIFY(startSims(3, {"--fault", "x:erase:late-ack", "--late-ms", "30000"}));

    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(tempDir));
#ifdef VANTREL_CLI_PROGRAM
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM),
              QStringList{"upgrade", package, "--report", report} + portArguments());
#endif
    QVERIFY(cli.waitForStarted(CommandTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(reportLines(report).size() == 1, CommandTimeoutMs);
    // SIGKILL cannot be caught, so the program gets no chance to tidy up or finish a record.
    QCOMPARE(::kill(pid_t(cli.processId()), SIGKILL), 0);
    QVERIFY(cli.waitForFinished(CommandTimeoutMs));
    QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
    // The killed run's package copy and image folders are still there.
    QVERIFY2(!tempLeft().isEmpty(), "nothing left to clean");
    // Without this the second run would also be given the ports of the four earlier simulators.
    sims.clear();

    QVERIFY(startSims(1));
    const Outcome again =
        runCli(QStringList{"upgrade", package, "--report", report} + portArguments(),
               cliEnvironment(tempDir));
    QCOMPARE(again.exitCode, 0);
    const QStringList records = reportLines(report);
    // One record from the killed run and one from the second: fewer means the report was
    // overwritten, more means an unfinished gimbal was recorded.
    QCOMPARE(records.size(), 2);
    for (const QString &line : records) {
        // The parse error is checked by itself because a record cut short by the kill would show
        // up here.
        QJsonParseError error;
        const QJsonObject record = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(record.value("result").toString(), QStringLiteral("ok"));
    }
    QCOMPARE(tempLeft(), QStringList());
}

QTEST_GUILESS_MAIN(tst_CliRecords)
#include "tst_cli_records.moc"
