// vantrel-cli on several gimbal-sim processes at once, good and faulty
// mixed, as a production line runs it: each gimbal's stream, the records of
// the report, the summary, the exit code and a stop by Ctrl+C.

#include "CliHarness.h"
#include "RecordFields.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <vector>

using namespace clitest;

namespace {

// The order of this list is the order of the keys in a JSON line and of the columns in a CSV
// report. The tests compare whole lists against it, so a key that is added, dropped or moved on
// one side fails them. The first fifteen names also serve as the header of an older report in
// refusedBeforeSending, so a new name must not go among them.
const QStringList &Fields = RecordFields;

// The keys of one JSON line in the order they stand.
QStringList keysInOrder(const QString &line)
{
    // The keys are read from the text because QJsonObject keeps its keys sorted and would lose the
    // order as written. The pattern wants the colon directly after the closing quote. A quoted
    // word inside a value has a backslash before its closing quote in JSON, so it is not taken for
    // a key.
    QStringList keys;
    const QRegularExpression key(QStringLiteral("\"([a-z_0-9]+)\":"));
    auto it = key.globalMatch(line);
    while (it.hasNext())
        keys << it.next().captured(1);
    return keys;
}

// A CSV row of plain cells (no quotes), as the records of these tests are.
QStringList cells(const QString &row)
{
    // Every comma cuts, so a cell with a comma of its own would come out as two. recordsAppended
    // therefore compares the number of cells with Fields before it relies on a position.
    return row.split(QLatin1Char(','));
}

} // namespace

// Runs the real command-line program against simulated gimbals, one process each, and compares
// three views of a run: what the program printed, what it wrote into the report and what each
// simulator heard. Qt Test calls init and cleanup around each data row, so folder, package and
// simulators are new for each. sims[i] is the gimbal of the i-th argument list; where several
// gimbals share a report, records are matched to them by port or serial number, not by their place
// in it.
class tst_CliFleet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mixedGimbals();
    void recordsAppended_data();
    void recordsAppended();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void identityAfterUpgrade_data();
    void identityAfterUpgrade();
    void rerunFailed();
    void duplicateSerial();
    void expectations_data();
    void expectations();
    void stopSeveral_data();
    void stopSeveral();
    void changedCopyNeverFlashed();
    void allPorts_data();
    void allPorts();
    void stationEndsOnCtrlC();
    void infoAndCalibrate_data();
    void infoAndCalibrate();

private:
    // Starts one simulator per argument list; false when one does not start.
    bool startSims(const QList<QStringList> &arguments);
    QStringList portArguments() const;
    // Starts vantrel-cli with arguments and the sims' ports, left running.
    void startCli(QProcess &cli, const QStringList &arguments) const;
    QString writePackage();
    QProcessEnvironment environment() const { return cliEnvironment(tempDir); }
    // What a finished run left in its temporary folder; the tests expect an empty list. Hidden
    // entries are not listed, and a folder that does not exist gives an empty list too.
    QStringList tempLeft() const
    {
        return QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Holds everything one data row writes: package, reports, saved images and the temporary
    // folder. Replacing or resetting the pointer deletes the old folder with its contents.
    QScopedPointer<QTemporaryDir> work;
    QString tempDir;
    // Held by pointer so that a reference such as SimProcess &sim = *sims[0] stays valid when the
    // vector grows. The index ties a simulator to its expected serial number, fault and log, so
    // the order must stay that of the argument lists.
    std::vector<std::unique_ptr<SimProcess>> sims;
    // The images for the x, y and z axes, in this order. mixedGimbals compares the saved m_x.bin,
    // m_y.bin and m_z.bin with elements 0, 1 and 2.
    QByteArray images[3];
};

void tst_CliFleet::initTestCase()
{
#if !defined(VANTREL_CLI_PROGRAM) || !defined(GIMBAL_SIM_PROGRAM)
    // A skip in initTestCase skips all test functions of the class, so a build without the two
    // programs reports a skip and not a row of failures.
    QSKIP("the build did not say where vantrel-cli and gimbal-sim are");
#endif
    // Each image is made with arguments of its own, so that an image sent to the wrong axis shows
    // up when the saved files are compared. They are set once and not changed afterwards; a test
    // that needs the package's bytes can build them again.
    images[0] = pattern(1300, 1);
    images[1] = pattern(516, 2);
    images[2] = pattern(2052, 3);
}

void tst_CliFleet::init()
{
    // A new folder for each data row: reports are appended to, so a report left by the row before
    // would upset the counts of records.
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    // A folder below work, apart from the package and the report, so that tempLeft sees what the
    // program left there and not the test's own files.
    tempDir = work->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
}

void tst_CliFleet::cleanup()
{
    // Runs after a failed check too: QVERIFY and QCOMPARE return from the test at once, before its
    // own calls of stop. The simulators go first, as some of them save images into the folder that
    // is deleted next.
    sims.clear();
    work.reset();
}

bool tst_CliFleet::startSims(const QList<QStringList> &arguments)
{
    for (const QStringList &args : arguments) {
        // Added before it is started, so that a simulator that fails to start is also owned by
        // sims and cleared by cleanup. A second call in one test would append to the simulators
        // already there.
        sims.emplace_back(new SimProcess);
        if (!sims.back()->start(args))
            return false;
    }
    return true;
}

void tst_CliFleet::startCli(QProcess &cli, const QStringList &arguments) const
{
    // The environment counts only if it is set before start. The function does not wait; callers
    // use waitForStarted first, because kill needs a valid process id.
    cli.setProcessEnvironment(environment());
#ifdef VANTREL_CLI_PROGRAM
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM), arguments + portArguments());
#else
    Q_UNUSED(arguments)
#endif
}

QStringList tst_CliFleet::portArguments() const
{
    QStringList arguments;
    // One --port pair for each simulator in the order of sims, so startSims has to come first;
    // without simulators the list is empty. mixedGimbals expects the failed ports in this same
    // order in the command for the second run.
    for (const auto &sim : sims)
        arguments << "--port" << sim->path;
    return arguments;
}

QString tst_CliFleet::writePackage()
{
    // An empty string means the file could not be written, so each caller checks for it before
    // starting anything.
    const QString package = work->filePath(QStringLiteral("firmware.bin"));
    return writeFile(package, testdata::package(images[0], images[1], images[2])) ? package
                                                                                  : QString();
}

