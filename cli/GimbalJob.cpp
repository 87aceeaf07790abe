/*
 * Carries one gimbal through a GimbalSession and turns what comes out into a GimbalRecord and a
 * sentence for the terminal. The constructor builds the session's request and installs a gate;
 * when the session asks it, admit() calls decide(), which compares the gimbal's firmware with the
 * expected one and keeps its reason in decision. When the session finishes, onFinished() reads
 * that reason together with the session's cause, lets verify() judge a completed upgrade, and
 * fills in the record. The expectation and the trace belong in place before start(), because the
 * gate and the result rely on them.
 */
#include "cli/GimbalJob.h"

#include "cli/CliText.h"
#include "cli/FirmwareVersion.h"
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
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new step. None leaves the switch and gives an empty string.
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

// An index outside 0 to AxisCount - 1 gives an empty string, so a failure that belongs to no axis,
// such as -1, leaves the record's axis blank.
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
    // Both readings are needed: decide() judges the firmware from before the upgrade, verify() the
    // one from after it.
    request.identityBefore = true;
    request.identityAfter = true;
    return request;
}

// A first answer, which onFinished() and verify() may replace: a completed upgrade that reports
// the wrong firmware still becomes Failed.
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
    // The port name is kept as it came, since FleetRun matches it against ports that appear later;
    // the two descriptive texts are made printable here.
    rec.port = port.portName;
    rec.portDescription = printableText(port.friendlyName);
    rec.portLocation = printableText(port.location);
    // The identity passed in is ignored because decide() fetches it from the session through
    // takeIdentity().
    session.setGate([this](const GimbalSession::Identity &) { return admit(); });
    connect(&session, &GimbalSession::changed, this, [this] {
        // Refreshed before the signal is passed on, so that a listener reading the record sees the
        // current identity.
        takeIdentity();
        emit changed();
    });
    connect(&session, &GimbalSession::finished, this, &GimbalJob::onFinished);
}

GimbalJob::~GimbalJob() = default;

void GimbalJob::setTrace(std::shared_ptr<TraceSink> sink)
{
    // Copied before the move below; the other way round, this job would keep a null sink and its
    // result line would be lost.
    trace = sink;
    session.setTrace(std::move(sink));
}

void GimbalJob::start()
{
    session.start();
}

void GimbalJob::setExpectation(const QString &firmware, bool skip, bool downgrade)
{
    // Replaces whatever the shared record carried. An empty version turns off both the comparison
    // in decide() and the check in verify().
    rec.expectedFirmware = firmware;
    skipCurrent = skip;
    allowDowngrade = downgrade;
}

void GimbalJob::stop(const QString &cause)
{
    if (!isDone())
        stopCause = cause;
    session.stop();
}

bool GimbalJob::admit()
{
    const bool go = decide();
    // Emitted before the gate answers, so a directly connected slot has done its work before the
    // session hears yes.
    if (go)
        emit upgradeAdmitted();
    return go;
}

bool GimbalJob::decide()
{
    takeIdentity();
    if (known && known(rec)) {
        decision = Decision::Repeat;
        return false;
    }
    const QString &expected = rec.expectedFirmware;
    // A gimbal that did not answer (left in its bootloader, say) is upgraded all the same.
    if (expected.isEmpty() || rec.firmwareBefore.isEmpty())
        return true;
    if (skipCurrent && rec.firmwareBefore == expected) {
        decision = Decision::Skip;
        return false;
    }
    const FirmwareVersion::Order order = FirmwareVersion::compare(rec.firmwareBefore, expected);
    // allowDowngrade admits versions that cannot be compared as well as newer ones.
    if (allowDowngrade || order == FirmwareVersion::Order::Older ||
        order == FirmwareVersion::Order::Same)
        return true;
    decision =
        order == FirmwareVersion::Order::Newer ? Decision::Downgrade : Decision::Incomparable;
    return false;
}

void GimbalJob::verify()
{
    const QString &expected = rec.expectedFirmware;
    // With either version missing, verified keeps its earlier value. Expecting 2.1.0, a report of
    // 2.1.0 gives Yes and 2.0.9 gives No.
    if (!rec.firmwareAfter.isEmpty() && !expected.isEmpty())
        rec.verified = rec.firmwareAfter == expected ? GimbalRecord::Verified::Yes
                                                     : GimbalRecord::Verified::No;
    if (expected.isEmpty() || rec.verified == GimbalRecord::Verified::Yes)
        return;
    const GimbalSession::Result &r = session.result();
    // Stopped while it was being asked: what it would have said stays unknown.
    if (r.stopped && rec.firmwareAfter.isEmpty()) {
        // Set here because the stop handling at the end of onFinished() passes over an upgrade
        // whose outcome is not itself Stopped.
        rec.result = GimbalRecord::Result::Stopped;
        rec.failureStep = QStringLiteral("stopped");
        sentence = QStringLiteral("The upgrade completed, but it was stopped before the gimbal on "
                                  "%1 reported its firmware, so %2 was not seen.")
                       .arg(rec.port, expected);
        return;
    }
    rec.result = GimbalRecord::Result::Failed;
    rec.failureStep = QStringLiteral("verify");
    sentence = rec.firmwareAfter.isEmpty()
                   ? QStringLiteral("The gimbal on %1 did not report its firmware within %2 s "
                                    "after its upgrade, so %3 was not seen.")
                         .arg(rec.port)
                         .arg(GimbalSession::IdentityAfterMs / 1000)
                         .arg(expected)
                   : QStringLiteral("The gimbal on %1 reported firmware %2 after its upgrade, not "
                                    "%3.")
                         .arg(rec.port, rec.firmwareAfter, expected);
}

