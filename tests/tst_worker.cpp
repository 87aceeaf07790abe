/*
 * Drives a Worker on its own thread against simulated gimbals on pseudo-terminals, and checks what
 * it reports, which bytes reach the simulator and which ports stay open. A test either installs a
 * PortList provider and lets run.start() scan it, or hands one port to createWorkerFor() through
 * begin(). The Worker's signals land in run.events as strings in order of arrival, so comparing a
 * whole list also catches an extra, repeated or misplaced signal. Simulator replies must be set
 * before the Worker starts, because the scan asks for the identity at once. Later requests are
 * queued to the Worker's thread, so a test waits with waitIdle() or a QTRY macro before it reads
 * the results.
 */
#include "LinkHarness.h"
#include "UpgradeTestData.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using namespace linktest;

namespace {

using Piece = SimulatedGimbal::Piece;
// These type bytes go into the reply frames built below. setIdentityReply() takes the request
// codes 0x40 to 0x42 instead, so the two sets are not interchangeable.
constexpr quint8 SN = 0xBD;
constexpr quint8 HW = 0xBE;
constexpr quint8 FW = 0xBF;
constexpr quint8 CodeHW = 0x41;
constexpr quint8 CodeFW = 0x42;
constexpr quint8 CodeSN = 0x40;

QByteArray frame(quint8 type, const QByteArray &payload)
{
    return SimulatedGimbal::frame(type, payload);
}

// What a simulator left at its default replies leads to, in the order the requests go out:
// hardware, firmware, serial number.
const QStringList DefaultTexts{"returnMessage_HW(2017615)", "returnMessage_SW(1.2.05)",
                               "returnMessage_SN(VT2026A0001234)"};
// Expected only in runs set up by begin(); tests that use run.start() compare lists without this
// entry.
const QString Done = QStringLiteral("identityQueryDone()");

// Runs worker, fresh from a factory, recording identityQueryDone() among its
// other reports.
void begin(WorkerRun &run, Worker *worker)
{
    run.attach(worker);
    // With run as context object the lambda executes in run's thread, not in the Worker's, so the
    // events list is not appended to from two threads.
    QObject::connect(worker, &Worker::identityQueryDone, &run, [&run] { run.events << Done; });
    run.worker = worker;
    run.thread = worker->thread();
    // Started last, so that the connections above exist before the Worker can emit its first
    // signal.
    worker->thread()->start(QThread::InheritPriority);
}

} // namespace

Q_DECLARE_METATYPE(QVector<SimulatedGimbal::Piece>)

class TestWorker : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void selectionRuleDecidesWhichPortsAreTried();
    void noMatchingPortEmitsNothing();
    void identityReplies_data();
    void identityReplies();
    void identityDebugLines();
    void identityQueryDoneEndsTheStart_data();
    void identityQueryDoneEndsTheStart();
    void identityQueryDoneEndsEachRequest();
    void closeTwiceEmitsOnce();
    void twoMatchingPortsLaterRequestsGoToTheSecond();
    void replacementDeletesWorkerThreadAndPort();
    void unpluggedWhileConnectedShowsNotConnected();
    void unpluggedDuringIdentityQuery();
    void shutdownAllDuringIdentityQueryAndReplacement();
};

void TestWorker::cleanup()
{
    // Providers installed by the tests capture local simulators by reference. QTest calls this
    // after each test function and data row, so no provider outlives what it refers to.
    PortList::setProvider({});
}

void TestWorker::selectionRuleDecidesWhichPortsAreTried()
{
    auto tried = startSim();
    auto lowercase = startSim();
    auto plain = startSim();
    QVERIFY(tried && lowercase && plain);
    // All three simulators can be opened, so a port left alone was passed over by the rule and did
    // not merely fail to open. The first entry has a matching description and is still skipped for
    // its empty name.
    PortList::setProvider([&] {
        return QList<PortEntry>{
            {QString(), UsbName},                                           // no name: skipped
            {lowercase->devicePath(), QStringLiteral("usb serial device")}, // wrong case
            {tried->devicePath(), QStringLiteral("STMicroelectronics Virtual COM Port")},
            {plain->devicePath(), QStringLiteral("Communications Port")},
        };
    });

    WorkerRun run;
    run.start();
    QVERIFY(run.waitIdle());
    QCOMPARE(run.events, QStringList{"ledStas(true)"} + DefaultTexts);
    QCOMPARE(tried->received(), identityRequests());
    QVERIFY(lowercase->received().isEmpty());
    QVERIFY(plain->received().isEmpty());
    QVERIFY(run.worker->portOpen);
#ifdef Q_OS_LINUX
    QCOMPARE(openHandles(lowercase->devicePath()), 1); // the simulator's own end only
    QCOMPARE(openHandles(plain->devicePath()), 1);
    // One handle belongs to the simulator and one to the Worker, which shows that the port is
    // still held after the query.
    QCOMPARE(openHandles(tried->devicePath()), 2);
#endif
}

