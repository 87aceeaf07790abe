// vantrel-cli keeps the computer awake from the first byte of a calibration
// or an upgrade to its end, and no longer: seen by a stand-in for logind on
// a private bus that the tool takes for the system bus.

#include "CliHarness.h"
#include "LogindBus.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace clitest;

namespace {

// The x erase answered this late keeps an upgrade running long enough to
// be seen; a stopped one waits there until it is stopped.
constexpr int ShortErasePauseMs = 1000;
constexpr int LongErasePauseMs = 30000;
// A line this slow keeps the x axis going for about a second.
constexpr int SlowBaud = 9600;

const QString Upgrade = QStringLiteral("sleep:shutdown:idle|Vantrel_Tool|Firmware upgrade in "
                                       "progress|block");
const QString Calibration = QStringLiteral("sleep:shutdown:idle|Vantrel_Tool|IMU calibration in "
                                           "progress|block");

} // namespace

class tst_CliKeepAwake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void heldForTheJob_data();
    void heldForTheJob();

private:
    logindtest::LogindBus bus;
};

void tst_CliKeepAwake::initTestCase()
{
    QVERIFY2(bus.start(), "dbus-daemon did not start (Debian: dbus-daemon)");
    QVERIFY(bus.startStandin());
}

void tst_CliKeepAwake::heldForTheJob_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("gimbals");
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("inhibitor");

    const QString lateErase = QString::number(ShortErasePauseMs);
    QTest::newRow("upgrade") << "upgrade" << 1
                             << QStringList{"--fault", "x:erase:late-ack", "--late-ms", lateErase}
                             << false << 0 << Upgrade;
    QTest::newRow("upgrade failed")
        << "upgrade" << 1
        << QStringList{"--pacing", QString::number(SlowBaud), "--fault", "y:block:1:wrong-ack"}
        << false << 1 << Upgrade;
    QTest::newRow("upgrade stopped") << "upgrade" << 1
                                     << QStringList{"--fault", "x:erase:late-ack", "--late-ms",
                                                    QString::number(LongErasePauseMs)}
                                     << true << 128 + SIGINT << Upgrade;
    QTest::newRow("calibration") << "calibrate" << 1 << QStringList() << false << 0 << Calibration;
    QTest::newRow("two gimbals upgraded together")
        << "upgrade" << 2 << QStringList{"--fault", "x:erase:late-ack", "--late-ms", lateErase}
        << false << 0 << Upgrade;
}

void tst_CliKeepAwake::heldForTheJob()
{
    QFETCH(QString, command);
    QFETCH(int, gimbals);
    QFETCH(QStringList, simArguments);
    QFETCH(bool, stop);
    QFETCH(int, exitCode);
    QFETCH(QString, inhibitor);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString tempDir = work.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
    const QString package = work.filePath(QStringLiteral("firmware.bin"));
    QVERIFY(
        writeFile(package, testdata::package(pattern(1300, 1), pattern(516, 2), pattern(2052, 3))));
    const QString trace = work.filePath(QStringLiteral("trace.txt"));

    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList arguments{"--trace", trace};
    for (int i = 0; i < gimbals; ++i) {
        sims.emplace_back(new SimProcess);
        QVERIFY(sims.back()->start(simArguments));
        arguments << "--port" << sims.back()->path;
    }
    arguments << command;
    if (command == QLatin1String("upgrade"))
        arguments << package;

    const int before = bus.events().size();
    QProcessEnvironment env = cliEnvironment(tempDir);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    QProcess cli;
    cli.setProcessEnvironment(env);
#ifdef VANTREL_CLI_PROGRAM
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM), arguments);
#endif
    QVERIFY(cli.waitForStarted(CommandTimeoutMs));
    // Held while the job runs, as a listing of inhibitors shows it.
    QTRY_COMPARE_WITH_TIMEOUT(bus.held(), QStringList{inhibitor}, CommandTimeoutMs);
    QCOMPARE(cli.state(), QProcess::Running);
    if (stop) {
        QCOMPARE(::kill(pid_t(cli.processId()), SIGINT), 0);
        QString err;
        QTRY_VERIFY((err += QString::fromLocal8Bit(cli.readAllStandardError()))
                        .contains(QStringLiteral("Press Ctrl+C again")));
        QCOMPARE(::kill(pid_t(cli.processId()), SIGINT), 0);
    }
    QVERIFY(cli.waitForFinished(CommandTimeoutMs));
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(cli.readAllStandardError()));
    // Released by the end, and taken once for the whole job.
    QTRY_COMPARE(bus.events().mid(before),
                 (QStringList{"inhibit " + inhibitor, "released " + inhibitor}));
    QCOMPARE(bus.held(), QStringList());

    // From before the first byte of the command to after the last one.
    if (gimbals == 1) {
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList records = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        int taken = -1;
        int released = -1;
        int firstByte = -1;
        int lastByte = -1;
        for (int i = 0; i < records.size(); ++i) {
            const QString &record = records.at(i);
            if (record.contains(QLatin1String(" # keep awake: logind inhibitor")))
                taken = i;
            else if (record.contains(QLatin1String(" # keep awake: released")))
                released = i;
            else if (record.contains(QLatin1String(" > ")) || record.contains(QLatin1String(" < ")))
                lastByte = i, firstByte = firstByte < 0 ? i : firstByte;
        }
        QVERIFY2(taken >= 0 && firstByte > taken, qPrintable(records.join('\n')));
        QVERIFY2(released > lastByte, qPrintable(records.join('\n')));
    }
}

QTEST_GUILESS_MAIN(tst_CliKeepAwake)
#include "tst_cli_keepawake.moc"
