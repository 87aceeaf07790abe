// vantrel-cli without --trace keeps each run's trace in its data folder,
// and a folder it cannot write changes nothing of the run.

#include "CliHarness.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace clitest;

class tst_CliKeptTrace : public QObject
{
    Q_OBJECT

private slots:
    void failedUpgradeKept();
    void unwritableFolderChangesNothing();
};

void tst_CliKeptTrace::failedUpgradeKept()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString tempDir = work.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
    const QString package = work.filePath(QStringLiteral("firmware.bin"));
    QVERIFY(
        writeFile(package, testdata::package(pattern(1300, 1), pattern(516, 2), pattern(2052, 3))));
    QProcessEnvironment env = cliEnvironment(tempDir);
    env.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("data")));

    SimProcess sim;
    QVERIFY(sim.start({"--fault", "y:block:1:wrong-ack"}));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const Outcome outcome = runCli({"--port", sim.path, "upgrade", package}, env);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(!outcome.err.contains(QStringLiteral("trace")), qPrintable(outcome.err));

    const QDir traces(work.filePath(QStringLiteral("data/vantrel-cli/traces")));
    const QStringList files = traces.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // START-PID-PORT.txt, the start in UTC.
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("^(\\d{8}-\\d{6})-(\\d+)-(.+)\\.txt$"))
            .match(files.first());
    QVERIFY2(name.hasMatch(), qPrintable(files.first()));
    const QDateTime start =
        QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    QDateTime utc = start;
    utc.setTimeSpec(Qt::UTC);
    QVERIFY2(utc >= before && utc <= after, qPrintable(name.captured(1)));
    QCOMPARE(name.captured(3), QFileInfo(sim.path).fileName());

    // As --trace writes it: the wire, the failure and the end.
    QFile file(traces.filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(QStringLiteral(" # upgrade failed ")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral(" # mode single, port ") + sim.path), qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\d > BB 66 13\\n"))),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(" # exit 1\n")), qPrintable(text.right(200)));
}

void tst_CliKeptTrace::unwritableFolderChangesNothing()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString tempDir = work.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
    QProcessEnvironment env = cliEnvironment(tempDir);
    // A file where the data folder should be.
    QVERIFY(writeFile(work.filePath(QStringLiteral("data")), QByteArray("x")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("data")));

    SimProcess sim;
    QVERIFY(sim.start({}));
    const Outcome outcome = runCli({"--port", sim.path, "info"}, env);
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.err.isEmpty(), qPrintable(outcome.err));
    QVERIFY2(outcome.out.contains(QStringLiteral("Serial Number:VT")), qPrintable(outcome.out));
}

QTEST_GUILESS_MAIN(tst_CliKeptTrace)
#include "tst_cli_keptrace.moc"
