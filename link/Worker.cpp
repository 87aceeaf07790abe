#include "link/Worker.h"

#include "link/GimbalProtocol.h"
#include "link/LinkLog.h"
#include "port/PortList.h"
#include "port/SerialLink.h"
#include "port/TraceSink.h"
#include "upgrade/FirmwarePackage.h"

#include <QDeadlineTimer>
#include <QList>
#include <QThread>
#include <chrono>

Q_LOGGING_CATEGORY(linkLog, "vantrel.link")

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

// The identity query, one row per request in the order they are sent: the
// request's code and the debug line after its wait, the type of the reply
// it asks for, the reply's first debug line, the signal with its text and
// what the trace calls it. A reply is taken by its type alone, whichever
// request is outstanding.
struct IdentityRow
{
    quint8 request;
    const char *requestLabel;
    quint8 reply;
    const char *replyLabel;
    void (Worker::*report)(QString);
    const char *traceName;
};
const IdentityRow Identity[] = {
    {GimbalProtocol::CmdHardwareInfo, "\nhardware version:\n", GimbalProtocol::TypeHardware,
     "hardware", &Worker::returnMessage_HW, "hardware information"},
    {GimbalProtocol::CmdFirmwareVersion, "\nfirmware version:\n", GimbalProtocol::TypeFirmware,
     "frimware", &Worker::returnMessage_SW, "firmware version"},
    {GimbalProtocol::CmdSerialNumber, "\nSN:\n", GimbalProtocol::TypeSerialNumber, "SN",
     &Worker::returnMessage_SN, "serial number"},
};

QString hexCode(quint8 code)
{
    return QStringLiteral("0x%1").arg(code, 2, 16, QLatin1Char('0'));
}

} // namespace

Worker::Worker(QObject *parent) : QObject(parent)
{
    // Crosses to the window's thread queued.
    qRegisterMetaType<UpgradeFailure>();
}

Worker::~Worker()
{
    leaveRegistry(this);
    delete serialPort;
    delete firmwarePackage;
}

void Worker::setTrace(std::shared_ptr<TraceSink> sink)
{
    trace = std::move(sink);
}

void Worker::traceEvent(const QString &words)
{
    if (trace)
        trace->event(words);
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
        qCDebug(linkLog).noquote() << info.friendlyName;
        const bool candidate = PortList::isCandidate(info);
        traceEvent(QStringLiteral("scan: %1 (%2)%3")
                       .arg(info.portName, info.friendlyName,
                            candidate ? QString() : QStringLiteral(", not tried")));
        if (!candidate)
            continue;
        qCDebug(linkLog).noquote() << info.friendlyName;

        openPort(info.portName);
        if (!pause(ScanSettleMs))
            return;
        queryGimbalInfo();
    }
}

void Worker::openGivenPort()
{
    const bool open = openPort(givenPort);
    if (!queryGivenPort)
        return;
    if (open && pause(ScanSettleMs))
        queryGimbalInfo();
    emit identityQueryDone();
}

void Worker::queryIdentity()
{
    if (!serialPort || !serialPort->isOpen() || serialPort->linkLost()) {
        if (!openPort(givenPort) || !pause(ScanSettleMs)) {
            emit identityQueryDone();
            return;
        }
    }
    queryGimbalInfo();
    emit identityQueryDone();
}

bool Worker::openPort(const QString &name)
{
    // Only the last opened port is kept; an earlier one is let go entirely.
    delete serialPort;
    serialPort = new SerialLink(name);
    serialPort->setAbortFlag(&stopRequested);
    serialPort->setTrace(trace);
    connect(serialPort, &SerialLink::deviceLost, this, &Worker::noteLinkLoss, Qt::QueuedConnection);
    serialPort->applySettings();
    portOpen = serialPort->open(QIODevice::ReadWrite);
    qCDebug(linkLog).nospace() << "open: " << serialPort->isOpen();
    if (!portOpen)
        emit portOpenFailed(serialPort->errorString());
    emit ledStas(portOpen.load());
    return portOpen;
}

void Worker::closeSerialPortconnect()
{
    qCDebug(linkLog).nospace() << "close1 " << QThread::currentThreadId();
    noteLinkLoss();
    if (!serialPort || !serialPort->isOpen())
        return;
    qCDebug(linkLog) << "close2 ";
    serialPort->close();
    emit myFinished();
    emit ledStas(false);
    portOpen = false;
}