// Six good gimbals and three faulty ones in one run, indexes 0 to 5 and 6 to 8. The simulators are
// stopped and their logs collected before the first check on the result, so each log is complete
// when it is compared. The exit code is 1 as soon as some gimbals fail, although the others were
// upgraded.
void tst_CliFleet::mixedGimbals()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("line.jsonl"));
    QList<QStringList> arguments;
    // Each gimbal saves into a folder of its own, saved0 to saved5, so that images mixed up
    // between gimbals running at the same time would be found.
    for (int i = 0; i < 6; ++i) {
        arguments << QStringList{
            "--serial",         QStringLiteral("VT-LINE-%1").arg(i),
            "--firmware-after", "1.3.00",
            "--save",           work->filePath(QStringLiteral("saved%1").arg(i))};
    }
    // A block that is never answered, an unplugged cable, garbage for an answer.
    const QStringList faults{"y:block:2:silent", "x:block:2:drop", "z:erase:wrong-ack"};
    // The fault text also gives the expected values further down. From y:block:2:silent come the
    // serial number VT-BAD-y, the failed axis y and, as the second part between colons, the failed
    // step block.
    for (const QString &fault : faults)
        arguments << QStringList{"--serial", "VT-BAD-" + fault.left(1), "--fault", fault};
    QVERIFY(startSims(arguments));

    // Measured around the whole run, so it is an upper limit for the seconds any single gimbal may
    // claim in its record.
    QElapsedTimer clock;
    clock.start();
    const Outcome result = runCli(
        QStringList{"upgrade", package, "--report", report} + portArguments(), environment());
    const qint64 elapsedMs = clock.elapsed();
    QStringList logs;
    for (const auto &sim : sims)
        logs << sim->stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 1);
    // Piped: plain lines only.
    for (const QChar c : result.out)
        QVERIFY2(c == QLatin1Char('\n') || c.unicode() >= 0x20, qPrintable(result.out));
    const QStringList shown = lines(result.out);
    // The output ends with three lines: the counts, the hint and the command. The size is checked
    // first because at() must not be given an index below zero.
    QVERIFY2(shown.size() > 3 && shown.at(shown.size() - 3) == QStringLiteral("6 ok, 3 failed"),
             qPrintable(shown.mid(shown.size() - 12).join('\n')));
    // The same command for the failed ports only.
    QCOMPARE(shown.at(shown.size() - 2), QStringLiteral("Run the failed gimbals again with:"));
    // Splitting at single blanks gives back the arguments only while none of them holds a blank.
    // The quoting of such an argument is covered by rerunFailed.
    QStringList again = shown.last().trimmed().split(' ');
    QCOMPARE(again.takeFirst(), QStringLiteral(VANTREL_CLI_PROGRAM));
    QCOMPARE(again, QStringList({"upgrade", package, "--report", report, "--port", sims[6]->path,
                                 "--port", sims[7]->path, "--port", sims[8]->path}));
    // One sentence on standard error per failed gimbal.
    QCOMPARE(lines(result.err).size(), 3);

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList records = lines(QString::fromUtf8(file.readAll()));
    QCOMPARE(records.size(), 9);
    // Gimbals end in an order of their own, so records are found by port and not by line. A gimbal
    // without a record gives an empty object here, whose empty serial number then fails the first
    // comparison.
    QMap<QString, QJsonObject> byPort;
    for (const QString &line : records) {
        QCOMPARE(keysInOrder(line), Fields);
        const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
        byPort.insert(record.value("port").toString(), record);
    }
    const QString sha = QString::fromLatin1(
        testdata::sha256Hex(testdata::package(images[0], images[1], images[2])));

    for (int i = 0; i < 9; ++i) {
        const bool good = i < 6;
        const QJsonObject record = byPort.value(sims[i]->path);
        QCOMPARE(record.value("serial").toString(),
                 good ? QStringLiteral("VT-LINE-%1").arg(i) : "VT-BAD-" + faults[i - 6].left(1));
        QCOMPARE(record.value("package").toString(), package);
        QCOMPARE(record.value("package_sha256").toString(), sha);
        QCOMPARE(record.value("firmware_before").toString(), QStringLiteral("1.2.05"));
        QCOMPARE(record.value("hardware").toString(), QStringLiteral("2017615"));
        // UTC to the second with a final Z, for example 2024-05-01T08:30:00Z; a local time with an
        // offset or a fraction of a second does not match.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(record.value("time").toString())
                    .hasMatch());
        // A good gimbal's axes alone pause 0.35 s.
        QVERIFY2(secondsFit(record.value("seconds").toDouble(-1), good ? 0.3 : 0.0, elapsedMs),
                 qPrintable(QString::number(record.value("seconds").toDouble(-1))));
        const QStringList log = lines(logs[i]);
        // Identity first, then the upgrade.
        QCOMPARE(log.mid(0, 4), QStringList({"identity 0x41", "identity 0x42", "identity 0x40",
                                             "axis x: bootloader"}));
        if (good) {
            QCOMPARE(record.value("result").toString(), QStringLiteral("ok"));
            QCOMPARE(record.value("firmware_after").toString(), QStringLiteral("1.3.00"));
            QCOMPARE(record.value("failure").toString(), QString());
            QCOMPARE(record.value("failure_step").toString(), QString());
            const char *const names[3] = {"m_x.bin", "m_y.bin", "m_z.bin"};
            for (int axis = 0; axis < 3; ++axis) {
                QFile saved(work->filePath(QStringLiteral("saved%1/").arg(i) + names[axis]));
                QVERIFY2(saved.open(QIODevice::ReadOnly), names[axis]);
                QCOMPARE(saved.readAll(), images[axis]);
            }
            // The identity again after z has restarted, and nothing else.
            const int restart = log.indexOf(QRegularExpression("z: restart.*"));
            // indexOf gives -1 when there is no such line, and mid(restart + 1) would then start
            // at 0 and compare the whole log. This check makes the missing restart itself the
            // reported failure.
            QVERIFY2(restart > 0, qPrintable(logs[i]));
            QCOMPARE(log.mid(restart + 1),
                     QStringList({"identity 0x41", "identity 0x42", "identity 0x40"}));
            // The port path is escaped because it is plain text inside a pattern. The rest is the
            // table row: serial number, firmware before and after, result, and seconds with one
            // decimal.
            QVERIFY2(result.out.contains(QRegularExpression(
                         QRegularExpression::escape(sims[i]->path) +
                         " +VT-LINE-\\d +1\\.2\\.05 -> 1\\.3\\.00 +ok +\\d+\\.\\d")),
                     qPrintable(result.out));
        } else {
            QCOMPARE(record.value("result").toString(), QStringLiteral("failed"));
            QCOMPARE(record.value("firmware_after").toString(), QString());
            QCOMPARE(record.value("failure_axis").toString(), faults[i - 6].left(1));
            // section with 1 and 1 takes the second part between colons: x:block:2:drop gives
            // block and z:erase:wrong-ack gives erase.
            QCOMPARE(record.value("failure_step").toString(), faults[i - 6].section(':', 1, 1));
            // The terminal's sentence, whole.
            QVERIFY2(result.err.contains(sims[i]->path + ": " + record.value("failure").toString() +
                                         "\n"),
                     qPrintable(record.value("failure").toString()));
            if (faults[i - 6].contains("drop"))
                QVERIFY2(record.value("failure").toString().endsWith(
                             "and the link to the gimbal on " + sims[i]->path + " was lost."),
                         qPrintable(record.value("failure").toString()));
            if (faults[i - 6].startsWith('y'))
                QVERIFY2(record.value("failure").toString().endsWith(
                             "; the x axis already has the new firmware."),
                         qPrintable(record.value("failure").toString()));
            // Nothing after the failure: no later axis, no second reading.
            QCOMPARE(logs[i].count("identity 0x41"), 1);
            if (faults[i - 6].startsWith('y'))
                QVERIFY2(!logs[i].contains("axis z"), qPrintable(logs[i]));
        }
    }
    // Every image folder and the package's copy are gone.
    QCOMPARE(tempLeft(), QStringList());
}