// Each call overwrites all four fields. A gimbal silent before its upgrade gets its serial number
// and hardware from the later reading, but firmwareBefore stays empty, which decide() takes as a
// reason to admit it.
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
    // Dividing by 1000.0 keeps the fraction: 83500 ms becomes 83.5.
    rec.seconds = r.elapsedMs / 1000.0;
    rec.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    rec.recordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    switch (r.cause) {
    case Cause::Completed:
        if (kind() == Task::Upgrade)
            verify();
        break;
    case Cause::Declined:
        if (decision == Decision::Skip) {
            rec.result = GimbalRecord::Result::Skipped;
            rec.verified = GimbalRecord::Verified::Yes;
            // Must follow takeIdentity(), which would overwrite it. The installed version equalled
            // the expected one, so it also counts as verified.
            rec.firmwareAfter = rec.firmwareBefore;
        } else if (decision == Decision::Downgrade || decision == Decision::Incomparable) {
            rec.result = GimbalRecord::Result::Failed;
            rec.failureStep = QStringLiteral("downgrade");
            // All values go into one arg() call, so a percent sign in a reported version is not
            // taken for a placeholder.
            sentence =
                decision == Decision::Downgrade
                    ? QStringLiteral(
                          "The gimbal on %1 runs firmware %2, newer than %3: it was left "
                          "as it is (--allow-downgrade upgrades it all the same).")
                          .arg(rec.port, rec.firmwareBefore, rec.expectedFirmware)
                    : QStringLiteral("The gimbal on %1 runs firmware %2, which cannot be compared "
                                     "with %3: it was left as it is (--allow-downgrade upgrades it "
                                     "all the same).")
                          .arg(rec.port, rec.firmwareBefore, rec.expectedFirmware);
        }
        break;
    case Cause::PortOpen:
        // As for one gimbal: a port that does not open is this computer's problem.
        local = true;
        rec.failureStep = stepName(Step::Port);
        sentence = CliText::openFailure(rec.port, r.openError);
        break;
    case Cause::IdentityMissing:
        sentence = CliText::identityMissing(rec.port, r.before);
        break;
    case Cause::LinkLost:
        sentence = CliText::linkLost(rec.port);
        break;
    case Cause::NoAnswer:
        sentence = CliText::calibrationFailure(rec.port, r.calibrationRan, r.linkLost);
        break;
    case Cause::Upgrade:
        rec.failureAxis = axisName(r.failure.axis);
        rec.failureStep = stepName(r.failure.step);
        // The record's step becomes "stopped", while the sentence is still built from the original
        // failure and its step.
        if (r.outcome == Outcome::Stopped) {
            // Whatever the step was doing when the stop cut it short, the stop ended it.
            rec.failureStep = stepName(Step::Stopped);
            sentence = CliText::stoppedMessage(r.failure);
        } else {
            // A package changed under the run, or a folder that takes no images.
            local = r.failure.beforeSending();
            sentence = CliText::upgradeFailed(rec.port, r.failure, r.linkLost);
        }
        break;
    case Cause::BeforeCommand:
        rec.failureStep = stepName(Step::Stopped);
        sentence = CliText::stoppedMessage(UpgradeFailure{});
        break;
    case Cause::NotUnwound:
        rec.failureStep = stepName(Step::Stopped);
        sentence = CliText::notUnwound();
        break;
    }
    // A stopped calibration or identity is stopped, whatever it was waiting for.
    if (r.outcome == Outcome::Stopped ||
        (r.stopped && rec.result == GimbalRecord::Result::Failed && kind() != Task::Upgrade)) {
        // Comes after the switch so that it overrides the step and result set there.
        rec.result = GimbalRecord::Result::Stopped;
        rec.failureStep = stepName(Step::Stopped);
        // A stop before the command keeps the sentence chosen above, since no calibration or
        // reading had begun.
        if (kind() == Task::Calibrate && r.cause != Cause::BeforeCommand)
            sentence = QStringLiteral("The calibration was stopped before it completed.");
        else if (kind() == Task::Info && r.cause != Cause::BeforeCommand)
            sentence = QStringLiteral("The identity was not read to its end.");
    }
    // The record says what the terminal says, whole; a stop says who stopped it first.
    rec.failure = rec.result == GimbalRecord::Result::Stopped
                      ? stopCause + QStringLiteral(": ") + sentence
                      : sentence;
    // The trace gets the sentence without the stop cause that the record puts in front of it.
    if (trace)
        trace->event(QStringLiteral("result ") + GimbalRecord::resultName(rec.result) +
                     (sentence.isEmpty() ? QString() : QStringLiteral(": ") + sentence));
    // Both signals wait until the record is complete, because FleetRun copies it as soon as
    // finished arrives.
    emit changed();
    emit finished();
}
