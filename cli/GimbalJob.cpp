#include "cli/GimbalJob.h"

#include "cli/CliText.h"
#include "port/PrintableText.h"
#include "port/TraceSink.h"
#include "upgrade/FirmwarePackage.h"

#include <QDateTime>
#include <QUuid>

namespace {

using Step = UpgradeFailure::Step;
using Cause = GimbalSession::Cause;
using Outcome = GimbalSession::Outcome;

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

GimbalSession::Request requestFor(const PortEntry &port, GimbalSession::Command task,
                                  const QString &package, const GimbalRecord &record)
{
    GimbalSession::Request request;
    request.command = task;
    request.port = port.portName;
    request.package = package;
    // The copy must still be the bytes checked.
    request.packageSha256 = record.packageSha256;
    request.identityBefore = true;
    request.identityAfter = true;
    return request;
}

GimbalRecord::Result resultOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ok:
        return GimbalRecord::Result::Ok;
    case Outcome::Stopped:
        return GimbalRecord::Result::Stopped;
    case Outcome::Failed:
        break;
    }
    return GimbalRecord::Result::Failed;
}

} // namespace

GimbalJob::GimbalJob(const PortEntry &port, Task task, const QString &package,
                     const GimbalRecord &record, QObject *parent)
    : QObject(parent), session(requestFor(port, task, package, record)), rec(record)
{
    rec.port = port.portName;
    rec.portDescription = printableText(port.friendlyName);
    connect(&session, &GimbalSession::changed, this, [this] {
        takeIdentity();
        emit changed();
    });
    connect(&session, &GimbalSession::finished, this, &GimbalJob::onFinished);
}

GimbalJob::~GimbalJob() = default;

void GimbalJob::setTrace(std::shared_ptr<TraceSink> sink)
{
    trace = sink;
    session.setTrace(std::move(sink));
}

void GimbalJob::start()
{
    session.start();
}

void GimbalJob::stop()
{
    session.stop();
}

void GimbalJob::takeIdentity()
{
    const GimbalSession::Identity &before = session.identityBefore();
    const GimbalSession::Identity &after = session.identityAfter();
    rec.serial = printableText(before.serial.isEmpty() ? after.serial : before.serial);
    rec.hardware = printableText(before.hardware.isEmpty() ? after.hardware : before.hardware);
    rec.firmwareBefore = printableText(before.firmware);
    rec.firmwareAfter = printableText(after.firmware);
}

void GimbalJob::onFinished()
{
    const GimbalSession::Result &r = session.result();
    takeIdentity();
    rec.result = resultOf(r.outcome);
    rec.seconds = r.elapsedMs / 1000.0;
    rec.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    rec.recordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    switch (r.cause) {
    case Cause::Completed:
        break;
    case Cause::PortOpen:
        // As for one gimbal: a port that does not open is this computer's problem.
        local = true;
        rec.failureStep = stepName(Step::Port);
        sentence = CliText::openFailure(rec.port, r.openError);
        rec.failure = sentence;
        break;
    case Cause::IdentityMissing:
        sentence = CliText::identityMissing(rec.port, r.before);
        rec.failure = sentence;
        break;
    case Cause::LinkLost:
        sentence = QStringLiteral("The link to the gimbal on %1 was lost.").arg(rec.port);
        rec.failure = sentence;
        break;
    case Cause::NoAnswer:
        sentence = CliText::calibrationFailure(rec.port, r.calibrationRan, r.linkLost);
        rec.failure = sentence;
        break;
    case Cause::Upgrade:
        rec.failureAxis = axisName(r.failure.axis);
        rec.failureStep = stepName(r.failure.step);
        rec.failure = r.failure.describe();
        if (r.outcome == Outcome::Stopped) {
            sentence = CliText::stoppedMessage(r.failure);
        } else {
            // A package changed under the run, or a folder that takes no images.
            local = r.failure.beforeSending();
            sentence = CliText::upgradeFailed(rec.port, r.failure, r.linkLost);
        }
        break;
    case Cause::BeforeCommand:
        rec.failure = r.stoppedIn == Phase::Waiting
                          ? QStringLiteral("stopped before it began")
                          : QStringLiteral("stopped before the upgrade began");
        sentence = CliText::stoppedMessage(UpgradeFailure{});
        break;
    case Cause::NotUnwound:
        sentence = QStringLiteral("the upgrade was stopped but did not end in time; its images "
                                  "may remain in the temporary folder");
        rec.failure = sentence;
        break;
    }
    if (trace)
        trace->event(QStringLiteral("result ") + GimbalRecord::resultName(rec.result) +
                     (sentence.isEmpty() ? QString() : QStringLiteral(": ") + sentence));
    emit changed();
    emit finished();
}