// The same three simulators stay up through both runs, so the fault used up in the first is gone
// in the second. They are stopped only at the end, and exactly one z restart in each log shows
// that the second run upgraded the failed gimbal and left the two good ones alone.
void tst_CliFleet::rerunFailed()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("line.csv"));
    // A fault happens once: the second run of the failed gimbal succeeds.
    QVERIFY(startSims({{}, {"--fault", "y:block:1:silent"}, {}}));
    // Kept without ports so that both runs can start from the same options. The blank in the batch
    // name is what makes the printed command need quotes.
    const QStringList first{"upgrade", package, "--batch", "B 7", "--report", report};
    const Outcome result = runCli(first + portArguments(), environment());
    QCOMPARE(result.exitCode, 1);
    const QStringList shown = lines(result.out);
    QCOMPARE(shown.at(shown.size() - 2), QStringLiteral("Run the failed gimbals again with:"));
    // The options as given (a blank quoted for the shell), the failed port.
    QCOMPARE(shown.last(),
             QStringLiteral("  %1 upgrade %2 --batch 'B 7' --report %3 --port %4")
                 .arg(QStringLiteral(VANTREL_CLI_PROGRAM), package, report, sims[1]->path));
    // Built as a list and handed over without a shell, so the batch name goes in unquoted, unlike
    // in the printed line.
    QStringList again = first;
    again << "--port" << sims[1]->path;
    const Outcome rerun = runCli(again, environment());
    QVERIFY2(rerun.exitCode == 0, qPrintable(rerun.err));
    QCOMPARE(lines(rerun.out).last(), QStringLiteral("1 ok, 0 failed"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sims[i]->stop().count("z: restart"), 1);
}

// A serial number seen twice does not fail the run: the exit code stays 0 and only the records
// tell. Both twins must say yes, whichever of their records is written first.
void tst_CliFleet::duplicateSerial()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("line.jsonl"));
    // Two gimbals of one run report the same serial number: a fault of the line.
    QVERIFY(
        startSims({{"--serial", "VT-TWIN"}, {"--serial", "VT-OTHER"}, {"--serial", "VT-TWIN"}}));
    const Outcome outcome = runCli(
        QStringList{"upgrade", package, "--report", report} + portArguments(), environment());
    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QMap<QString, QString> duplicateByPort;
    for (const QString &line : lines(QString::fromUtf8(file.readAll()))) {
        const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
        duplicateByPort.insert(record.value("port").toString(),
                               record.value("duplicate_serial").toString());
    }
    QCOMPARE(duplicateByPort.size(), 3);
    QCOMPARE(duplicateByPort.value(sims[0]->path), QStringLiteral("yes"));
    QCOMPARE(duplicateByPort.value(sims[1]->path), QStringLiteral("no"));
    QCOMPARE(duplicateByPort.value(sims[2]->path), QStringLiteral("yes"));
}

// verified has three values: yes when the expected firmware was reported, no when another one was
// reported after the upgrade, and unknown when there was nothing to compare, as with no
// expectation, no answer or an upgrade refused beforehand. upgraded says whether the simulator
// must have gone through to its z restart. An empty failure leaves the text of the message
// unchecked.
void tst_CliFleet::expectations_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("verified");
    QTest::addColumn<bool>("upgraded");
    QTest::addColumn<QString>("failure"); // {port} is the simulator's

    // The version has to stay the second entry: expectations reads options.at(1) to work out the
    // expected_firmware of the record. Further options are therefore added behind it.
    const QStringList expect{"--expect-firmware", "1.3.00"};
    QTest::newRow("as expected") << QStringList{"--firmware-after", "1.3.00"} << expect << 0 << "ok"
                                 << ""
                                 << "yes" << true << "";
    QTest::newRow("a leading V") << QStringList{"--firmware-after", "1.3.00"}
                                 << QStringList{"--expect-firmware", "V1.3.00"} << 0 << "ok"
                                 << ""
                                 << "yes" << true << "";
    QTest::newRow("without an expectation")
        << QStringList{"--firmware-after", "1.3.00"} << QStringList() << 0 << "ok"
        << ""
        << "unknown" << true << "";
    // Without --firmware-after the simulator goes on reporting 1.2.05, so the upgrade completes
    // and still counts as failed.
    QTest::newRow("firmware stayed")
        << QStringList() << expect << 1 << "failed"
        << "verify"
        << "no" << true
        << "The gimbal on {port} reported firmware 1.2.05 after its upgrade, not 1.3.00.";
    // A start of 60000 ms is far longer than the 10 s the program keeps asking, so no version is
    // seen and verified is unknown, not no.
    QTest::newRow("silent after its restart")
        << QStringList{"--firmware-after", "1.3.00", "--boot-ms", "60000"} << expect << 1
        << "failed"
        << "verify"
        << "unknown" << true
        << "The gimbal on {port} did not report its firmware within 10 s after its upgrade, so "
           "1.3.00 was not seen.";
    // The reading before the upgrade is enough here: the gimbal already runs 1.3.00, so the record
    // says yes although nothing was sent beyond the identity requests.
    QTest::newRow("already current") << QStringList{"--firmware", "1.3.00"}
                                     << expect + QStringList{"--skip-current"} << 0 << "skipped"
                                     << ""
                                     << "yes" << false << "";
    // The same version alone does not prevent an upgrade; only --skip-current does. Equal is not
    // newer either, so the refusal of a downgrade does not apply.
    QTest::newRow("current, not skipped")
        << QStringList{"--firmware", "1.3.00"} << expect << 0 << "ok"
        << ""
        << "yes" << true << "";
    QTest::newRow("newer refused")
        << QStringList{"--firmware", "1.3.01"} << expect << 1 << "failed"
        << "downgrade"
        << "unknown" << false
        << "The gimbal on {port} runs firmware 1.3.01, newer than 1.3.00: it was left as it is "
           "(--allow-downgrade upgrades it all the same).";
    // The last byte is the first shown: 2.0.00 is newer than 1.9.99.
    QTest::newRow("newer by its first number")
        << QStringList{"--firmware", "2.0.00"} << QStringList{"--expect-firmware", "1.9.99"} << 1
        << "failed"
        << "downgrade"
        << "unknown" << false << "";
    // The counterpart of the row above: 99 is larger than 00 in the last number, but 2 is less
    // than 3 in the middle one, so 1.2.99 is the older version and is upgraded.
    QTest::newRow("older, upgraded")
        << QStringList{"--firmware", "1.2.99", "--firmware-after", "1.3.00"} << expect << 0 << "ok"
        << ""
        << "yes" << true << "";
    QTest::newRow("newer, allowed")
        << QStringList{"--firmware", "1.4.00", "--firmware-after", "1.3.00"}
        << expect + QStringList{"--allow-downgrade"} << 0 << "ok"
        << ""
        << "yes" << true << "";
}

