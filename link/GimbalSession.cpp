#include "link/GimbalSession.h"

#include "link/GimbalProtocol.h"
#include "link/Worker.h"

#include <QThread>
#include <QTimer>

GimbalSession::GimbalSession(const Request &request, QObject *parent)
    : QObject(parent), req(request)
{
}

GimbalSession::~GimbalSession()
{
    release();
}

void GimbalSession::release()
{
    if (!worker)
        return;
    // What it still reports changes nothing: the result is final.
    worker->disconnect(this);
    worker->requestStop();
    // Emitted on the Worker's own thread, as the window relays it: its
    // deletion is then queued before its thread's loop ends, and happens.
    QMetaObject::invokeMethod(worker, "DeleteWorkerObject", Qt::QueuedConnection);
    worker.clear();
}

void GimbalSession::start()
{
    clock.start();
    const bool identityFirst =
        req.command == Command::Info || (req.command == Command::Upgrade && req.identityBefore);
    worker = Worker::createWorkerFor(req.port, identityFirst);
    worker->setTrace(trace);

    connect(worker, &Worker::portOpenFailed, this, &GimbalSession::onPortOpenFailed);
    connect(worker, &Worker::ledStas, this, &GimbalSession::onPortOpened);
    connect(worker, &Worker::gimbalIsWorkMode, this, &GimbalSession::onNoAnswer);
    connect(worker, &Worker::returnMessage_SN, this,
            [this](const QString &text) { onIdentity(Part::Serial, text); });
    connect(worker, &Worker::returnMessage_SW, this,
            [this](const QString &text) { onIdentity(Part::Firmware, text); });
    connect(worker, &Worker::returnMessage_HW, this,
            [this](const QString &text) { onIdentity(Part::Hardware, text); });
    connect(worker, &Worker::identityQueryDone, this, &GimbalSession::onIdentityQueryDone);
    connect(worker, &Worker::returnMessage, this, &GimbalSession::onCalibrationResult);
    connect(worker, &Worker::upgradeAxisStarted, this, [this](int axis) {
        currentAxis = axis;
        emit changed();
    });
    connect(worker, &Worker::upgradeProgressChanged, this, &GimbalSession::onProgress);
    connect(worker, &Worker::upgradeFailed, this, [this](const UpgradeFailure &failure) {
        if (!isDone())
            res.failure = failure;
    });
    connect(worker, &Worker::uploadIsOk, this, [this] { upgradeOk = true; });
    connect(worker, &Worker::upgradeDone, this, &GimbalSession::onUpgradeDone);

    if (identityFirst)
        setPhase(Phase::Identity);
    else
        setPhase(req.command == Command::Calibrate ? Phase::Calibrating : Phase::Upgrading);
    worker->thread()->start(QThread::InheritPriority);
}

bool GimbalSession::stop()
{
    if (isDone() || res.stopped)
        return !isDone();
    res.stopped = true;
    res.stoppedIn = current;
    // The upgrade has completed: only the reading after it is cut short.
    if (current == Phase::IdentityAfter) {
        finish(Outcome::Ok, Cause::Completed);
        return false;
    }
    if (current == Phase::Waiting || (current == Phase::Upgrading && !commandSent)) {
        finish(Outcome::Stopped, Cause::BeforeCommand);
        return false;
    }
    // Every wait of the Worker ends at once; an upgrade takes its images along.
    if (worker)
        worker->requestStop();
    QTimer::singleShot(StopBoundMs, this, [this] {
        if (!isDone())
            finish(Outcome::Stopped, Cause::NotUnwound);
    });
    return true;
}

void GimbalSession::onPortOpenFailed(const QString &reason)
{
    // After an open, a port that does not open again is a gimbal that is
    // still restarting: the identity after the upgrade goes unanswered.
    if (opened || isDone())
        return;
    res.openError = reason;
    finish(Outcome::Failed, Cause::PortOpen);
}

void GimbalSession::onPortOpened(bool open)
{
    if (isDone())
        return;
    // False after an open is the device going away; the running request
    // reports it.
    res.linkLost = res.linkLost || (opened && !open);
    if (!open || opened)
        return;
    opened = true;
    const bool commandAtOpen = req.command == Command::Calibrate ||
                               (req.command == Command::Upgrade && !req.identityBefore);
    if (commandAtOpen && !res.stopped)
        beginCommand();
}

