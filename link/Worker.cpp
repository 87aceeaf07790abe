#include "link/Worker.h"

#include "link/GimbalProtocol.h"
#include "link/port/PortList.h"
#include "link/port/SerialLink.h"
#include "upgrade/FirmwarePackage.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QList>
#include <QThread>
#include <chrono>

namespace {

// How long the gimbal gets to start answering an identity request.
constexpr int IdentityReplyTimeoutMs = 2000;
// How long the gimbal gets to answer the calibration command.
constexpr int CalibrationReplyTimeoutMs = 1000;
// Longest gap between two bytes of one reply frame before it is given up
// (the rest, if it comes later, completes through the next request's reading).
constexpr int FrameGapMs = 100;
// Upper bound on reading one identity reply, so a flooding gimbal cannot
// hold the query for ever.
constexpr int ReplyReadLimitMs = 1000;
// Pause before each identity request.
constexpr int CommandPauseMs = 1;
// Pause between opening a port and querying it.
constexpr int ScanSettleMs = 10;
// Step interval of the IMU calibration's progress run, which is also the
// result code it reports.
constexpr int CalibrationStepMs = GimbalProtocol::CalibrationCompleted;
// A progress run reports this many steps, 1 to 100 percent.
constexpr int ProgressSteps = 100;

// The threads of all live Workers, so the application can stop them before
// it ends. Never destroyed: a thread finishing during exit may still use it.
struct Registry
{
    struct Entry
    {
        Worker *worker;
        QThread *thread;
    };
    std::mutex mutex;
    QList<Entry> entries;
};

Registry &registry()
{
    static Registry *instance = new Registry;
    return *instance;
}

} // namespace

Worker::Worker(QObject *parent) : QObject(parent)
{
    // Crosses to the window's thread queued.
    qRegisterMetaType<UpgradeFailure>();
}

Worker::~Worker()
{
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> locker(r.mutex);
        for (Registry::Entry &entry : r.entries) {
            if (entry.worker == this)
                entry.worker = nullptr;
        }
    }
    delete serialPort;
    delete firmwarePackage;
}

Worker *Worker::createWorker()
{
    QThread *thread = new QThread;
    Worker *worker = new Worker;
    worker->moveToThread(thread);

    connect(thread, &QThread::started, worker, &Worker::openSerialPortConnect1);
    wire(worker, thread);
    return worker;
}

Worker *Worker::createWorkerFor(const QString &portName, bool queryIdentity)
{
    QThread *thread = new QThread;
    Worker *worker = new Worker;
    worker->givenPort = portName;
    worker->queryGivenPort = queryIdentity;
    worker->moveToThread(thread);

    connect(thread, &QThread::started, worker, &Worker::openGivenPort);
    wire(worker, thread);
    return worker;
}

// The factories' wiring after the thread's start: stop, deletion, the
// Worker's own relays, and the registry of live threads.
void Worker::wire(Worker *worker, QThread *thread)
{
    connect(worker, &Worker::DeleteWorkerObject, thread, &QThread::quit);
    connect(worker, &Worker::DeleteWorkerObject, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &Worker::doTest, worker, &Worker::setTestProcessBar);
    connect(worker, &Worker::doUpload, worker, &Worker::frimwareUpload);

    {
        Registry &r = registry();
        std::lock_guard<std::mutex> locker(r.mutex);
        r.entries.append(Registry::Entry{worker, thread});
    }
    // Runs on the finishing thread, before the thread object can be deleted.
    connect(
        thread, &QThread::finished, thread,
        [thread] {
            Registry &r = registry();
            std::lock_guard<std::mutex> locker(r.mutex);
            for (int i = r.entries.size() - 1; i >= 0; --i) {
                if (r.entries.at(i).thread == thread)
                    r.entries.removeAt(i);
            }
        },
        Qt::DirectConnection);
}