// Runs one gimbal for each row and checks the same result in the exit code, the record, the table
// and the simulator's log. The fixed options come first and those of the row last.
void tst_CliFleet::expectations()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, result);
    QFETCH(QString, step);
    QFETCH(QString, verified);
    QFETCH(bool, upgraded);
    QFETCH(QString, failure);

    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("line.jsonl"));
    QVERIFY(startSims({simArguments}));
    const Outcome outcome =
        runCli(QStringList{"upgrade", package, "--report", report, "--station", "S-4", "--operator",
                           "Li Wei", "--port", sims[0]->path} +
                   options,
               environment());
    const QString log = sims[0]->stop();
    // QFETCH gives a local copy, so the placeholder can be replaced in place. The port is known
    // only after the simulator has started, which is why the table cannot hold it.
    failure.replace("{port}", sims[0]->path);

    QVERIFY(!outcome.crashed);
    QCOMPARE(outcome.exitCode, exitCode);
    // A report that cannot be opened is read as an empty array. The count has to be checked before
    // records.first() is used below, as first() needs a list that is not empty.
    const QStringList records = lines(QString::fromUtf8([&] {
        QFile file(report);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }()));
    QCOMPARE(records.size(), 1);
    const QJsonObject record = QJsonDocument::fromJson(records.first().toUtf8()).object();
    QCOMPARE(keysInOrder(records.first()), Fields);
    QCOMPARE(record.value("result").toString(), result);
    QCOMPARE(record.value("failure_step").toString(), step);
    QCOMPARE(record.value("verified").toString(), verified);
    // startsWith gives true or false, used as 1 or 0 for the start of mid: V1.3.00 loses its first
    // character and becomes 1.3.00, while 1.3.00 is taken from 0 and stays whole. The record thus
    // holds the version without the V in both cases.
    QCOMPARE(record.value("expected_firmware").toString(),
             options.isEmpty() ? QString() : options.at(1).mid(options.at(1).startsWith('V')));
    QCOMPARE(record.value("station").toString(), QStringLiteral("S-4"));
    QCOMPARE(record.value("operator").toString(), QStringLiteral("Li Wei"));
    QCOMPARE(record.value("command").toString(), QStringLiteral("upgrade"));
    QCOMPARE(record.value("duplicate_serial").toString(), QStringLiteral("no"));
    // A random UUID, version 4, in lower case and without braces: the third group starts with 4
    // and the fourth with 8, 9, a or b.
    QVERIFY(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
            .match(record.value("record_id").toString())
            .hasMatch());
    if (!failure.isEmpty()) {
        QCOMPARE(record.value("failure").toString(), failure);
        QVERIFY2(outcome.err.contains(failure), qPrintable(outcome.err));
    }
    // The table shows what a completed upgrade left, also when it is not what was expected.
    if (step == QLatin1String("verify")) {
        const QString after = record.value("firmware_after").toString();
        QVERIFY2(outcome.out.contains(record.value("firmware_before").toString() + " -> " +
                                      (after.isEmpty() ? QStringLiteral("?") : after)),
                 qPrintable(outcome.out));
    }
    // A gimbal left as it is hears its identity requests and nothing else.
    if (!upgraded)
        QCOMPARE(lines(log), QStringList({"identity 0x41", "identity 0x42", "identity 0x40"}));
    else
        QVERIFY2(log.contains("z: restart"), qPrintable(log));
}

void tst_CliFleet::recordsAppended_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("JSON Lines") << "line.jsonl";
    QTest::newRow("CSV") << "line.csv";
}