void TestWorker::noMatchingPortEmitsNothing()
{
    PortList::setProvider([] {
        return QList<PortEntry>{{QString(), UsbName},
                                {QStringLiteral("ttyS0"), QStringLiteral("Communications Port")}};
    });
    WorkerRun run;
    run.start();
    // No port was ever opened, so this close has to stay as silent as the scan: neither
    // myFinished() nor ledStas(false).
    run.invoke("closeSerialPortconnect");
    QVERIFY(run.waitIdle());
    QVERIFY(run.events.isEmpty());
    QVERIFY(!run.worker->portOpen);
}

void TestWorker::identityReplies_data()
{
    QTest::addColumn<QVector<Piece>>("hardware");
    QTest::addColumn<QVector<Piece>>("firmware");
    QTest::addColumn<QVector<Piece>>("serial");
    QTest::addColumn<QStringList>("texts");

    // A Piece is a run of bytes and a delay in ms counted from the piece before it, so 0 sends it
    // right after the request.
    const QVector<Piece> hw{{frame(HW, SimulatedGimbal::defaultHardware), 0}};
    const QVector<Piece> fw{{frame(FW, SimulatedGimbal::defaultFirmware), 0}};
    // The length is given because the payload holds a zero byte, at which a plain C string would
    // end. It counts 11 characters, the zero and 0x7f; the expected text stops before the zero, so
    // the byte behind it must not show up.
    const QByteArray snFrame = frame(SN, QByteArray("GB-0042-XYZ\0\x7f", 13));
    const QVector<Piece> sn{{snFrame, 0}};

    QTest::newRow("one frame each")
        << hw << fw << sn
        << QStringList{"returnMessage_HW(2017615)", "returnMessage_SW(1.2.05)",
                       "returnMessage_SN(GB-0042-XYZ)"};
    // The fault the read loop used to have: the last reply in two pieces.
    QTest::newRow("serial number in two pieces 30 ms apart")
        << hw << fw << QVector<Piece>{{snFrame.left(7), 0}, {snFrame.mid(7), 30}}
        << QStringList{"returnMessage_HW(2017615)", "returnMessage_SW(1.2.05)",
                       "returnMessage_SN(GB-0042-XYZ)"};
    // Well inside the 100 ms a frame's bytes may lie apart, and beyond half of it.
    QTest::newRow("serial number in two pieces 65 ms apart")
        << hw << fw << QVector<Piece>{{snFrame.left(7), 0}, {snFrame.mid(7), 65}}
        << QStringList{"returnMessage_HW(2017615)", "returnMessage_SW(1.2.05)",
                       "returnMessage_SN(GB-0042-XYZ)"};
    QTest::newRow("serial number byte by byte")
        << hw << fw <<
        [&] {
            QVector<Piece> pieces;
            for (char c : snFrame)
                pieces.append(Piece{QByteArray(1, c), 5});
            return pieces;
        }()
        << QStringList{"returnMessage_HW(2017615)", "returnMessage_SW(1.2.05)",
                       "returnMessage_SN(GB-0042-XYZ)"};
    // Read whole although it takes longer than half the 1 s one reply may be read for.
    QTest::newRow("serial number byte by byte, 35 ms apart")
        << hw << fw <<
        [&] {
            QVector<Piece> pieces;
            // The frame has 17 bytes, 4 around a payload of 13, so it takes about 17 x 35 = 595
            // ms. Each gap stays well below the 100 ms limit, so the reading must not be cut off
            // by total time either.
            for (char c : snFrame)
                pieces.append(Piece{QByteArray(1, c), 35});
            return pieces;
        }()
        << QStringList{"returnMessage_HW(2017615)", "returnMessage_SW(1.2.05)",
                       "returnMessage_SN(GB-0042-XYZ)"};
    // The rest comes long after the first request gave up; the next one reads it.
    const QByteArray hwFrame = frame(HW, SimulatedGimbal::defaultHardware);
    // The empty firmware list leaves the second request unanswered, so its wait is free to pick up
    // the late half. The first 4 bytes must therefore survive from one request to the next, and no
    // firmware text is expected.
    QTest::newRow("hardware split between requests")
        << QVector<Piece>{{hwFrame.left(4), 0}, {hwFrame.mid(4), 400}} << QVector<Piece>{} << sn
        << QStringList{"returnMessage_HW(2017615)", "returnMessage_SN(GB-0042-XYZ)"};
    // The broken hardware frame must not swallow the good one behind it. Of the two firmware
    // frames the second is the one reported: its payload 09 04 03 02, taken from the last byte to
    // the first, reads 2.3.49.
    QTest::newRow("garbage, a bad checksum and a doubled header before good frames")
        << QVector<Piece>{{QByteArray("\x00\x13\xBB", 3) +
                               SimulatedGimbal::frameWithChecksum(HW, "\x01\x02", 0x99) +
                               frame(HW, SimulatedGimbal::defaultHardware),
                           0}}
        << QVector<Piece>{{QByteArray(1, char(0x55)) + frame(FW, "\x09\x09\x09\x09") +
                               frame(FW, "\x09\x04\x03\x02"),
                           0}}
        << sn
        << QStringList{"returnMessage_HW(2017615)", "returnMessage_SW(2.3.49)",
                       "returnMessage_SN(GB-0042-XYZ)"};
    // Late, but inside the 2 s the last request's reply is given; too late,
    // the query would have ended without it.
    QTest::newRow("serial number reply at 1.8 s")
        << hw << fw << QVector<Piece>{{snFrame, 1800}}
        << QStringList{"returnMessage_HW(2017615)", "returnMessage_SW(1.2.05)",
                       "returnMessage_SN(GB-0042-XYZ)"};
    // The columns name the request being answered, not the content. Here the hardware request gets
    // the serial number frame, so the Worker has to go by the type byte in the frame, and the
    // texts follow the order of arrival.
    QTest::newRow("replies in another order than requested")
        << QVector<Piece>{{snFrame, 0}} << hw << fw
        << QStringList{"returnMessage_SN(GB-0042-XYZ)", "returnMessage_HW(2017615)",
                       "returnMessage_SW(1.2.05)"};
    // The text is neither escaped nor decoded. This payload also has no closing zero byte, so the
    // frame's length alone has to end it.
    QTest::newRow("markup in a serial number stays as sent")
        << hw << fw << QVector<Piece>{{frame(SN, "<b>A&amp;</b>"), 0}}
        << QStringList{"returnMessage_HW(2017615)", "returnMessage_SW(1.2.05)",
                       "returnMessage_SN(<b>A&amp;</b>)"};
}

