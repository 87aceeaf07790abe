// The window's trace: every Worker made after setTraceForNewWorkers() traces
// its scan, its port and its requests into the one file, and none after it
// is taken back.

#include "TraceRecords.h"
#include "WorkerRecorder.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "port/TraceSink.h"
#include "sim/SimulatedGimbal.h"

#include <QTemporaryDir>
#include <QtTest>

using tracetest::Record;

namespace {

// Three identity requests of up to 2 s each, with room to spare.
constexpr int IdentityMs = 10000;
// A serial number that would forge a record if it were written as it is.
const QByteArray ForgedSerial("VT\n9.000000 < 12 10");

// Loose lower bounds, in microseconds, of the pauses after the port opens
// (10 ms, then 1 ms before the first request) and before each later request
// (1 ms); halved, they fall below.
constexpr qint64 OpenToFirstRequestAtLeastUs = 8000;
constexpr qint64 ReplyToNextRequestAtLeastUs = 750;

// The time of the first event that is words; -1 if there is none.
qint64 timeOf(const QVector<Record> &records, const QString &words)
{
    for (const Record &r : records) {
        if (r.kind == '#' && r.words == words)
            return r.us;
    }
    return -1;
}

} // namespace

class tst_WorkerTrace : public QObject
{
    Q_OBJECT

private slots:
    void scan();
    void pausesBeforeRequests();

private:
    // A Worker made by the window's factory runs its scan to the serial number.
    void connectOnce(const QString &device);
};

void tst_WorkerTrace::connectOnce(const QString &device)
{
    PortList::setProvider([device] {
        return QList<PortEntry>{{"ttyS9", "Communications Port"}, {device, "USB Serial Device"}};
    });
    // Its reports are recorded on this thread, queued.
    workertest::WorkerRun run;
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.identities > 0, IdentityMs);
    QVERIFY(run.letGo(IdentityMs));
    PortList::setProvider({});
}

void tst_WorkerTrace::scan()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimulatedGimbal sim;
    sim.setIdentityReply(0x40, {{SimulatedGimbal::frame(0xBD, ForgedSerial + '\0'), 0}});
    QVERIFY(sim.start());
    const QString path = dir.filePath("window.txt");
    QString error;
    std::shared_ptr<TraceSink> trace =
        TraceSink::start(path, {"Vantrel_Tool", "--trace", path}, &error);
    QVERIFY2(trace, qPrintable(error));

    Worker::setTraceForNewWorkers(trace);
    connectOnce(sim.devicePath());
    Worker::setTraceForNewWorkers(nullptr);
    const QByteArray received = sim.received();
    const QByteArray sent = sim.sent();
    connectOnce(sim.devicePath());
    QVERIFY(sim.received().size() > received.size());
    trace.reset();

    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(path, &records, &why), qPrintable(why));
    QCOMPARE(tracetest::bytesOf(records, '>'), received);
    QCOMPARE(tracetest::bytesOf(records, '<'), sent);
    const QStringList events = tracetest::eventsOf(records);
    QCOMPARE(
        events.mid(5),
        (QStringList{
            "scan: ttyS9 (Communications Port), not tried",
            "scan: " + sim.devicePath() + " (USB Serial Device)",
            "port " + sim.devicePath() + " (USB Serial Device), 115200 baud, 8N1, no flow control",
            "port open", "identity request 0x41 (hardware information)",
            "identity hardware information: 2017615", "identity request 0x42 (firmware version)",
            "identity firmware version: 1.2.05", "identity request 0x40 (serial number)",
            "identity serial number: VT\\x0a9.000000 < 12 10"}));
}

// The trace's clock measures the pauses before the identity requests, which
// the gimbal's own timing cannot tell from a prompt reply.
void tst_WorkerTrace::pausesBeforeRequests()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimulatedGimbal sim;
    QVERIFY(sim.start());
    const QString path = dir.filePath("pauses.txt");
    QString error;
    std::shared_ptr<TraceSink> trace = TraceSink::start(path, {"Vantrel_Tool"}, &error);
    QVERIFY2(trace, qPrintable(error));
    Worker::setTraceForNewWorkers(trace);
    connectOnce(sim.devicePath());
    Worker::setTraceForNewWorkers(nullptr);
    trace.reset();

    QVector<Record> records;
    QString why;
    QVERIFY2(tracetest::readFile(path, &records, &why), qPrintable(why));
    const qint64 open = timeOf(records, "port open");
    const qint64 first = timeOf(records, "identity request 0x41 (hardware information)");
    const qint64 reply = timeOf(records, "identity hardware information: 2017615");
    const qint64 second = timeOf(records, "identity request 0x42 (firmware version)");
    QVERIFY(open >= 0 && first >= 0 && reply >= 0 && second >= 0);
    QVERIFY2(first - open >= OpenToFirstRequestAtLeastUs,
             qPrintable(QString::number(first - open)));
    QVERIFY2(second - reply >= ReplyToNextRequestAtLeastUs,
             qPrintable(QString::number(second - reply)));
}

QTEST_GUILESS_MAIN(tst_WorkerTrace)
#include "tst_worker_trace.moc"
