// The IMU calibration over the pseudo-terminal, its 4.9 s progress run at full length once.
#include "LinkHarness.h"

using namespace linktest;

namespace {
const QString UsbName = QStringLiteral("USB Serial Device");
// Bound for a whole progress run of 100 steps of 49 ms.
constexpr int ProgressRunMs = 15000;

QStringList progressOneToHundred()
{
    QStringList values;
    for (int i = 1; i <= 100; ++i)
        values << QStringLiteral("progress:") + QString::number(i);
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
    void silentGimbalFailsWithoutProgress();
    void bytesAlreadyWaitingCountAsAnswer();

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
    if (!run->waitIdle() || run->events.value(0) != QLatin1String("ledStas:true"))
        return false;
    run->events.clear();
    sim->clearReceived();
    return true;
}

void TestWorkerCalibration::answeredCalibrationRunsProgressToResult()
{
    sim->setCalibrationReply("\x22\x01", 20);
    QVERIFY(connectGimbal());
    calibrate();
    QVERIFY(run->waitIdle(ProgressRunMs));
    QCOMPARE(run->events, progressOneToHundred() + QStringList("result:49"));
    QCOMPARE(sim->received(), command(0x22));
}

void TestWorkerCalibration::silentGimbalFailsWithoutProgress()
{
    // The answer comes after the 1000 ms the command is given: too late.
    sim->setCalibrationReply("\x01", 1500);
    QVERIFY(connectGimbal());
    calibrate();
    QVERIFY(run->waitIdle(PromptMs));
    QCOMPARE(run->events, QStringList("workMode"));
    QVERIFY(run->worker->portOpen);
}

void TestWorkerCalibration::bytesAlreadyWaitingCountAsAnswer()
{
    sim->setCalibrationReply(QByteArray()); // the gimbal itself never answers
    QVERIFY(connectGimbal());
    sim->inject("\x07");
    QTest::qWait(100); // let the byte reach the host's queue first
    calibrate();
    QTRY_VERIFY_WITH_TIMEOUT(run->events.contains("progress:3"), PromptMs);
    QCOMPARE(run->events.first(), QStringLiteral("progress:1"));

    // A stop ends the run at once and without its result.
    run->worker->requestStop();
    QVERIFY(run->waitIdle());
    QVERIFY(!run->events.contains("result:49"));
    QVERIFY(!run->events.contains("progress:100"));
    QVERIFY(!run->events.contains("workMode"));
}

QTEST_GUILESS_MAIN(TestWorkerCalibration)
#include "tst_worker_calibration.moc"