void TestWorker::identityReplies()
{
    QFETCH(QVector<Piece>, hardware);
    QFETCH(QVector<Piece>, firmware);
    QFETCH(QVector<Piece>, serial);
    QFETCH(QStringList, texts);

    auto sim = startSim();
    QVERIFY(sim);
    sim->setIdentityReply(CodeHW, hardware);
    sim->setIdentityReply(CodeFW, firmware);
    sim->setIdentityReply(CodeSN, serial);
    PortList::setProvider([&] { return QList<PortEntry>{{sim->devicePath(), UsbName}}; });

    WorkerRun run;
    run.start();
    QVERIFY(run.waitIdle());
    // Exactly one ledStas, before any text.
    QCOMPARE(run.events, QStringList{"ledStas(true)"} + texts);
    // The same for every row: a split, damaged, late or missing reply does not make the Worker
    // repeat a request.
    QCOMPARE(sim->received(), identityRequests());
}

// Each request's line after its wait, and for each reply its own line, its
// text and "---", besides one line per byte read.
void TestWorker::identityDebugLines()
{
    auto sim = startSim();
    QVERIFY(sim);
    PortList::setProvider([&] { return QList<PortEntry>{{sim->devicePath(), UsbName}}; });

    // Created before the run so that it catches the first lines, and destroyed after it.
    upgradetest::DebugCapture capture;
    WorkerRun run;
    run.start();
    QVERIFY(run.waitIdle());

    // A byte is logged as a space and its decimal value. Texts such as 2017615 have no leading
    // space and so stay in the list.
    const QRegularExpression byteLine(QStringLiteral("^ \\d{1,3}$"));
    QStringList lines = capture.lines();
    const int start = lines.indexOf(QStringLiteral("\nhardware version:\n"));
    QVERIFY(start >= 0);
    // Drops whatever was logged before the first request, which this test leaves open.
    lines = lines.mid(start);
    int bytes = 0;
    // Runs backwards so that removing a line does not shift the ones still to be looked at.
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (byteLine.match(lines.at(i)).hasMatch()) {
            lines.removeAt(i);
            ++bytes;
        }
    }
    QCOMPARE(lines, QStringList({"\nhardware version:\n", "hardware", "2017615", "---",
                                 "\nfirmware version:\n", "frimware", "1.2.05", "---", "\nSN:\n",
                                 "SN", "VT2026A0001234", "---"}));
    // Header, type, length and checksum around each payload; the serial
    // number ends in a zero byte.
    QCOMPARE(bytes, 3 * 4 + SimulatedGimbal::defaultHardware.size() +
                        SimulatedGimbal::defaultFirmware.size() +
                        SimulatedGimbal::defaultSerialNumber.size() + 1);
}