// Several processes share one report. The first two start together on a file that does not exist
// yet, so for CSV only one of them may write the header; the third is made to wait for the lock.
// The ending of the name alone chooses the format.
void tst_CliFleet::recordsAppended()
{
    QFETCH(QString, name);
    const bool csv = name.endsWith(".csv");
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(name);
    QVERIFY(startSims({{"--serial", "VT-ONE"}, {"--serial", "VT-TWO"}, {"--serial", "VT-THREE"}}));

    // Two runs at once on a new file, then a third.
    QList<QProcess *> runs;
    for (int i = 0; i < 2; ++i) {
        // Owned by the test object, so an early return from a failed check does not leak the
        // process object. Both are started before either is waited for; otherwise they would not
        // run at the same time.
        auto *cli = new QProcess(this);
        cli->setProcessEnvironment(environment());
#ifdef VANTREL_CLI_PROGRAM
        cli->start(QStringLiteral(VANTREL_CLI_PROGRAM),
                   {"upgrade", package, "--port", sims[i]->path, "--report", report});
#endif
        runs << cli;
    }
    for (QProcess *cli : qAsConst(runs)) {
        QVERIFY(cli->waitForFinished(CommandTimeoutMs));
        QCOMPARE(cli->exitCode(), 0);
    }
    // The third while another program holds the report's lock, from the
    // start of its upgrade: its record waits for it, and goes in once it is
    // let go.
    const qint64 before = QFileInfo(report).size();
    QProcess waiting;
    waiting.setProcessEnvironment(environment());
#ifdef VANTREL_CLI_PROGRAM
    waiting.start(QStringLiteral(VANTREL_CLI_PROGRAM),
                  {"--report", report, "--port", sims[2]->path, "upgrade", package});
#endif
    SimProcess &last = *sims[2];
    // The macro evaluates its expression again and again, and each read empties the process's
    // buffer. The text is therefore added to the log: a marker that arrives in two pieces is still
    // found, and the later log stays whole.
    QTRY_VERIFY_WITH_TIMEOUT(
        (last.log += QString::fromLocal8Bit(last.process.readAllStandardError()))
            .contains("axis x: bootloader"),
        CommandTimeoutMs);
    // The lock works only between programs that use the same lock file, so this name has to be the
    // one the program derives from the report: its path with .lock added. If a check fails before
    // unlock, the destructor releases it.
    QLockFile held(report + ".lock");
    QVERIFY(held.tryLock(CommandTimeoutMs));
    Outcome third;
    // The ok line appears while the lock is still held, so the gimbal's upgrade is over and only
    // the record is outstanding.
    QTRY_VERIFY_WITH_TIMEOUT((third.out += QString::fromUtf8(waiting.readAllStandardOutput()))
                                 .contains(sims[2]->path + ": ok"),
                             CommandTimeoutMs);
    // Half a second in which a program that ignored the lock would write its record or exit. The
    // two checks that follow rule out both: the size is unchanged and the process is still
    // running.
    QTest::qWait(500);
    QCOMPARE(QFileInfo(report).size(), before);
    QCOMPARE(waiting.state(), QProcess::Running);
    held.unlock();
    QVERIFY(waiting.waitForFinished(CommandTimeoutMs));
    third.out += QString::fromUtf8(waiting.readAllStandardOutput());
    third.exitCode = waiting.exitCode();
    QCOMPARE(third.exitCode, 0);
    // One gimbal with a record: its line, the summary and the counts.
    QVERIFY2(lines(third.out).last() == QStringLiteral("1 ok, 0 failed"), qPrintable(third.out));

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The carriage returns are removed so that the last cell of a CSV row compares equal to its
    // field name or value.
    const QStringList rows = lines(QString::fromUtf8(file.readAll()).remove(QLatin1Char('\r')));
    // Three records, and for CSV one header line on top. Five lines would mean that both of the
    // first runs wrote a header.
    QCOMPARE(rows.size(), csv ? 4 : 3);
    QStringList serials;
    if (csv) {
        QCOMPARE(cells(rows.first()), Fields);
        for (const QString &row : rows.mid(1)) {
            QCOMPARE(cells(row).size(), Fields.size());
            QCOMPARE(cells(row).at(Fields.indexOf("result")), QStringLiteral("ok"));
            serials << cells(row).at(Fields.indexOf("serial"));
        }
    } else {
        for (const QString &row : rows) {
            QCOMPARE(keysInOrder(row), Fields);
            serials << QJsonDocument::fromJson(row.toUtf8()).object().value("serial").toString();
        }
    }
    // The third run began after the other two had ended, so its record must be the last. The first
    // two may stand in either order, so the list is sorted before it is compared, which puts
    // VT-THREE between VT-ONE and VT-TWO.
    QCOMPARE(serials.last(), QStringLiteral("VT-THREE"));
    serials.sort();
    QCOMPARE(serials, QStringList({"VT-ONE", "VT-THREE", "VT-TWO"}));
    QVERIFY(!QFile::exists(report + ".lock"));
}

// Each row is a mistake that must be found before a port is used. Besides the placeholders named
// below there are {pts}, the first simulator's path without /dev/, and {link}, a symbolic link to
// the second one. Both name a device that {ports} gives again by its full path.
void tst_CliFleet::refusedBeforeSending_data()
{
    QTest::addColumn<QStringList>("arguments"); // {package}, {work} and {ports} are filled in
    QTest::addColumn<QString>("reason");

    QTest::newRow("report in a missing folder")
        << QStringList{"upgrade", "{package}", "--report", "{work}/no/such/line.jsonl", "{ports}"}
        << "Cannot write the report {work}/no/such/line.jsonl";
    QTest::newRow("report is a folder")
        << QStringList{"upgrade", "{package}", "--report", "{work}", "{ports}"}
        << "--report takes a file ending in .jsonl";
    QTest::newRow("report is a folder named as a report")
        << QStringList{"upgrade", "{package}", "--report", "{work}/folder.csv", "{ports}"}
        << "it is not a regular file";
    // A station takes every gimbal that appears, whatever port was named.
    QTest::newRow("--watch and --port")
        << QStringList{"upgrade", "{package}", "--watch", "{ports}"}
        << "--watch takes every gimbal port that appears; it takes no";
    QTest::newRow("broken package")
        << QStringList{"upgrade", "{work}/cut.bin", "{ports}"} << "the z image is declared";
    // The sum is given in capitals and expected in the message in small letters, so the row also
    // covers the change to lower case.
    QTest::newRow("package not as its given SHA-256")
        << QStringList{"upgrade", "{package}", "--sha256", QString(64, 'A'), "{ports}"}
        << "but the SHA-256 given is " + QString(64, 'a');
    QTest::newRow("package not as its .sha256 file")
        << QStringList{"upgrade", "{work}/other.bin", "{ports}"}
        << "other.bin.sha256 gives " + QString(64, 'b');
    QTest::newRow("same port twice")
        << QStringList{"info", "{ports}", "{ports}"} << "is given twice";
    QTest::newRow("--all and --port")
        << QStringList{"info", "--all", "{ports}"} << "either --all or --port";
    QTest::newRow("a station without a record")
        << QStringList{"upgrade", "{package}", "--station", "S1", "{ports}"}
        << "--station goes into the records: it needs --report or --post.";
    // One device by two names would be two Workers writing into one gimbal.
    QTest::newRow("same port, short and long")
        << QStringList{"info", "--port", "{pts}", "{ports}"} << "is given twice (also as";
    QTest::newRow("same port through a link")
        << QStringList{"info", "--port", "{link}", "{ports}"} << "is given twice (also as";
    // old.csv has the first fifteen names of Fields, and the message lists the ten that are
    // missing, in order. A field added to the list later has to be added to this text as well.
    QTest::newRow("CSV of an older version")
        << QStringList{"upgrade", "{package}", "--report", "{work}/old.csv", "{ports}"}
        << "Cannot write the report {work}/old.csv: its header is not the one this version "
           "writes (it lacks record_id, station, operator, batch, command, port_location, "
           "expected_firmware, verified, duplicate_serial, signed_by); give a new file.";
}

