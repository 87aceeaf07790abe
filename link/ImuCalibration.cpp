/*
 * Runs a calibration in two blocking halves: start() sends the command and judges the answer, and
 * progressRun() then counts the percent by its own pauses, not by anything the gimbal reports.
 * Both look at the stop before the link, so a stopped calibration counts as stopped even when the
 * link has gone too.
 */
#include "link/ImuCalibration.h"

#include "link/CommandChannel.h"
#include "link/LinkLog.h"
#include "link/StopFlag.h"
#include "port/SerialLink.h"
#include "port/TraceSink.h"

#include <QThread>

namespace {

// How long the gimbal gets to answer the calibration command.
constexpr int CalibrationReplyTimeoutMs = 1000;

} // namespace

ImuCalibration::ImuCalibration(SerialLink *link, StopFlag &stop, TraceSink *trace, QObject *parent)
    : QObject(parent), link(link), stop(stop), trace(trace)
{
}

void ImuCalibration::traceEvent(const QString &words)
{
    if (trace)
        trace->event(words);
}

ImuCalibration::Answer ImuCalibration::start(const std::function<bool()> &linkUp)
{
    CommandChannel channel(link, stop);
    traceEvent(QStringLiteral("calibration command %1")
                   .arg(CommandChannel::codeText(GimbalProtocol::CmdCalibrateImu)));
    channel.send(GimbalProtocol::CmdCalibrateImu);
    channel.awaitAnswer(CalibrationReplyTimeoutMs);
    if (stop.isRaised())
        return Answer::Stopped;
    const bool up = linkUp();
    // One waiting byte of whatever value is an answer, and it is left unread here. A null link
    // also ends here, as silence.
    if (!up || !link || link->bytesAvailable() < 1) {
        qCDebug(linkLog) << "bytesAvailable() < 1";
        traceEvent(
            QStringLiteral("calibration: no answer within %1 ms").arg(CalibrationReplyTimeoutMs));
        return Answer::Silent;
    }
    traceEvent(QStringLiteral("calibration answered; progress run"));
    return Answer::Answered;
}

ImuCalibration::Run ImuCalibration::progressRun(int ms)
{
    qCDebug(linkLog).nospace() << "setTest " << QThread::currentThreadId();
    // Each percent goes out before its pause, so 100 is not yet the end: a stop or a lost link in
    // the last pause still ends the run without completion. With ms = 20 the run takes about 2 s.
    for (int value = 1; value <= ProgressSteps; ++value) {
        emit progressChanged(value);
        // A stopped run ends without its result: the calibration did not finish.
        if (!stop.pause(ms))
            return Run::Stopped;
        // Nor did it on a gimbal that has gone away meanwhile.
        if (link && !link->checkDevice()) {
            qCDebug(linkLog) << "link lost during the calibration";
            traceEvent(QStringLiteral("calibration: link lost during the progress run"));
            return Run::LinkLost;
        }
    }
    qCDebug(linkLog) << "set ";
    traceEvent(QStringLiteral("calibration completed"));
    return Run::Completed;
}