void TestWorker::identityQueryDoneEndsTheStart_data()
{
    QTest::addColumn<bool>("portExists");
    QTest::addColumn<bool>("query");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("identity asked")
        << true << true << QStringList{"ledStas(true)"} + DefaultTexts + QStringList{Done};
    // No identity asked for: nothing to end.
    QTest::newRow("identity not asked") << true << false << QStringList{"ledStas(true)"};
    // A Worker made for a given port ends a failed open with identityQueryDone(). In this list no
    // gimbalIsWorkMode() follows, and no texts.
    QTest::newRow("port that fails to open")
        << false << true << QStringList{"ledStas(false)", Done};
}

void TestWorker::identityQueryDoneEndsTheStart()
{
    QFETCH(bool, portExists);
    QFETCH(bool, query);
    QFETCH(QStringList, events);
    auto sim = startSim();
    QVERIFY(sim);
    const QString port = portExists ? sim->devicePath() : QStringLiteral("/dev/no-such-gimbal");
    WorkerRun run;
    // The port is passed in directly, so no PortList provider is needed here.
    begin(run, Worker::createWorkerFor(port, query));
    QVERIFY(run.waitIdle());
    QCOMPARE(run.events, events);
}

void TestWorker::identityQueryDoneEndsEachRequest()
{
    auto sim = startSim();
    QVERIFY(sim);
    WorkerRun run;
    begin(run, Worker::createWorkerFor(sim->devicePath(), false));
    QVERIFY(run.waitIdle());
    QCOMPARE(run.events, QStringList{"ledStas(true)"});

    run.clear();
    run.invoke("queryIdentity");
    QVERIFY(run.waitIdle());
    QCOMPARE(run.events, DefaultTexts + QStringList{Done});

    // On a closed port the request opens it again first.
    run.invoke("closeSerialPortconnect");
    QVERIFY(run.waitIdle());
    run.clear();
    run.invoke("queryIdentity");
    QVERIFY(run.waitIdle());
    QCOMPARE(run.events, QStringList{"ledStas(true)"} + DefaultTexts + QStringList{Done});
    // Two sets of requests for two calls of queryIdentity(): the start sent none, and opening the
    // port again adds none of its own.
    QCOMPARE(sim->received(), identityRequests() + identityRequests());

    // And ends as well when it cannot.
    WorkerRun missing;
    begin(missing, Worker::createWorkerFor(QStringLiteral("/dev/no-such-gimbal"), false));
    QVERIFY(missing.waitIdle());
    // Drops what the start reported, so that the ledStas(false) checked below can come only from
    // the request's own attempt to open the port.
    missing.clear();
    missing.invoke("queryIdentity");
    QVERIFY(missing.waitIdle());
    QCOMPARE(missing.events, (QStringList{"ledStas(false)", Done}));
}

