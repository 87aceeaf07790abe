// vantrel-cli told to stop during an upgrade, as a user or the system does
// it: Ctrl+C once and twice, SIGTERM, SIGHUP. A stop must let the upgrade
// unwind and take its images with it; a single Ctrl+C only warns.

#include "CliHarness.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace clitest;

namespace {

// Far longer than a stopped upgrade may take to end (about 2 s at most).
constexpr int StopHangMs = 8000;
// How long the simulated bootloader holds its erase answer.
constexpr int ErasePauseMs = 30000;
constexpr int ShortErasePauseMs = 1000;

} // namespace

class tst_CliInterrupt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stopDuringUpgrade_data();
    void stopDuringUpgrade();
};

void tst_CliInterrupt::initTestCase()
{
#if !defined(VANTREL_CLI_PROGRAM) || !defined(GIMBAL_SIM_PROGRAM)
    QSKIP("the build did not say where vantrel-cli and gimbal-sim are");
#endif
}

void tst_CliInterrupt::stopDuringUpgrade_data()
{
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("one Ctrl+C only warns") << QList<int>{SIGINT} << 0;
    QTest::newRow("second Ctrl+C") << QList<int>{SIGINT, SIGINT} << 128 + SIGINT;
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << 128 + SIGTERM;
    QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << 128 + SIGHUP;
}

void tst_CliInterrupt::stopDuringUpgrade()
{
    QFETCH(QList<int>, sent);
    QFETCH(int, exitCode);
    const bool stops = exitCode != 0;

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString tempDir = work.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tempDir));
    const QByteArray images[3] = {pattern(1300, 1), pattern(516, 2), pattern(2052, 3)};
    const QString package = work.filePath(QStringLiteral("firmware.bin"));
    QVERIFY(writeFile(package, testdata::package(images[0], images[1], images[2])));

    // The x erase is answered late: the upgrade waits there, its images on the disk.
    SimProcess sim;
    QVERIFY(sim.start({"--fault", "x:erase:late-ack", "--late-ms",
                       QString::number(stops ? ErasePauseMs : ShortErasePauseMs)}));
    QProcess cli;
    cli.setProcessEnvironment(cliEnvironment(tempDir));
#ifdef VANTREL_CLI_PROGRAM
    cli.start(QStringLiteral(VANTREL_CLI_PROGRAM), {"--port", sim.path, "upgrade", package});
#endif
    QVERIFY(cli.waitForStarted(CommandTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT((sim.log += QString::fromLocal8Bit(sim.process.readAllStandardError()))
                                 .contains(QStringLiteral("x: erase")),
                             CommandTimeoutMs);
    const QStringList imageDirs =
        QDir(tempDir).entryList({"vantrel-upgrade-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(imageDirs.size(), 1);
    QVERIFY(QFile::exists(QDir(tempDir).filePath(imageDirs.first() + "/m_x.bin")));

    QString err;
    QElapsedTimer sinceLast;
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(::kill(pid_t(cli.processId()), sent.at(i)), 0);
        sinceLast.start();
        // The first Ctrl+C is answered with a warning before the next comes.
        if (sent.at(i) == SIGINT && i == 0) {
            QTRY_VERIFY((err += QString::fromLocal8Bit(cli.readAllStandardError()))
                            .contains(QStringLiteral("Press Ctrl+C again")));
        }
    }
    QVERIFY(cli.waitForFinished(stops ? StopHangMs : CommandTimeoutMs));
    const qint64 took = sinceLast.elapsed();
    err += QString::fromLocal8Bit(cli.readAllStandardError());
    const QString out = QString::fromLocal8Bit(cli.readAllStandardOutput());
    sim.stop();

    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), exitCode);
    // Whatever happened, the images are gone.
    QCOMPARE(QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    if (stops) {
        QVERIFY2(err.contains(QStringLiteral("The upgrade was stopped on the x axis before it "
                                             "completed")),
                 qPrintable(err));
        QVERIFY2(!out.contains(QStringLiteral("Completed")), qPrintable(out));
        // Nothing after the erase went out; a no-hang bound, not a speed target.
        QVERIFY2(!sim.log.contains(QStringLiteral("block")), qPrintable(sim.log));
        QVERIFY2(took < StopHangMs, qPrintable(QString::number(took)));
    } else {
        QCOMPARE(lines(out).last(), QStringLiteral("Upgrade Completed"));
        QVERIFY2(sim.log.contains(QStringLiteral("z: restart")), qPrintable(sim.log));
    }
}

QTEST_GUILESS_MAIN(tst_CliInterrupt)
#include "tst_cli_interrupt.moc"
