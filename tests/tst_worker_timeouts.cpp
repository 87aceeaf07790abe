// The Worker's fixed identity time-outs, run at full length once each.
#include "LinkHarness.h"

#include <QElapsedTimer>

using namespace linktest;

namespace {
// A flood lasts longer than the whole query could if it read without limit.
constexpr int FloodMs = 12000;
// Loose lower bounds: three identity requests of 2000 ms, and one.
constexpr qint64 SilentQueryAtLeastMs = 5800;
constexpr qint64 OneRequestAtLeastMs = 1900;
} // namespace

class TestWorkerTimeouts : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void silentGimbalQueryRunsOutWithoutFailure();
    void portThatFailsToOpen();
    void floodingGimbalCannotHoldTheQuery();
};

void TestWorkerTimeouts::cleanup()
{
    PortList::setProvider({});
}

void TestWorkerTimeouts::silentGimbalQueryRunsOutWithoutFailure()
{
    auto sim = startSim();
    QVERIFY(sim);
    sim->setIdentitySilent();
    PortList::setProvider([&] { return QList<PortEntry>{{sim->devicePath(), UsbName}}; });

    WorkerRun run;
    QElapsedTimer clock;
    clock.start();
    run.start();
    // Replaced right away: the running query still finishes first.
    run.release();
    QTRY_VERIFY_WITH_TIMEOUT(run.worker.isNull(), SilentScanMs);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= SilentQueryAtLeastMs, qPrintable(QString::number(elapsed)));
    QTRY_VERIFY_WITH_TIMEOUT(run.thread.isNull(), PromptMs);
    QCOMPARE(run.events, QStringList{"ledStas(true)"});
    QCOMPARE(sim->received(), identityRequests());
}

void TestWorkerTimeouts::portThatFailsToOpen()
{
    PortList::setProvider([] {
        return QList<PortEntry>{{QStringLiteral("/dev/no-such-gimbal"), UsbName}};
    });
    WorkerRun run;
    QElapsedTimer clock;
    clock.start();
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(run.events, QStringList{"ledStas(false)"}, PromptMs);
    QVERIFY(run.waitIdle(SilentScanMs));
    QCOMPARE(run.events, (QStringList{"ledStas(false)", "gimbalIsWorkMode()"}));
    // The failure comes when a silent gimbal's would: after the first request's wait.
    QVERIFY2(clock.elapsed() >= OneRequestAtLeastMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!run.worker->portOpen);

    // Nothing to close: the request is ignored.
    run.invoke("closeSerialPortconnect");
    QVERIFY(run.waitIdle());
    QCOMPARE(run.events, (QStringList{"ledStas(false)", "gimbalIsWorkMode()"}));
}

void TestWorkerTimeouts::floodingGimbalCannotHoldTheQuery()
{
    auto sim = startSim();
    QVERIFY(sim);
    sim->setIdentitySilent();
    PortList::setProvider([&] { return QList<PortEntry>{{sim->devicePath(), UsbName}}; });
    sim->flood(FloodMs);

    WorkerRun run;
    run.start();
    // Each request reads for a bounded time; the scan ends while the flood goes on.
    QVERIFY(run.waitIdle(FloodMs - 2000));
    QCOMPARE(run.events.first(), QStringLiteral("ledStas(true)"));
    QVERIFY(!run.events.contains("gimbalIsWorkMode()"));
    QCOMPARE(sim->received(), identityRequests());
    QVERIFY(run.finish());
}

QTEST_GUILESS_MAIN(TestWorkerTimeouts)
#include "tst_worker_timeouts.moc"