// Every row gets all the prepared files, used or not, so a row needs only its arguments and the
// expected reason. The table holds placeholders because the folder and the ports exist only once
// the test runs.
void tst_CliFleet::refusedBeforeSending()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);

    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QByteArray whole = testdata::package(images[0], images[1], images[2]);
    // One byte short at the end, where the z image lies, so the length declared for z no longer
    // fits the file.
    QVERIFY(writeFile(work->filePath("cut.bin"), whole.left(whole.size() - 1)));
    QVERIFY(QDir().mkpath(work->filePath("folder.csv")));
    QVERIFY(writeFile(work->filePath("other.bin"), whole));
    // The layout sha256sum writes: 64 hexadecimal digits, two blanks and the file name.
    QVERIFY(writeFile(work->filePath("other.bin.sha256"), QByteArray(64, 'b') + "  other.bin\n"));
    QVERIFY(writeFile(work->filePath("old.csv"), Fields.mid(0, 15).join(',').toUtf8() + "\r\n"));
    QVERIFY(startSims({{}, {}}));
    const QString link = work->filePath("gimbal-link");
    // The link needs an existing device path, so it can be made only after the simulators have
    // started.
    QVERIFY(QFile::link(sims[1]->path, link));
    QStringList filled;
    // Taken by value because replace changes the string. {ports} must stand alone as an argument,
    // since it grows into several; the other placeholders are replaced inside the text.
    for (QString argument : qAsConst(arguments)) {
        if (argument == "{ports}") {
            filled << portArguments();
            continue;
        }
        argument.replace("{package}", package).replace("{work}", work->path());
        // Cuts off the five characters of /dev/, so /dev/pts/3 becomes pts/3, the short name of
        // the same device.
        argument.replace("{pts}", sims[0]->path.mid(QStringLiteral("/dev/").size()));
        argument.replace("{link}", link);
        filled << argument;
    }
    reason.replace("{work}", work->path());

    const Outcome result = runCli(filled, environment());
    QVERIFY(!result.crashed);
    // 2 stands for a run refused as a whole, unlike 1, which mixedGimbals expects when single
    // gimbals failed.
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QString());
    // One sentence (and where help is, for a mistake on the command line).
    QVERIFY2(lines(result.err).first().contains(reason), qPrintable(result.err));
    QVERIFY2(lines(result.err).size() == 1 || lines(result.err).last() == "See vantrel-cli --help.",
             qPrintable(result.err));
    // Not one request reached either gimbal.
    for (const auto &sim : sims)
        QCOMPARE(sim->stop(), QString());
    QCOMPARE(tempLeft(), QStringList());
}

// The outcome of the upgrade is ok in every row; what varies is whether the gimbal answers before
// and after it. atLeastSeconds is the lower limit for the time in the record and shows that the
// program really waited.
void tst_CliFleet::identityAfterUpgrade_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("firmwareAfter");
    QTest::addColumn<double>("atLeastSeconds");

    const QStringList after{"--firmware-after", "2.0.01"};
    QTest::newRow("answers at once") << after << "VT2026A0001234"
                                     << "2.0.01" << 0.0;
    // The first reading after the upgrade goes unanswered (three requests of
    // 2 s); the second, about 6.5 s after, is within the 10 s.
    QTest::newRow("starts in 6 s") << after + QStringList{"--boot-ms", "6000"} << "VT2026A0001234"
                                   << "2.0.01" << 6.0;
    // Asked for 10 s, then given up; the upgrade itself succeeded.
    QTest::newRow("never answers") << after + QStringList{"--boot-ms", "60000"} << "VT2026A0001234"
                                   << "" << 10.0;
    // Left in its bootloader by an earlier upgrade: upgraded all the same.
    QTest::newRow("silent before") << after + QStringList{"--silent"} << ""
                                   << "2.0.01" << 6.0;
}

// No firmware is expected here, so a gimbal that never answers after its upgrade still gives exit
// code 0. With --expect-firmware the same silence is a failure, as a row of expectations shows.
void tst_CliFleet::identityAfterUpgrade()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, serial);
    QFETCH(QString, firmwareAfter);
    QFETCH(double, atLeastSeconds);

    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("one.jsonl"));
    QVERIFY(startSims({simArguments + QStringList{"--save", work->filePath("saved")}}));
    QElapsedTimer clock;
    clock.start();
    const Outcome result =
        runCli({"upgrade", package, "--report", report, "--port", sims[0]->path}, environment());
    const qint64 elapsedMs = clock.elapsed();
    sims[0]->stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 0);
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
    QCOMPARE(record.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(record.value("serial").toString(), serial);
    QCOMPARE(record.value("firmware_after").toString(), firmwareAfter);
    // The -1 for a missing number keeps it from passing as 0 seconds in the row whose lower limit
    // is 0.
    QVERIFY2(secondsFit(record.value("seconds").toDouble(-1), atLeastSeconds, elapsedMs),
             qPrintable(QString::number(record.value("seconds").toDouble(-1))));
    // z is the last axis to be written, so its complete image shows that the upgrade went through
    // to the end.
    QFile z(work->filePath("saved/m_z.bin"));
    QVERIFY(z.open(QIODevice::ReadOnly));
    QCOMPARE(z.readAll(), images[2]);
}

void tst_CliFleet::stopSeveral_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a second Ctrl+C") << int(SIGINT) << "stopped by Ctrl+C";
    QTest::newRow("SIGTERM") << int(SIGTERM) << "stopped by SIGTERM";
}

// Brings the run into a known state before the signal: two gimbals wait in their x erase and the
// third has its record. The stop must then leave one ok and two stopped records, not lose the two
// that were cut short.
void tst_CliFleet::stopSeveral()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, cause);
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("stop.jsonl"));
    // Two gimbals held at their x erase, one that completes before the stop.
    const QStringList held{"--fault", "x:erase:late-ack", "--late-ms", "30000"};
    QVERIFY(startSims({held, held, {}}));
    QProcess cli;
    startCli(cli, {"upgrade", package, "--report", report});
    QVERIFY(cli.waitForStarted(CommandTimeoutMs));
    for (int i = 0; i < 2; ++i) {
        SimProcess &sim = *sims[i];
        QTRY_VERIFY_WITH_TIMEOUT(
            (sim.log += QString::fromLocal8Bit(sim.process.readAllStandardError()))
                .contains(QStringLiteral("x: erase")),
            CommandTimeoutMs);
    }
    // A record appears when a gimbal is done, and only the third can be done by now, so a report
    // with content means it completed before the stop.
    QTRY_VERIFY_WITH_TIMEOUT(QFile(report).size() > 0, CommandTimeoutMs);

    QString err;
    // The first Ctrl+C only warns and the upgrades go on. The second is sent after the warning has
    // been read, because two equal signals that are pending at the same time can arrive as one.
    if (signalNumber == SIGINT) {
        QCOMPARE(::kill(pid_t(cli.processId()), SIGINT), 0);
        QTRY_VERIFY((err += QString::fromLocal8Bit(cli.readAllStandardError()))
                        .contains(QStringLiteral("Press Ctrl+C again")));
        // Two are being flashed.
        QVERIFY2(err.contains(QStringLiteral("\nUpgrades are running; stopping them now can leave "
                                             "axes without firmware.")),
                 qPrintable(err));
    }
    // The second Ctrl+C in the SIGINT row, and the only signal in the SIGTERM row, which stops the
    // run without a warning.
    QCOMPARE(::kill(pid_t(cli.processId()), signalNumber), 0);
    QVERIFY(cli.waitForFinished(CommandTimeoutMs));
    err += QString::fromLocal8Bit(cli.readAllStandardError());
    for (const auto &sim : sims)
        sim->stop();

    // The program must end by itself after writing its records; death by the signal would be a
    // CrashExit. The code follows the shell's convention: 128 + 2 = 130 for SIGINT and 128 + 15 =
    // 143 for SIGTERM.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 128 + signalNumber);
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList rows = lines(QString::fromUtf8(file.readAll()));
    QCOMPARE(rows.size(), 3);
    QMap<QString, QJsonObject> byPort;
    for (const QString &row : rows) {
        const QJsonObject record = QJsonDocument::fromJson(row.toUtf8()).object();
        byPort.insert(record.value("port").toString(), record);
    }
    QCOMPARE(byPort.value(sims[2]->path).value("result").toString(), QStringLiteral("ok"));
    for (int i = 0; i < 2; ++i) {
        const QJsonObject record = byPort.value(sims[i]->path);
        QCOMPARE(record.value("result").toString(), QStringLiteral("stopped"));
        QCOMPARE(record.value("failure_axis").toString(), QStringLiteral("x"));
        // Who stopped it and where, never a cause on the wire.
        QCOMPARE(record.value("failure_step").toString(), QStringLiteral("stopped"));
        QCOMPARE(record.value("failure").toString(),
                 cause + ": The upgrade was stopped on the x axis before it completed; that axis "
                         "may be left without working firmware, so run the upgrade again before "
                         "using the gimbal.");
        // The step after the erase never began: no data block reached the gimbal after the stop.
        QVERIFY2(!sims[i]->log.contains(QStringLiteral("block")), qPrintable(sims[i]->log));
    }
    QCOMPARE(err.count(QStringLiteral("The upgrade was stopped on the x axis")), 2);
    QCOMPARE(tempLeft(), QStringList());
}

