#pragma once

#include "cli/GimbalRecord.h"
#include "link/GimbalSession.h"
#include "port/PortList.h"

#include <QObject>
#include <functional>
#include <memory>

class TraceSink;

// One gimbal of a run on several: a GimbalSession (an upgrade reads the
// identity before and after it) whose result becomes a record of the report
// and a sentence for the operator. Nothing one job does reaches another.
class GimbalJob : public QObject
{
    Q_OBJECT
public:
    using Task = GimbalSession::Command;
    using Phase = GimbalSession::Phase;

    // package is the file an upgrade writes; record carries what every
    // record of the run shares (package, its hash, the tool's version).
    GimbalJob(const PortEntry &port, Task task, const QString &package, const GimbalRecord &record,
              QObject *parent = nullptr);
    ~GimbalJob() override;

    // What an upgrade must end with (before start()): the firmware the
    // gimbal must report after it (empty: none), whether one that already
    // runs it is left alone, and whether one that runs a newer one is
    // upgraded all the same.
    void setExpectation(const QString &firmware, bool skipCurrent, bool allowDowngrade);
    // Asked once the identity is read, before anything else is sent: true
    // when this gimbal needs nothing more in this run (a station that has
    // already upgraded it). The job then ends as a repeat, without a record.
    void setKnownCheck(std::function<bool(const GimbalRecord &)> check)
    {
        known = std::move(check);
    }
    // Traces this gimbal's link (before start()).
    void setTrace(std::shared_ptr<TraceSink> sink);
    void start();
    // Ends what runs at once (an upgrade unwinds and removes its images);
    // the job still finishes, as stopped unless its upgrade had completed.
    // cause says who stopped it ("stopped by Ctrl+C"), for the record.
    void stop(const QString &cause = QStringLiteral("stopped"));

    Task kind() const { return session.request().command; }
    Phase phase() const { return session.phase(); }
    bool isDone() const { return session.isDone(); }
    int axis() const { return session.axis(); }       // -1 before the first
    int percent() const { return session.percent(); } // 0..100
    const GimbalRecord &record() const { return rec; }
    // The gimbal had already been dealt with in this run (setKnownCheck()).
    bool isRepeat() const { return decision == Decision::Repeat; }
    // The job's result is a problem of this computer (the port would not
    // open, no folder for the images) rather than of the gimbal.
    bool localProblem() const { return local; }
    // The result as a sentence for the operator; empty when ok.
    QString message() const { return sentence; }

signals:
    // The identity before is in and the upgrade is to go: emitted at once,
    // before any byte of it is sent; a stop() from a slot connected directly
    // keeps it back.
    void upgradeAdmitted();
    // The phase, axis or percent changed.
    void changed();
    void finished();

private:
    // What the identity before says of the command, once it is in.
    enum class Decision { Go, Repeat, Skip, Downgrade, Incomparable };
    bool admit();
    bool decide();
    void takeIdentity();
    void onFinished();
    // The verdict on the identity after a completed upgrade, with --expect-firmware.
    void verify();

    GimbalSession session;
    GimbalRecord rec;
    std::shared_ptr<TraceSink> trace;
    bool local = false;
    QString sentence;
    QString stopCause = QStringLiteral("stopped");
    bool skipCurrent = false;
    bool allowDowngrade = false;
    std::function<bool(const GimbalRecord &)> known;
    Decision decision = Decision::Go;
};