// Must run on the thread that created the Workers (the window's): the thread
// objects are deleted there, and not while this waits.
void Worker::shutdownAll(int timeoutMs)
{
    QList<QThread *> threads;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> locker(r.mutex);
        for (const Registry::Entry &entry : qAsConst(r.entries)) {
            // A Worker whose destructor has begun has already cleared its entry.
            if (entry.worker) {
                entry.worker->requestStop();
                // Deleted on its own thread as that thread ends, closing its port.
                entry.worker->deleteLater();
            }
            entry.thread->quit();
            threads.append(entry.thread);
        }
    }
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    for (QThread *thread : qAsConst(threads)) {
        if (!thread->wait(deadline))
            qDebug() << "worker thread still running" << thread;
    }
}

void Worker::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        stopRequested = true;
    }
    pauseWake.notify_all();
}

bool Worker::pause(int ms)
{
    std::unique_lock<std::mutex> lock(pauseMutex);
    return !pauseWake.wait_for(lock, std::chrono::milliseconds(qMax(ms, 0)),
                               [this] { return stopRequested.load(); });
}

void Worker::openSerialPortConnect1()
{
    const QList<PortEntry> ports = PortList::available();
    for (const PortEntry &info : ports) {
        if (stopping())
            return;
        if (info.portName.isEmpty())
            continue;
        qDebug().noquote() << info.friendlyName;
        if (!PortList::isCandidate(info))
            continue;
        qDebug().noquote() << info.friendlyName;

        openPort(info.portName);
        if (!pause(ScanSettleMs))
            return;
        queryGimbalInfo();
    }
}

void Worker::openGivenPort()
{
    if (!openPort(givenPort) || !queryGivenPort)
        return;
    if (!pause(ScanSettleMs))
        return;
    queryGimbalInfo();
}

bool Worker::openPort(const QString &name)
{
    // Only the last opened port is kept; an earlier one is let go entirely.
    delete serialPort;
    serialPort = new SerialLink(name);
    serialPort->setAbortFlag(&stopRequested);
    connect(serialPort, &SerialLink::deviceLost, this, &Worker::noteLinkLoss, Qt::QueuedConnection);
    serialPort->applySettings();
    portOpen = serialPort->open(QIODevice::ReadWrite);
    qDebug().nospace() << "open: " << serialPort->isOpen();
    if (!portOpen)
        emit portOpenFailed(serialPort->errorString());
    emit ledStas(portOpen.load());
    return portOpen;
}

void Worker::closeSerialPortconnect()
{
    qDebug().nospace() << "close1 " << QThread::currentThreadId();
    noteLinkLoss();
    if (!serialPort || !serialPort->isOpen())
        return;
    qDebug() << "close2 ";
    serialPort->close();
    emit myFinished();
    emit ledStas(false);
    portOpen = false;
}

void Worker::readDate()
{
    qDebug() << "readDate()";
    const qint64 count = serialPort ? serialPort->bytesAvailable() : 0;
    if (count <= 0)
        return;
    for (qint64 i = 0; i < count; ++i) {
        char c;
        if (!serialPort->getChar(&c))
            break;
        qDebug().nospace() << "c---> " << int(static_cast<signed char>(c));
    }
}

void Worker::onOpenport(QString name)
{
    portName = name;
}

void Worker::onUploader(QString fileName)
{
    qDebug() << "doUpload";
    emit doUpload(fileName);
}

void Worker::sendCommand(quint8 code)
{
    if (!serialPort)
        return;
    const char command[] = {char(GimbalProtocol::CommandPrefix[0]),
                            char(GimbalProtocol::CommandPrefix[1]), char(code)};
    serialPort->write(command, sizeof command);
}

bool Worker::awaitAnswer(int timeoutMs)
{
    if (serialPort && serialPort->isOpen())
        return serialPort->waitForByte(timeoutMs);
    if (serialPort && serialPort->linkLost())
        return false;
    // A port that never opened: the request still gets its time-out, so the
    // failure is reported when a gimbal's silence would be.
    pause(timeoutMs);
    return false;
}

