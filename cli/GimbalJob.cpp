#include "cli/GimbalJob.h"

#include "cli/CliText.h"
#include "link/GimbalProtocol.h"
#include "link/Worker.h"
#include "port/PrintableText.h"
#include "port/TraceSink.h"
#include "upgrade/FirmwarePackage.h"

#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace {

using Step = UpgradeFailure::Step;

// The step's name in a record.
QString stepName(Step step)
{
    switch (step) {
    case Step::Package:
        return QStringLiteral("package");
    case Step::Checksum:
        return QStringLiteral("checksum");
    case Step::Split:
        return QStringLiteral("split");
    case Step::Port:
        return QStringLiteral("port");
    case Step::Sync:
        return QStringLiteral("sync");
    case Step::Name:
        return QStringLiteral("name");
    case Step::ImageOpen:
        return QStringLiteral("image-open");
    case Step::Erase:
        return QStringLiteral("erase");
    case Step::Block:
        return QStringLiteral("block");
    case Step::ImageRead:
        return QStringLiteral("image-read");
    case Step::Stopped:
        return QStringLiteral("stopped");
    case Step::None:
        break;
    }
    return QString();
}

QString axisName(int axis)
{
    return axis >= 0 && axis < FirmwarePackage::AxisCount
               ? QString(FirmwarePackage::axisLetter(axis))
               : QString();
}

} // namespace

GimbalJob::GimbalJob(const PortEntry &port, Task task, const QString &package,
                     const GimbalRecord &record, QObject *parent)
    : QObject(parent), task(task), package(package), rec(record)
{
    rec.port = port.portName;
    rec.portDescription = printableText(port.friendlyName);
}

GimbalJob::~GimbalJob()
{
    release();
}

void GimbalJob::release()
{
    if (!worker)
        return;
    worker->requestStop();
    // Emitted on the Worker's own thread, as the window relays it: its
    // deletion is then queued before its thread's loop ends, and happens.
    QMetaObject::invokeMethod(worker, "DeleteWorkerObject", Qt::QueuedConnection);
    worker.clear();
}

void GimbalJob::start()
{
    clock.start();
    // A calibration sends its command only, as on one gimbal.
    const bool identityFirst = task != Task::Calibrate;
    worker = Worker::createWorkerFor(rec.port, identityFirst);
    worker->setTrace(trace);

    connect(worker, &Worker::portOpenFailed, this, &GimbalJob::onPortOpenFailed);
    connect(worker, &Worker::ledStas, this, &GimbalJob::onPortOpened);
    connect(worker, &Worker::gimbalIsWorkMode, this, &GimbalJob::onNoAnswer);
    connect(worker, &Worker::returnMessage_SN, this,
            [this](const QString &text) { onIdentity('s', text); });
    connect(worker, &Worker::returnMessage_SW, this,
            [this](const QString &text) { onIdentity('f', text); });
    connect(worker, &Worker::returnMessage_HW, this,
            [this](const QString &text) { onIdentity('h', text); });
    connect(worker, &Worker::upgradeAxisStarted, this, [this](int axis) {
        currentAxis = axis;
        emit changed();
    });
    connect(worker, &Worker::upgradeProgressChanged, this, [this](int value) {
        value = qBound(0, value, 100);
        if (value == progress || isDone())
            return;
        progress = value;
        emit changed();
    });
    connect(worker, &Worker::upgradeFailed, this, &GimbalJob::onUpgradeFailed);
    connect(worker, &Worker::syncIsError, this, &GimbalJob::onUpgradeEnded);
    connect(worker, &Worker::uploadIsOk, this, &GimbalJob::onUpgradeEnded);
    connect(worker, &Worker::returnMessage, this, &GimbalJob::onCalibrationResult);

    setPhase(identityFirst ? Phase::Identity : Phase::Calibrating);
    worker->thread()->start(QThread::InheritPriority);
    if (identityFirst)
        afterWorkerQueue([this] { onIdentityDone(); });
}