void Worker::readDate()
{
    qCDebug(linkLog) << "readDate()";
    const qint64 count = serialPort ? serialPort->bytesAvailable() : 0;
    if (count <= 0)
        return;
    for (qint64 i = 0; i < count; ++i) {
        char c;
        if (!serialPort->getChar(&c))
            break;
        qCDebug(linkLog).nospace() << "c---> " << int(static_cast<signed char>(c));
    }
}

void Worker::onOpenport(QString name)
{
    portName = name;
}

void Worker::onUploader(QString fileName)
{
    qCDebug(linkLog) << "doUpload";
    emit doUpload(fileName);
}

void Worker::upgradeExpecting(QString fileName, QString sha256)
{
    upgradeSha256 = sha256; // taken by frimwareUpload()
    onUploader(fileName);
    // The loss is noted now rather than by the queued note, so that it is
    // told before the end.
    noteLinkLoss();
    emit upgradeDone();
}

void Worker::setCheckedPackage(QString fileName, QByteArray bytes, QString signer)
{
    checkedFile = fileName;
    checkedBytes = bytes;
    checkedSigner = signer;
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
    qCDebug(linkLog).noquote() << "link lost" << serialPort->portName();
    portOpen = false;
    emit ledStas(false);
    return true;
}

void Worker::queryGimbalInfo()
{
    // Reset once only: a frame cut between two requests is completed by the
    // bytes read for the next one.
    parser.reset();
    for (const IdentityRow &row : Identity) {
        if (!pause(CommandPauseMs))
            return;
        traceEvent(QStringLiteral("identity request %1 (%2)")
                       .arg(hexCode(row.request), QLatin1String(row.traceName)));
        sendCommand(row.request);
        if (!awaitAnswer(IdentityReplyTimeoutMs))
            traceEvent(QStringLiteral("no reply within %1 ms").arg(IdentityReplyTimeoutMs));
        qCDebug(linkLog) << row.requestLabel;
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
            qCDebug(linkLog).nospace() << " " << unsigned(byte);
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
    for (const IdentityRow &row : Identity) {
        if (row.reply != parser.type())
            continue;
        qCDebug(linkLog) << row.replyLabel;
        replyText += parser.text();
        qCDebug(linkLog).noquote() << replyText;
        traceEvent(QStringLiteral("identity %1: %2").arg(QLatin1String(row.traceName), replyText));
        emit(this->*row.report)(replyText);
        qCDebug(linkLog) << "---";
        return;
    }
}

void Worker::calibrateIMU()
{
    traceEvent(
        QStringLiteral("calibration command %1").arg(hexCode(GimbalProtocol::CmdCalibrateImu)));
    sendCommand(GimbalProtocol::CmdCalibrateImu);
    awaitAnswer(CalibrationReplyTimeoutMs);
    if (stopping())
        return;
    const bool lostNow = noteLinkLoss();
    if (lostNow || !serialPort || serialPort->bytesAvailable() < 1) {
        qCDebug(linkLog) << "bytesAvailable() < 1";
        traceEvent(
            QStringLiteral("calibration: no answer within %1 ms").arg(CalibrationReplyTimeoutMs));
        emit gimbalIsWorkMode();
        return;
    }
    traceEvent(QStringLiteral("calibration answered; progress run"));
    emit doTest(CalibrationStepMs);
}

void Worker::setTestProcessBar(int ms)
{
    qCDebug(linkLog).nospace() << "setTest " << QThread::currentThreadId();
    for (int value = 1; value <= ProgressSteps; ++value) {
        emit upgradeProgressChanged(value);
        // A stopped run ends without its result: the calibration did not finish.
        if (!pause(ms))
            return;
        // Nor did it on a gimbal that has gone away meanwhile.
        if (serialPort && !serialPort->checkDevice()) {
            qCDebug(linkLog) << "link lost during the calibration";
            traceEvent(QStringLiteral("calibration: link lost during the progress run"));
            noteLinkLoss();
            emit gimbalIsWorkMode();
            return;
        }
    }
    qCDebug(linkLog) << "set ";
    traceEvent(QStringLiteral("calibration completed"));
    emit returnMessage(ms);
}