void GimbalSession::onIdentity(Part part, const QString &text)
{
    if (isDone())
        return;
    // A gimbal silent before (in its bootloader) is known after.
    Identity &identity = current == Phase::IdentityAfter ? res.after : res.before;
    switch (part) {
    case Part::Serial:
        identity.serial = text;
        identity.hasSerial = true;
        break;
    case Part::Firmware:
        identity.firmware = text;
        identity.hasFirmware = true;
        break;
    case Part::Hardware:
        identity.hardware = text;
        identity.hasHardware = true;
        break;
    }
    emit identityReceived(part, text);
    emit changed();
}

void GimbalSession::onIdentityQueryDone()
{
    if (isDone())
        return;
    if (current == Phase::Identity) {
        if (req.command == Command::Info) {
            const bool complete = res.before.complete();
            finish(complete ? Outcome::Ok : Outcome::Failed,
                   complete ? Cause::Completed : Cause::IdentityMissing);
        } else if (res.stopped) {
            finish(Outcome::Stopped, Cause::BeforeCommand);
        } else if (gate && !gate(res.before)) {
            finish(Outcome::Ok, Cause::Declined);
        } else if (res.stopped) {
            // The gate's caller heard of a stop meanwhile.
            finish(Outcome::Stopped, Cause::BeforeCommand);
        } else {
            beginCommand();
        }
        return;
    }
    if (current != Phase::IdentityAfter)
        return;
    if (!res.after.firmware.isEmpty() || sinceUpgrade.elapsed() >= IdentityAfterMs) {
        finish(Outcome::Ok, Cause::Completed);
        return;
    }
    QTimer::singleShot(IdentityRetryMs, this, &GimbalSession::askIdentityAgain);
}

void GimbalSession::beginCommand()
{
    commandSent = true;
    emit commandStarted();
    if (req.command == Command::Calibrate) {
        QMetaObject::invokeMethod(worker, "calibrateIMU", Qt::QueuedConnection);
        return;
    }
    if (current != Phase::Upgrading)
        setPhase(Phase::Upgrading);
    // Checked bytes are what is flashed, whatever happens to the file now;
    // else the upgrade hashes what it cuts, and a changed file is refused.
    if (!req.packageBytes.isEmpty())
        QMetaObject::invokeMethod(worker, "setCheckedPackage", Qt::QueuedConnection,
                                  Q_ARG(QString, req.package), Q_ARG(QByteArray, req.packageBytes),
                                  Q_ARG(QString, req.packageSigner));
    QMetaObject::invokeMethod(worker, "upgradeExpecting", Qt::QueuedConnection,
                              Q_ARG(QString, req.package), Q_ARG(QString, req.packageSha256));
}

void GimbalSession::onProgress(int value)
{
    if (isDone())
        return;
    if (current == Phase::Calibrating)
        res.calibrationRan = true;
    value = qBound(0, value, 100);
    if (value == progress)
        return;
    progress = value;
    emit changed();
}

void GimbalSession::onUpgradeDone()
{
    if (isDone() || current != Phase::Upgrading)
        return;
    if (!upgradeOk) {
        finish(res.stopped ? Outcome::Stopped : Outcome::Failed, Cause::Upgrade);
        return;
    }
    res.upgradeCompleted = true;
    if (!req.identityAfter || res.stopped) {
        finish(Outcome::Ok, Cause::Completed);
        return;
    }
    setPhase(Phase::IdentityAfter);
    sinceUpgrade.start();
    askIdentityAgain();
}

void GimbalSession::askIdentityAgain()
{
    if (isDone() || !worker)
        return;
    QMetaObject::invokeMethod(worker, "queryIdentity", Qt::QueuedConnection);
}

void GimbalSession::onCalibrationResult(int code)
{
    if (req.command == Command::Calibrate && code == GimbalProtocol::CalibrationCompleted)
        finish(Outcome::Ok, Cause::Completed);
}

void GimbalSession::onNoAnswer()
{
    // The upgrade reports the port that would not reopen through its failure.
    if (req.command == Command::Info)
        finish(Outcome::Failed, Cause::LinkLost);
    else if (req.command == Command::Calibrate)
        finish(Outcome::Failed, Cause::NoAnswer);
}

void GimbalSession::setPhase(Phase phase)
{
    current = phase;
    emit changed();
}

void GimbalSession::finish(Outcome outcome, Cause cause)
{
    if (isDone())
        return;
    res.outcome = outcome;
    res.cause = cause;
    res.elapsedMs = clock.isValid() ? clock.elapsed() : 0;
    current = Phase::Done;
    QPointer<GimbalSession> self(this);
    emit finished();
    // After the caller has had its word: a port closing as the Worker goes
    // comes after whatever the caller traced of the end.
    if (self)
        release();
}