// Changes the program's private copy of the package between its first check and its use. The
// unanswered serial number holds the run open long enough, and the request 0x40, the last of the
// three, shows that the run is under way.
void tst_CliFleet::changedCopyNeverFlashed()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("changed.jsonl"));
    QVERIFY(QDir().mkpath(work->filePath("saved")));
    // The serial number is waited for (2 s) before the upgrade begins.
    QVERIFY(startSims({{"--no-reply", "serial", "--save", work->filePath("saved")}}));
    SimProcess &sim = *sims[0];
    QProcess cli;
    startCli(cli, {"upgrade", package, "--report", report});
    QVERIFY(cli.waitForStarted(CommandTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT((sim.log += QString::fromLocal8Bit(sim.process.readAllStandardError()))
                                 .contains(QStringLiteral("identity 0x40")),
                             CommandTimeoutMs);
    // The run's copy of the checked bytes, changed by one bit meanwhile.
    const QStringList copies =
        QDir(tempDir).entryList({"vantrel-package-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    // Exactly one copy, in a folder with this prefix; copies.first() below depends on it.
    QCOMPARE(copies.size(), 1);
    QFile copy(QDir(tempDir).filePath(copies.first() + "/package.bin"));
    QVERIFY(copy.open(QIODevice::ReadWrite));
    QByteArray bytes = copy.readAll();
    // Exclusive or with 1 flips the lowest bit, so the byte is different whatever it was. The
    // length stays the same, so a check of the size alone would not notice.
    bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
    // After readAll the position is at the end, and without the seek the bytes would be appended.
    // The close that follows writes out the buffer, so that the program sees the change.
    QVERIFY(copy.seek(0) && copy.write(bytes) == bytes.size());
    copy.close();
    QVERIFY(cli.waitForFinished(CommandTimeoutMs));
    sim.stop();

    // The whole run is refused with 2, and the gimbal still gets a record that names the checksum
    // as the failed step.
    QCOMPARE(cli.exitCode(), 2);
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
    QCOMPARE(record.value("result").toString(), QStringLiteral("failed"));
    QCOMPARE(record.value("failure_step").toString(), QStringLiteral("checksum"));
    // Refused before any byte of the upgrade: no axis was asked into its bootloader.
    QVERIFY2(!sim.log.contains(QStringLiteral("bootloader")), qPrintable(sim.log));
    QCOMPARE(QDir(work->filePath("saved")).entryList(QDir::Files), QStringList());
    QCOMPARE(tempLeft(), QStringList());
}

void tst_CliFleet::allPorts_data()
{
    QTest::addColumn<QStringList>("descriptions"); // one simulator each
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");

    QTest::newRow("two gimbals among other ports")
        << QStringList{"USB Serial Device", "Bluetooth serial", "STMicroelectronics Virtual COM"}
        << 0 << QString();
    QTest::newRow("no gimbal port")
        << QStringList{"Bluetooth serial"} << 2 << "No serial port looks like a gimbal";
}

// --all has to pick the gimbals by the descriptions of the ports. A simulator stands behind every
// port, also behind those to be left out, so that a port opened by mistake would show in its log
// or by its trace.
void tst_CliFleet::allPorts()
{
    QFETCH(QStringList, descriptions);
    QFETCH(int, exitCode);
    QFETCH(QString, error);

    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    QList<QStringList> arguments;
    for (int i = 0; i < descriptions.size(); ++i)
        arguments << QStringList();
    QVERIFY(startSims(arguments));
    QList<Port> ports;
    for (int i = 0; i < descriptions.size(); ++i)
        ports << Port{sims[i]->path, descriptions[i]};
    const QString trace = work->filePath("link.txt");
    const Outcome result =
        runCliWithPorts(ports, {"upgrade", package, "--all", "--trace", trace}, environment());

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode != 0)
        QVERIFY2(result.err.contains(error), qPrintable(result.err));
    int gimbals = 0;
    for (int i = 0; i < descriptions.size(); ++i) {
        const bool gimbal = !descriptions[i].startsWith("Bluetooth");
        const QString log = sims[i]->stop();
        // Only the gimbal ports were opened, each with a trace of its own.
        const QString own = work->filePath("link-" + QFileInfo(sims[i]->path).fileName() + ".txt");
        // With several ports the name of the device goes into the name of the trace: link.txt and
        // /dev/pts/5 give link-5.txt. The plain link.txt must not appear at all, which is checked
        // after the loop.
        QCOMPARE(QFile::exists(own), gimbal);
        if (!gimbal) {
            QCOMPARE(log, QString());
            continue;
        }
        ++gimbals;
        QVERIFY2(log.contains("z: restart"), qPrintable(log));
        QVERIFY2(result.out.contains(sims[i]->path), qPrintable(result.out));
    }
    QVERIFY(!QFile::exists(trace));
    // Only a run that found gimbals has counts to print; for the first row the expected line is 2
    // ok, 0 failed.
    if (exitCode == 0)
        QCOMPARE(lines(result.out).last(), QStringLiteral("%1 ok, 0 failed").arg(gimbals));
}

// The counterpart of stopSeveral: no upgrade is running, so the first Ctrl+C ends the program
// without a warning and with 0 instead of 130.
void tst_CliFleet::stationEndsOnCtrlC()
{
    const QString package = writePackage();
    QVERIFY(!package.isEmpty());
    const QString report = work->filePath(QStringLiteral("station.jsonl"));
    QVERIFY(startSims({{"--serial", "VT-STATION"}}));
    QProcess cli;
    cli.setProcessEnvironment(environment());
#ifdef CLI_WITH_PORTS_PROGRAM
    // Before the double dash stand the port and its description, after it the arguments for
    // vantrel-cli. No --port is given, as --watch does not take one.
    cli.start(QStringLiteral(CLI_WITH_PORTS_PROGRAM),
              {sims[0]->path, "USB Serial Device", "--", "upgrade", package, "--watch", "--report",
               report});
#endif
    QVERIFY(cli.waitForStarted(CommandTimeoutMs));
    // The record is written once the gimbal is done, so from here the station is idle. A signal
    // sent earlier would meet a running upgrade.
    QTRY_VERIFY_WITH_TIMEOUT(QFile(report).size() > 0, CommandTimeoutMs);
    // Between gimbals one Ctrl+C ends the station, with the summary.
    QCOMPARE(::kill(pid_t(cli.processId()), SIGINT), 0);
    QVERIFY(cli.waitForFinished(CommandTimeoutMs));
    const QString out = QString::fromLocal8Bit(cli.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    const QString log = sims[0]->stop();

    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY2(!err.contains("Press Ctrl+C again"), qPrintable(err));
    QVERIFY2(out.contains("Station: 1 ok, 0 failed, 0 running"), qPrintable(out));
    QCOMPARE(lines(out).last(), QStringLiteral("1 ok, 0 failed"));
    // Taken once: its port stayed.
    QCOMPARE(log.count("z: restart"), 1);
}

void tst_CliFleet::infoAndCalibrate_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("firstSim"); // the second answers as it should
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstResult");
    QTest::addColumn<QString>("error");

    QTest::newRow("info") << "info" << QStringList{"--serial", "VT-INFO-1"} << 0 << "ok"
                          << QString();
    QTest::newRow("info, one silent") << "info" << QStringList{"--silent"} << 1 << "failed"
                                      << "did not send its serial number, firmware version and "
                                         "hardware information";
    QTest::newRow("calibrate, one silent")
        << "calibrate" << QStringList{"--calibration-silent"} << 1 << "failed"
        << "did not answer the calibration command within 1 second";
}

// Two gimbals for each command, where only the first may fail; the second must come out ok beside
// it. The table, the records, standard error and the logs are each checked for both commands.
void tst_CliFleet::infoAndCalibrate()
{
    QFETCH(QString, command);
    QFETCH(QStringList, firstSim);
    QFETCH(int, exitCode);
    QFETCH(QString, firstResult);
    QFETCH(QString, error);

    QVERIFY(startSims({firstSim, {"--serial", "VT-INFO-2"}}));
    const QString report = work->filePath(QStringLiteral("%1.jsonl").arg(command));
    QElapsedTimer clock;
    clock.start();
    const Outcome result =
        runCli(QStringList{command, "--report", report} + portArguments(), environment());
    const qint64 elapsedMs = clock.elapsed();
    QStringList logs;
    for (const auto &sim : sims)
        logs << sim->stop();

    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, exitCode);
    // A gimbal's row has five columns: port, serial number, firmware, result and seconds. Headings
    // and counts do not match, as a row has to end in ok or failed and a number with one decimal.
    const QRegularExpression row("^(\\S+) +(\\S+) +(\\S+) +(ok|failed) +(\\d+\\.\\d)$");
    QMap<QString, QStringList> rows;
    QMap<QString, double> seconds;
    for (const QString &line : lines(result.out)) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch()) {
            // Entry 0 of capturedTexts is the whole line and entry 1 the port, so mid(2, 3) keeps
            // serial number, firmware and result. The result is therefore value(2) in the checks
            // below.
            rows.insert(m.captured(1), m.capturedTexts().mid(2, 3));
            seconds.insert(m.captured(1), m.captured(5).toDouble());
        }
    }
    // A calibration runs its 100 steps of 49 ms.
    const bool calibrated = command == "calibrate";
    // 100 steps of 49 ms make 4.9 s; the limit of 4.5 s leaves a margin for rounding and timers.
    // The first gimbal gets no lower limit, as it may be the silent one.
    QVERIFY2(secondsFit(seconds.value(sims[1]->path, -1), calibrated ? 4.5 : 0.0, elapsedMs),
             qPrintable(result.out));
    QVERIFY2(secondsFit(seconds.value(sims[0]->path, -1), 0.0, elapsedMs), qPrintable(result.out));
    QCOMPARE(rows.value(sims[0]->path).value(2), firstResult);
    // One record each, with what it was.
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QMap<QString, QJsonObject> records;
    for (const QString &line : lines(QString::fromUtf8(file.readAll()))) {
        const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
        records.insert(record.value("port").toString(), record);
    }
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.value(sims[0]->path).value("command").toString(), command);
    QCOMPARE(records.value(sims[0]->path).value("result").toString(), firstResult);
    QCOMPARE(records.value(sims[1]->path).value("result").toString(), QStringLiteral("ok"));
    if (!error.isEmpty())
        QVERIFY2(records.value(sims[0]->path).value("failure").toString().contains(error),
                 qPrintable(records.value(sims[0]->path).value("failure").toString()));
    // A calibration asks for no identity, as on one gimbal.
    const bool info = command == "info";
    // A calibration leaves the columns for serial number and firmware at a dash, since it never
    // asks for them.
    QCOMPARE(rows.value(sims[1]->path),
             QStringList({info ? "VT-INFO-2" : "-", info ? "1.2.05" : "-", "ok"}));
    if (exitCode == 0) {
        QCOMPARE(result.err, QString());
    } else {
        QCOMPARE(lines(result.err).size(), 1);
        QVERIFY2(result.err.startsWith(sims[0]->path + ": ") && result.err.contains(error),
                 qPrintable(result.err));
    }
    // Each command sends its own requests only, on each gimbal.
    for (const QString &log : logs) {
        // Three lines are the three identity requests, and a silent gimbal logs them as well. A
        // calibration is one single request, logged with an addition by the simulator that does
        // not answer it.
        if (info)
            QCOMPARE(lines(log).size(), 3);
        else
            QVERIFY2(lines(log) == QStringList{"calibration"} ||
                         lines(log) == QStringList{"calibration (silent)"},
                     qPrintable(log));
    }
}

// Creates a QCoreApplication, which the processes and timers need, without asking for a display.
// The moc output is included below because the class with Q_OBJECT is declared in a source file
// and not in a header.
QTEST_GUILESS_MAIN(tst_CliFleet)
#include "tst_cli_fleet.moc"
