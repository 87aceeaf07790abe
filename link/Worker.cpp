#include "link/Worker.h"

#include "link/IdentityQuery.h"
#include "link/ImuCalibration.h"
#include "link/LinkLog.h"
#include "link/UpgradeSequence.h"
#include "port/PortList.h"
#include "port/SerialLink.h"
#include "port/TraceSink.h"

#include <QList>
#include <QThread>
#include <utility>

Q_LOGGING_CATEGORY(linkLog, "vantrel.link")

namespace {

// Pause between opening a port and querying it.
constexpr int ScanSettleMs = 10;

} // namespace

Worker::Worker(QObject *parent) : QObject(parent), identity(new IdentityQuery(stop, this))
{
    // Crosses to the window's thread queued.
    qRegisterMetaType<UpgradeFailure>();
    connect(identity, &IdentityQuery::hardwareInfo, this, &Worker::returnMessage_HW,
            Qt::DirectConnection);
    connect(identity, &IdentityQuery::firmwareVersion, this, &Worker::returnMessage_SW,
            Qt::DirectConnection);
    connect(identity, &IdentityQuery::serialNumber, this, &Worker::returnMessage_SN,
            Qt::DirectConnection);
}

Worker::~Worker()
{
    leaveRegistry(this);
    delete serialPort;
}

void Worker::setTrace(std::shared_ptr<TraceSink> sink)
{
    trace = std::move(sink);
}

void Worker::requestStop()
{
    stop.raise();
}

void Worker::openSerialPortConnect1()
{
    const QList<PortEntry> ports = PortList::available();
    for (const PortEntry &info : ports) {
        if (stop.isRaised())
            return;
        if (info.portName.isEmpty())
            continue;
        qCDebug(linkLog).noquote() << info.friendlyName;
        const bool candidate = PortList::isCandidate(info);
        if (trace)
            trace->event(QStringLiteral("scan: %1 (%2)%3")
                             .arg(info.portName, info.friendlyName,
                                  candidate ? QString() : QStringLiteral(", not tried")));
        if (!candidate)
            continue;
        qCDebug(linkLog).noquote() << info.friendlyName;

        openPort(info.portName);
        if (!stop.pause(ScanSettleMs))
            return;
        queryGimbalInfo();
    }
}

void Worker::openGivenPort()
{
    const bool opened = openPort(givenPort);
    if (!queryGivenPort)
        return;
    if (opened && stop.pause(ScanSettleMs))
        queryGimbalInfo();
    emit identityQueryDone();
}

void Worker::queryIdentity()
{
    // A port that is closed, or whose device went away, is opened afresh.
    const bool usable = serialPort && serialPort->isOpen() && !serialPort->linkLost();
    if (usable || (openPort(givenPort) && stop.pause(ScanSettleMs)))
        queryGimbalInfo();
    emit identityQueryDone();
}

bool Worker::openPort(const QString &name)
{
    // Only the last opened port is kept; an earlier one is let go entirely.
    delete serialPort;
    serialPort = new SerialLink(name);
    serialPort->setAbortFlag(stop.flag());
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
    // The lamp goes out for a lost link before the failure is reported.
    const IdentityQuery::Outcome outcome = identity->run(*serialPort, [this] {
        noteLinkLoss();
        return portOpen.load();
    });
    if (outcome == IdentityQuery::Outcome::NoLink)
        emit gimbalIsWorkMode();
}

void Worker::calibrateIMU()
{
    ImuCalibration calibration(serialPort, stop, trace.get());
    const ImuCalibration::Answer answer = calibration.start([this] { return !noteLinkLoss(); });
    if (answer == ImuCalibration::Answer::Stopped)
        return;
    if (answer == ImuCalibration::Answer::Silent) {
        emit gimbalIsWorkMode();
        return;
    }
    emit doTest(ImuCalibration::StepMs);
}

void Worker::setTestProcessBar(int ms)
{
    ImuCalibration calibration(serialPort, stop, trace.get());
    connect(&calibration, &ImuCalibration::progressChanged, this, &Worker::upgradeProgressChanged,
            Qt::DirectConnection);
    switch (calibration.progressRun(ms)) {
    case ImuCalibration::Run::Completed:
        emit returnMessage(ms);
        break;
    case ImuCalibration::Run::LinkLost:
        noteLinkLoss();
        emit gimbalIsWorkMode();
        break;
    case ImuCalibration::Run::Stopped:
        break;
    }
}

void Worker::frimwareUpload(QString fileName)
{
    qCDebug(linkLog).noquote() << "frimwareUpload  fileName ---> " << fileName;
    UpgradeSequence sequence(serialPort, stop, trace.get());
    connect(&sequence, &UpgradeSequence::axisStarted, this, &Worker::upgradeAxisStarted,
            Qt::DirectConnection);
    connect(&sequence, &UpgradeSequence::progressChanged, this, &Worker::upgradeProgressChanged,
            Qt::DirectConnection);
    connect(&sequence, &UpgradeSequence::portUnavailable, this, &Worker::gimbalIsWorkMode,
            Qt::DirectConnection);
    // Taken by this upgrade, whatever becomes of it.
    const QByteArray checked = std::exchange(checkedBytes, QByteArray());
    const bool handed = std::exchange(checkedFile, QString()) == fileName;
    const QString signer = std::exchange(checkedSigner, QString());
    if (trace && handed && !checked.isEmpty() && !signer.isEmpty())
        trace->event(QStringLiteral("package ") + signer);
    const QString given = std::exchange(upgradeSha256, QString());
    const std::optional<UpgradeFailure> failure =
        sequence.run(fileName, given, handed ? checked : QByteArray());
    if (failure) {
        emit upgradeFailed(*failure);
        emit syncIsError(false);
        emit myFinished();
        return;
    }
    emit uploadIsOk(true);
}
