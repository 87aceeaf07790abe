// The IMU calibration over the pseudo-terminal, its 4.9 s progress run at full length once.
#include "LinkHarness.h"

#include <QElapsedTimer>

using namespace linktest;

namespace {
// Bound for a whole progress run of 100 steps of 49 ms.
constexpr int ProgressRunMs = 15000;
// Loose lower bounds of the run (100 x 49 ms) and of the answer's window (1000 ms).
constexpr qint64 ProgressRunAtLeastMs = 4800;
constexpr qint64 AnswerWindowAtLeastMs = 950;

QStringList progressOneToHundred()
{
    QStringList values;
    for (int i = 1; i <= 100; ++i)
        values << QStringLiteral("upgradeProgressChanged(%1)").arg(i);
    return values;
}
} // namespace

class TestWorkerCalibration : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void answeredCalibrationRunsProgressToResult();
    void answerWindow_data();
    void answerWindow();
    void bytesAlreadyWaitingCountAsAnswer();
    void linkLostDuringTheRun();

private:
    std::unique_ptr<SimulatedGimbal> sim;
    std::unique_ptr<WorkerRun> run;
    // Connects and waits for the identity query to end; events then start empty.
    bool connectGimbal();
    void calibrate()
    {
        QMetaObject::invokeMethod(run->worker, "calibrateIMU", Qt::QueuedConnection);
    }
};

void TestWorkerCalibration::init()
{
    sim = startSim();
    QVERIFY(sim);
    PortList::setProvider([this] { return QList<PortEntry>{{sim->devicePath(), UsbName}}; });
    run = std::make_unique<WorkerRun>();
}

void TestWorkerCalibration::cleanup()
{
    QVERIFY(run->finish());
    run.reset();
    sim.reset();
    PortList::setProvider({});
}

bool TestWorkerCalibration::connectGimbal()
{
    run->start();
    if (!run->waitIdle() || run->events.value(0) != QLatin1String("ledStas(true)"))
        return false;
    run->events.clear();
    sim->clearReceived();
    return true;
}

void TestWorkerCalibration::answeredCalibrationRunsProgressToResult()
{
    sim->setCalibrationReply("\x22\x01", 20);
    QVERIFY(connectGimbal());
    QElapsedTimer clock;
    clock.start();
    calibrate();
    QTRY_VERIFY_WITH_TIMEOUT(run->events.contains("returnMessage(49)"), ProgressRunMs);
    const qint64 elapsed = clock.elapsed();
    QVERIFY(run->waitIdle());
    QCOMPARE(run->events, progressOneToHundred() + QStringList("returnMessage(49)"));
    QCOMPARE(sim->received(), command(0x22));
    QVERIFY2(elapsed >= ProgressRunAtLeastMs, qPrintable(QString::number(elapsed)));
}

void TestWorkerCalibration::answerWindow_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("inTime");

    QTest::newRow("answer at 0.9 s: in time") << QByteArray("\x22\x01") << 900 << true;
    // Too late for this request; it stays in the buffer for the next one.
    QTest::newRow("answer at 1.5 s: too late") << QByteArray("\x01") << 1500 << false;
    QTest::newRow("silent") << QByteArray() << 0 << false;
}

void TestWorkerCalibration::answerWindow()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, delayMs);
    QFETCH(bool, inTime);

    sim->setCalibrationReply(reply, delayMs);
    QVERIFY(connectGimbal());
    QElapsedTimer clock;
    clock.start();
    calibrate();
    QTRY_VERIFY_WITH_TIMEOUT(!run->events.isEmpty(), PromptMs);
    const qint64 elapsed = clock.elapsed();
    if (inTime) {
        QCOMPARE(run->events.first(), QStringLiteral("upgradeProgressChanged(1)"));
        QVERIFY2(elapsed >= delayMs, qPrintable(QString::number(elapsed)));
        // The run itself is pinned above: cut it short.
        run->worker->requestStop();
        QVERIFY(run->waitIdle());
        QVERIFY(!run->events.contains("gimbalIsWorkMode()"));
    } else {
        QVERIFY(run->waitIdle(PromptMs));
        QCOMPARE(run->events, QStringList("gimbalIsWorkMode()"));
        QVERIFY(run->worker->portOpen);
        QVERIFY2(elapsed >= AnswerWindowAtLeastMs, qPrintable(QString::number(elapsed)));
    }
}

void TestWorkerCalibration::bytesAlreadyWaitingCountAsAnswer()
{
    sim->setCalibrationReply(QByteArray()); // the gimbal itself never answers
    QVERIFY(connectGimbal());
    sim->inject("\x07");
    QTest::qWait(100); // let the byte reach the host's queue first
    calibrate();
    QTRY_VERIFY_WITH_TIMEOUT(run->events.contains("upgradeProgressChanged(3)"), PromptMs);
    QCOMPARE(run->events.first(), QStringLiteral("upgradeProgressChanged(1)"));

    // A stop ends the run at once and without its result.
    run->worker->requestStop();
    QVERIFY(run->waitIdle());
    QVERIFY(!run->events.contains("returnMessage(49)"));
    QVERIFY(!run->events.contains("upgradeProgressChanged(100)"));
    QVERIFY(!run->events.contains("gimbalIsWorkMode()"));
}

void TestWorkerCalibration::linkLostDuringTheRun()
{
    QVERIFY(connectGimbal());
    calibrate();
    QTRY_VERIFY_WITH_TIMEOUT(run->events.contains("upgradeProgressChanged(16)"), PromptMs);
    sim->dropLink();
    QVERIFY(run->waitIdle());

    // A calibration cut short is a communication failure, not a completion.
    QVERIFY(!run->events.contains("returnMessage(49)"));
    QVERIFY(!run->events.contains("upgradeProgressChanged(100)"));
    QCOMPARE(run->events.mid(run->events.size() - 2),
             (QStringList{"ledStas(false)", "gimbalIsWorkMode()"}));
    QVERIFY(!run->worker->portOpen);
}

QTEST_GUILESS_MAIN(TestWorkerCalibration)
#include "tst_worker_calibration.moc"