void TestWorker::closeTwiceEmitsOnce()
{
    auto sim = startSim();
    QVERIFY(sim);
    PortList::setProvider([&] { return QList<PortEntry>{{sim->devicePath(), UsbName}}; });
    WorkerRun run;
    run.start();
    // Queued behind the scan, as a close pressed during it would be.
    run.invoke("closeSerialPortconnect");
    QVERIFY(run.waitIdle());
    const QStringList afterFirst =
        QStringList{"ledStas(true)"} + DefaultTexts + QStringList{"myFinished()", "ledStas(false)"};
    QCOMPARE(run.events, afterFirst);
    QVERIFY(!run.worker->portOpen);
#ifdef Q_OS_LINUX
    QCOMPARE(openHandles(sim->devicePath()), 1);
#endif

    run.invoke("closeSerialPortconnect");
    QVERIFY(run.waitIdle());
    // The second close finds the port already closed, so the list must not have grown by another
    // myFinished() or ledStas(false).
    QCOMPARE(run.events, afterFirst);
}

void TestWorker::twoMatchingPortsLaterRequestsGoToTheSecond()
{
    auto first = startSim();
    auto second = startSim();
    QVERIFY(first && second);
    // A serial number of its own tells the second gimbal's texts from the first's, as hardware and
    // firmware read the same on both.
    second->setIdentityReply(CodeSN, {{frame(SN, "SECOND"), 0}});
    second->setCalibrationReply(QByteArray()); // keeps the calibration short: no answer
    PortList::setProvider([&] {
        return QList<PortEntry>{{first->devicePath(), UsbName},
                                {second->devicePath(), QStringLiteral("STM32 Virtual ComPort")}};
    });

    WorkerRun run;
    run.start();
    QVERIFY(run.waitIdle());
    const QStringList secondTexts{"ledStas(true)", "returnMessage_HW(2017615)",
                                  "returnMessage_SW(1.2.05)", "returnMessage_SN(SECOND)"};
    // Both ports are opened and queried in list order. The change from the first to the second is
    // silent: no ledStas(false) stands between the two groups.
    QCOMPARE(run.events, QStringList{"ledStas(true)"} + DefaultTexts + secondTexts);
    QCOMPARE(first->received(), identityRequests());
    QCOMPARE(second->received(), identityRequests());
#ifdef Q_OS_LINUX
    // The replaced port object was closed, not left behind.
    QCOMPARE(openHandles(first->devicePath()), 1);
    QCOMPARE(openHandles(second->devicePath()), 2);
#endif

    first->clearReceived();
    second->clearReceived();
    QMetaObject::invokeMethod(run.worker, "calibrateIMU", Qt::QueuedConnection);
    // Queued behind the calibration, so it runs once that has ended and ledStas(false) comes last.
    run.invoke("closeSerialPortconnect");
    QVERIFY(run.waitIdle());
    QCOMPARE(second->received(), command(0x22));
    QVERIFY(first->received().isEmpty());
    QVERIFY(run.events.endsWith("ledStas(false)"));
#ifdef Q_OS_LINUX
    QCOMPARE(openHandles(second->devicePath()), 1);
#endif
}

void TestWorker::replacementDeletesWorkerThreadAndPort()
{
    auto sim = startSim();
    QVERIFY(sim);
    PortList::setProvider([&] { return QList<PortEntry>{{sim->devicePath(), UsbName}}; });
    WorkerRun run;
    run.start();
    // Replaced while the scan runs: the scan finishes first.
    run.release();
    // Both pointers turn null when their object is destroyed. The QTRY macros keep the test's
    // event loop running meanwhile, which deferred deletions in this thread depend on.
    QTRY_VERIFY_WITH_TIMEOUT(run.worker.isNull(), PromptMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.thread.isNull(), PromptMs);
    // A replaced Worker closes its port without saying so: unlike an explicit close, no
    // myFinished() or ledStas(false) is expected.
    QCOMPARE(run.events, QStringList{"ledStas(true)"} + DefaultTexts);
#ifdef Q_OS_LINUX
    // The Worker took its open port with it.
    QCOMPARE(openHandles(sim->devicePath()), 1);
#endif
}