void GimbalJob::afterWorkerQueue(const std::function<void()> &then)
{
    // The inner call is queued from the Worker's thread behind every signal
    // it emitted before, so it arrives here after them.
    QPointer<GimbalJob> self(this);
    QMetaObject::invokeMethod(
        worker,
        [self, then] {
            if (self)
                QMetaObject::invokeMethod(self, then, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void GimbalJob::stop()
{
    if (isDone() || stopping)
        return;
    stopping = true;
    // The upgrade has completed: only the reading after it is cut short.
    if (current == Phase::IdentityAfter) {
        finish(GimbalRecord::Result::Ok);
        return;
    }
    if (current == Phase::Waiting) {
        finish(GimbalRecord::Result::Stopped, QStringLiteral("stopped before it began"),
               CliText::stoppedMessage(UpgradeFailure{}));
        return;
    }
    // Every wait of the Worker ends at once; an upgrade takes its images along.
    if (worker)
        worker->requestStop();
}

void GimbalJob::abandon(const QString &why)
{
    finish(stopping ? GimbalRecord::Result::Stopped : GimbalRecord::Result::Failed, why, why);
}

void GimbalJob::onPortOpenFailed(const QString &reason)
{
    // As for one gimbal: a port that does not open is this computer's problem.
    local = true;
    rec.failureStep = stepName(Step::Port);
    const QString message = CliText::openFailure(rec.port, reason);
    finish(GimbalRecord::Result::Failed, message, message);
}

void GimbalJob::onPortOpened(bool open)
{
    // False after an open is the device going away; the running request
    // reports it.
    linkLost = linkLost || (opened && !open);
    if (!open || opened)
        return;
    opened = true;
    if (task == Task::Calibrate)
        QMetaObject::invokeMethod(worker, "calibrateIMU", Qt::QueuedConnection);
}

void GimbalJob::onIdentity(char kind, const QString &text)
{
    const QString shown = printableText(text);
    if (current == Phase::IdentityAfter) {
        // What runs now; a gimbal silent before (in its bootloader) is known now.
        if (kind == 'f')
            rec.firmwareAfter = shown;
        else if (kind == 's' && rec.serial.isEmpty())
            rec.serial = shown;
        else if (kind == 'h' && rec.hardware.isEmpty())
            rec.hardware = shown;
    } else {
        identities.insert(kind);
        if (kind == 'f')
            rec.firmwareBefore = shown;
        else if (kind == 's')
            rec.serial = shown;
        else if (kind == 'h')
            rec.hardware = shown;
    }
    emit changed();
}

void GimbalJob::onIdentityDone()
{
    if (isDone())
        return;
    if (task == Task::Info) {
        const QString missing = CliText::identityMissing(rec.port, identities);
        finish(missing.isEmpty() ? GimbalRecord::Result::Ok : GimbalRecord::Result::Failed, missing,
               missing);
        return;
    }
    if (stopping) {
        finish(GimbalRecord::Result::Stopped, QStringLiteral("stopped before the upgrade began"),
               CliText::stoppedMessage(UpgradeFailure{}));
        return;
    }
    // A gimbal that did not answer (left in its bootloader, say) is upgraded all the same.
    beginUpgrade();
}

void GimbalJob::beginUpgrade()
{
    setPhase(Phase::Upgrading);
    // The upgrade hashes what it cuts: the copy must still be the bytes checked.
    QMetaObject::invokeMethod(worker, "upgradeExpecting", Qt::QueuedConnection,
                              Q_ARG(QString, package), Q_ARG(QString, rec.packageSha256));
}

void GimbalJob::onUpgradeFailed(const UpgradeFailure &failure)
{
    upgradeFailure = failure;
}

void GimbalJob::onUpgradeEnded(bool ok)
{
    if (isDone() || current != Phase::Upgrading)
        return;
    if (!ok) {
        // A vanished device is noted by the Worker only after the upgrade call.
        afterWorkerQueue([this] { endFailedUpgrade(); });
        return;
    }
    progress = 100;
    setPhase(Phase::IdentityAfter);
    sinceUpgrade.start();
    askIdentityAgain();
}

void GimbalJob::endFailedUpgrade()
{
    if (isDone())
        return;
    const UpgradeFailure &f = upgradeFailure;
    rec.failureAxis = axisName(f.axis);
    rec.failureStep = stepName(f.step);
    if (stopping) {
        finish(GimbalRecord::Result::Stopped, f.describe(), CliText::stoppedMessage(f));
        return;
    }
    // A package changed under the run, or a folder that takes no images.
    local = f.beforeSending();
    QString message = QStringLiteral("The upgrade failed %1").arg(f.describe());
    if (linkLost)
        message += QStringLiteral(", and the link to the gimbal on %1 was lost").arg(rec.port);
    message += CliText::earlierAxesNote(f.axis) + QLatin1Char('.');
    finish(GimbalRecord::Result::Failed, f.describe(), message);
}

void GimbalJob::askIdentityAgain()
{
    if (isDone())
        return;
    QMetaObject::invokeMethod(worker, "queryIdentity", Qt::QueuedConnection);
    afterWorkerQueue([this] { onIdentityAgainDone(); });
}

void GimbalJob::onIdentityAgainDone()
{
    if (isDone())
        return;
    // No answer after the upgrade leaves firmware_after empty; the upgrade
    // itself succeeded.
    if (!rec.firmwareAfter.isEmpty() || sinceUpgrade.elapsed() >= IdentityAfterMs) {
        finish(GimbalRecord::Result::Ok);
        return;
    }
    QTimer::singleShot(IdentityRetryMs, this, &GimbalJob::askIdentityAgain);
}

void GimbalJob::onCalibrationResult(int code)
{
    if (task == Task::Calibrate && code == GimbalProtocol::CalibrationCompleted)
        finish(GimbalRecord::Result::Ok);
}

void GimbalJob::onNoAnswer()
{
    if (isDone())
        return;
    QString message;
    if (task == Task::Info)
        message = QStringLiteral("The link to the gimbal on %1 was lost.").arg(rec.port);
    else if (task == Task::Calibrate)
        message = CliText::calibrationFailure(rec.port, progress > 0, linkLost);
    else
        return; // the upgrade reports through its failure step
    finish(GimbalRecord::Result::Failed, message, message);
}

void GimbalJob::setPhase(Phase phase)
{
    current = phase;
    emit changed();
}

void GimbalJob::finish(GimbalRecord::Result result, const QString &failure, const QString &message)
{
    if (isDone())
        return;
    rec.result = result;
    rec.failure = failure;
    rec.seconds = clock.isValid() ? clock.elapsed() / 1000.0 : 0;
    rec.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    rec.recordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sentence = message;
    if (trace)
        trace->event(QStringLiteral("result ") + GimbalRecord::resultName(result) +
                     (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
    // Its thread ends once the current request is done, and deletes it.
    release();
    current = Phase::Done;
    emit changed();
    emit finished();
}