bool Worker::noteLinkLoss()
{
    if (!serialPort || !serialPort->linkLost() || !portOpen)
        return false;
    qDebug().noquote() << "link lost" << serialPort->portName();
    portOpen = false;
    emit ledStas(false);
    return true;
}

void Worker::queryGimbalInfo()
{
    static const struct
    {
        quint8 code;
        const char *label;
    } requests[] = {
        {GimbalProtocol::CmdHardwareInfo, "\nhardware version:\n"},
        {GimbalProtocol::CmdFirmwareVersion, "\nfirmware version:\n"},
        {GimbalProtocol::CmdSerialNumber, "\nSN:\n"},
    };

    // Reset once only: a frame cut between two requests is completed by the
    // bytes read for the next one.
    parser.reset();
    for (const auto &request : requests) {
        if (!pause(CommandPauseMs))
            return;
        sendCommand(request.code);
        awaitAnswer(IdentityReplyTimeoutMs);
        qDebug() << request.label;
        if (stopping())
            return;
        noteLinkLoss();
        if (!portOpen) {
            emit gimbalIsWorkMode();
            return;
        }
        readReply();
    }
}

void Worker::readReply()
{
    const QDeadlineTimer limit(ReplyReadLimitMs, Qt::PreciseTimer);
    for (;;) {
        while (!stopping() && !limit.hasExpired() && serialPort->bytesAvailable() > 0) {
            char c;
            if (!serialPort->getChar(&c))
                break;
            const quint8 byte = quint8(c);
            parseReplyByte(byte);
            qDebug().nospace() << " " << unsigned(byte);
        }
        // USB-serial adapters often deliver a frame in pieces: wait briefly for
        // the rest instead of leaving it unread behind the last request.
        if (!parser.insideFrame() || stopping() || limit.hasExpired())
            return;
        if (!serialPort->waitForByte(FrameGapMs))
            return;
    }
}

void Worker::parseReplyByte(quint8 byte)
{
    const bool awaitingType = parser.currentState() == ReplyParser::AwaitType;
    const bool complete = parser.feed(byte);
    if (awaitingType && parser.currentState() == ReplyParser::AwaitLength)
        replyText.clear();
    if (complete)
        handleReplyFrame();
}

void Worker::handleReplyFrame()
{
    switch (parser.type()) {
    case GimbalProtocol::TypeFirmware:
        qDebug() << "frimware";
        replyText += parser.text();
        qDebug().noquote() << replyText;
        emit returnMessage_SW(replyText);
        break;
    case GimbalProtocol::TypeHardware:
        qDebug() << "hardware";
        replyText += parser.text();
        qDebug().noquote() << replyText;
        emit returnMessage_HW(replyText);
        break;
    case GimbalProtocol::TypeSerialNumber:
        qDebug() << "SN";
        replyText += parser.text();
        qDebug().noquote() << replyText;
        emit returnMessage_SN(replyText);
        break;
    default:
        return;
    }
    qDebug() << "---";
}

void Worker::calibrateIMU()
{
    sendCommand(GimbalProtocol::CmdCalibrateImu);
    awaitAnswer(CalibrationReplyTimeoutMs);
    if (stopping())
        return;
    const bool lostNow = noteLinkLoss();
    if (lostNow || !serialPort || serialPort->bytesAvailable() < 1) {
        qDebug() << "bytesAvailable() < 1";
        emit gimbalIsWorkMode();
        return;
    }
    emit doTest(CalibrationStepMs);
}

void Worker::setTestProcessBar(int ms)
{
    qDebug().nospace() << "setTest " << QThread::currentThreadId();
    for (int value = 1; value <= ProgressSteps; ++value) {
        emit upgradeProgressChanged(value);
        // A stopped run ends without its result: the calibration did not finish.
        if (!pause(ms))
            return;
        // Nor did it on a gimbal that has gone away meanwhile.
        if (serialPort && !serialPort->checkDevice()) {
            qDebug() << "link lost during the calibration";
            noteLinkLoss();
            emit gimbalIsWorkMode();
            return;
        }
    }
    qDebug() << "set ";
    emit returnMessage(ms);
}
