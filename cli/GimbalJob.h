#pragma once

#include "cli/GimbalRecord.h"
#include "port/PortList.h"
#include "upgrade/UpgradeFailure.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>

class TraceSink;
class Worker;

// One gimbal of a run on several: its own Worker on its own thread, from the
// port's opening to the result. An upgrade reads the identity before it (a
// gimbal that does not answer is upgraded all the same) and again once the z
// axis has restarted, retrying while the gimbal starts its new firmware.
// Nothing one job does reaches another.
class GimbalJob : public QObject
{
    Q_OBJECT
public:
    enum class Task { Info, Calibrate, Upgrade };
    enum class Phase { Waiting, Identity, Calibrating, Upgrading, IdentityAfter, Done };

    // How long the identity is asked again after an upgrade while the
    // gimbal starts its new firmware.
    static constexpr int IdentityAfterMs = 10000;
    // Pause between two such attempts.
    static constexpr int IdentityRetryMs = 500;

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
    void setTrace(std::shared_ptr<TraceSink> sink) { trace = std::move(sink); }
    void start();
    // Ends what runs at once (an upgrade unwinds and removes its images);
    // the job still finishes, as stopped unless its upgrade had completed.
    // cause says who stopped it ("stopped by Ctrl+C"), for the record.
    void stop(const QString &cause = QStringLiteral("stopped"));

    Task kind() const { return task; }
    Phase phase() const { return current; }
    bool isDone() const { return current == Phase::Done; }
    int axis() const { return currentAxis; } // -1 before the first
    int percent() const { return progress; } // 0..100
    const GimbalRecord &record() const { return rec; }
    // The gimbal had already been dealt with in this run (setKnownCheck()).
    bool isRepeat() const { return repeat; }
    // The job's result is a problem of this computer (the port would not
    // open, no folder for the images) rather than of the gimbal.
    bool localProblem() const { return local; }
    // The result as a sentence for the operator; empty when ok.
    QString message() const { return sentence; }
    // Ends the job with a result known without the gimbal (a stop that came
    // too late to be honoured).
    void abandon(const QString &why);

signals:
    // The phase, axis or percent changed.
    void changed();
    void finished();

private:
    void afterWorkerQueue(const std::function<void()> &then);
    void onPortOpened(bool open);
    void onPortOpenFailed(const QString &reason);
    void onIdentity(char kind, const QString &text);
    void onIdentityDone();
    void beginUpgrade();
    void onUpgradeFailed(const UpgradeFailure &failure);
    void onUpgradeEnded(bool ok);
    void endFailedUpgrade();
    void askIdentityAgain();
    void onIdentityAgainDone();
    void onCalibrationResult(int code);
    void onNoAnswer();
    void setPhase(Phase phase);
    // Lets the Worker go: it ends what it does, and its thread ends with it.
    void release();
    void finish(GimbalRecord::Result result, const QString &failure = QString(),
                const QString &message = QString());
    // A stopped job's record: the cause, then where, as the terminal says it.
    void finishStopped(const QString &message);
    // The identity after a complete upgrade is in, or its window is over.
    void endVerified();

    Task task;
    QString package;
    GimbalRecord rec;
    QPointer<Worker> worker;
    std::shared_ptr<TraceSink> trace;
    Phase current = Phase::Waiting;
    int currentAxis = -1;
    int progress = 0;
    bool opened = false;
    bool linkLost = false;
    bool stopping = false;
    bool local = false;
    bool repeat = false;
    QString stopCause;
    bool skipCurrent = false;
    bool allowDowngrade = false;
    std::function<bool(const GimbalRecord &)> known;
    QSet<char> identities;
    UpgradeFailure upgradeFailure;
    QString sentence;
    QElapsedTimer clock;
    QElapsedTimer sinceUpgrade;
};
