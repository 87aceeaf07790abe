/*
 * Keeps the computer awake for one job at a time by two independent means: the calls in a
 * PowerCalls table and, where built in, a logind inhibitor. hold() marks the job as held before
 * trying either, so isHeld() tells that a hold was asked for, not that the system granted it. What
 * was granted is remembered in executionState, shutdownReason and inhibitor, and release() undoes
 * just that.
 */
#include "desktop/KeepAwake.h"

#include "desktop/DesktopLog.h"
#include "desktop/PowerCalls.h"
#include "port/TraceSink.h"

#ifdef VANTREL_HAVE_LOGIND
#include "desktop/LogindInhibitor.h"
#endif

#include <QDebug>
#include <string>

namespace {

// Shared by all KeepAwake objects. The table itself is not copied, so it must outlive every use
// made of it here.
const PowerCalls *replacedCalls = nullptr;

const PowerCalls *powerCalls()
{
    return replacedCalls ? replacedCalls : PowerCalls::system();
}

} // namespace

#ifndef VANTREL_HAVE_LOGIND
// Where logind is not built in, nothing is ever taken from it.
class LogindInhibitor
{
};
#endif

// Constructor and destructor are defined here because the unique_ptr member needs LogindInhibitor
// as a complete type.
KeepAwake::KeepAwake() = default;

KeepAwake::~KeepAwake()
{
    release();
}

void KeepAwake::setPowerCalls(const PowerCalls *calls)
{
    replacedCalls = calls;
}

QString KeepAwake::reasonText(Job job, bool chinese)
{
    if (job == Job::Upgrade)
        return chinese ? QStringLiteral("固件升级中")
                       : QStringLiteral("Firmware upgrade in progress");
    return chinese ? QStringLiteral("IMU校准中") : QStringLiteral("IMU calibration in progress");
}

void KeepAwake::note(const QString &words)
{
    qCDebug(desktopLog).noquote() << words;
    if (trace)
        trace->event(words);
}

void KeepAwake::hold(Job job, const QString &reason)
{
    // A repeated hold for the same job changes nothing, not even the reason shown.
    if (held && heldJob == job)
        return;
    // Drops the other job's hold first, so that an upgrade's shut-down reason does not stay on
    // during a calibration.
    release();
    held = true;
    heldJob = job;

    if (const PowerCalls *calls = powerCalls()) {
        const std::uint32_t flags = PowerCalls::Continuous | PowerCalls::SystemRequired;
        executionState = calls->setThreadExecutionState(flags) != 0;
        note(executionState ? QStringLiteral("keep awake: execution state continuous, system "
                                             "required")
                            : QStringLiteral("keep awake: the execution state was not set"));
        // Only a flash is worth holding a shut-down back for.
        if (job == Job::Upgrade && window != 0) {
            // Named so that the buffer behind c_str() lives through the call.
            const std::wstring text = reason.toStdWString();
            shutdownReason =
                calls->shutdownBlockReasonCreate(reinterpret_cast<void *>(window), text.c_str());
            note(shutdownReason ? QStringLiteral("keep awake: shut-down reason \"%1\"").arg(reason)
                                : QStringLiteral("keep awake: the shut-down reason was not set"));
        }
    }

#ifdef VANTREL_HAVE_LOGIND
    inhibitor.reset(new LogindInhibitor);
    QString why;
    if (inhibitor->take(QString::fromLatin1(Who), reason, &why)) {
        note(QStringLiteral("keep awake: logind inhibitor %1 (%2), \"%3\"")
                 .arg(QLatin1String(LogindInhibitor::What), QLatin1String(LogindInhibitor::Mode),
                      reason));
    } else {
        // Without this, release() would take the failed attempt for a held inhibitor and note its
        // release.
        inhibitor.reset();
        note(QStringLiteral("keep awake: going on without a logind inhibitor: ") + why);
    }
#else
    Q_UNUSED(reason)
#endif
}

void KeepAwake::release()
{
    if (!held)
        return;
    held = false;
    // Read before the reset, for the note at the end.
    const bool hadInhibitor = inhibitor != nullptr;
    inhibitor.reset();
    if (const PowerCalls *calls = powerCalls()) {
        if (shutdownReason)
            calls->shutdownBlockReasonDestroy(reinterpret_cast<void *>(window));
        // Continuous without SystemRequired ends the earlier request and lets the system's idle
        // timer count again.
        if (executionState)
            calls->setThreadExecutionState(PowerCalls::Continuous);
    }
    if (hadInhibitor || executionState || shutdownReason)
        note(QStringLiteral("keep awake: released"));
    executionState = false;
    shutdownReason = false;
}