void TestWorker::unpluggedWhileConnectedShowsNotConnected()
{
    auto sim = startSim();
    QVERIFY(sim);
    PortList::setProvider([&] { return QList<PortEntry>{{sim->devicePath(), UsbName}}; });
    WorkerRun run;
    run.start();
    QVERIFY(run.waitIdle());
    QVERIFY(run.worker->portOpen);

    // No request is under way, so the Worker has to notice the loss by itself. That is also why
    // gimbalIsWorkMode() is missing from the list below.
    sim->dropLink();
    QTRY_VERIFY_WITH_TIMEOUT(run.events.endsWith("ledStas(false)"), PromptMs);
    QVERIFY(!run.worker->portOpen);
    QCOMPARE(run.events,
             QStringList{"ledStas(true)"} + DefaultTexts + QStringList("ledStas(false)"));

    // A calibration requested anyway reports the failure.
    QMetaObject::invokeMethod(run.worker, "calibrateIMU", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(run.events.endsWith("gimbalIsWorkMode()"), PromptMs);
    // The port is already down, so this close adds nothing and gimbalIsWorkMode() stays the last
    // event.
    run.invoke("closeSerialPortconnect");
    QVERIFY(run.waitIdle());
    QVERIFY(run.events.endsWith("gimbalIsWorkMode()"));
}

void TestWorker::unpluggedDuringIdentityQuery()
{
    auto sim = startSim();
    QVERIFY(sim);
    sim->setIdentitySilent();
    PortList::setProvider([&] { return QList<PortEntry>{{sim->devicePath(), UsbName}}; });
    WorkerRun run;
    run.start();
    // Without a reply the Worker is still waiting on its first request when this holds, so the
    // link drops in the middle of the query.
    QTRY_COMPARE_WITH_TIMEOUT(sim->received(), command(CodeHW), PromptMs);
    sim->dropLink();
    // The query ends with the failure instead of running its remaining time-outs.
    QTRY_COMPARE_WITH_TIMEOUT(
        run.events, (QStringList{"ledStas(true)", "ledStas(false)", "gimbalIsWorkMode()"}),
        PromptMs);
    QVERIFY(run.waitIdle());
    // After the loss the firmware and serial number requests are not sent any more.
    QCOMPARE(sim->received(), command(CodeHW));
}

void TestWorker::shutdownAllDuringIdentityQueryAndReplacement()
{
    auto oldSim = startSim();
    auto newSim = startSim();
    QVERIFY(oldSim && newSim);
    oldSim->setIdentitySilent();
    newSim->setIdentitySilent();
    QString path = oldSim->devicePath();
    // Holds path by reference, so assigning it later sends the next Worker to the other simulator
    // while the old one keeps the port it has opened.
    PortList::setProvider([&] { return QList<PortEntry>{{path, UsbName}}; });

    auto old = std::make_unique<WorkerRun>();
    old->start();
    QTRY_COMPARE_WITH_TIMEOUT(oldSim->received(), command(CodeHW), PromptMs);

    // A new Connect: the old Worker is let go mid-query, relayed and scheduled
    // for deletion; shutdownAll schedules it once more.
    path = newSim->devicePath();
    old->release();
    old->worker->deleteLater();
    WorkerRun current;
    current.start();
    QTRY_COMPARE_WITH_TIMEOUT(newSim->received(), command(CodeHW), PromptMs);

    QElapsedTimer clock;
    clock.start();
    Worker::shutdownAll(PromptMs);
    // A silent query runs for about 6 s, three requests of 2 s. Ending below 3 s shows that both
    // queries were interrupted rather than waited out.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // A thread may be gone already or just be finished. Its deletion can need this thread's event
    // loop, hence the QTRY_VERIFY on the thread pointers further down.
    QVERIFY(!current.thread || current.thread->isFinished());
    QVERIFY(!old->thread || old->thread->isFinished());
    // Both Workers went with their threads, each deleted on its own.
    QVERIFY(old->worker.isNull());
    // Checked without waiting: shutdownAll() must not return before the Workers are deleted.
    QVERIFY(current.worker.isNull());
    QTRY_VERIFY(old->thread.isNull());
    QTRY_VERIFY(current.thread.isNull());
    // Stopped queries report nothing more and send nothing more.
    QCOMPARE(old->events, QStringList{"ledStas(true)"});
    // Being stopped is not a failure, so neither ledStas(false) nor gimbalIsWorkMode() may follow.
    QCOMPARE(current.events, QStringList{"ledStas(true)"});
    QCOMPARE(oldSim->received(), command(CodeHW));
    QCOMPARE(newSim->received(), command(CodeHW));
#ifdef Q_OS_LINUX
    QCOMPARE(openHandles(oldSim->devicePath()), 1);
    QCOMPARE(openHandles(newSim->devicePath()), 1);
#endif
}

// Needs no display, yet still provides the event loop that queued signals and the QTRY macros rely
// on.
QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
