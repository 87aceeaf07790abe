#pragma once

#include "cli/GimbalRecord.h"
#include "link/GimbalSession.h"
#include "port/PortList.h"

#include <QObject>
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

    // Traces this gimbal's link (before start()).
    void setTrace(std::shared_ptr<TraceSink> sink);
    void start();
    // Ends what runs at once (an upgrade unwinds and removes its images);
    // the job still finishes, as stopped unless its upgrade had completed.
    void stop();

    Task kind() const { return session.request().command; }
    Phase phase() const { return session.phase(); }
    bool isDone() const { return session.isDone(); }
    int axis() const { return session.axis(); }       // -1 before the first
    int percent() const { return session.percent(); } // 0..100
    const GimbalRecord &record() const { return rec; }
    // The job's result is a problem of this computer (the port would not
    // open, no folder for the images) rather than of the gimbal.
    bool localProblem() const { return local; }
    // The result as a sentence for the operator; empty when ok.
    QString message() const { return sentence; }

signals:
    // The phase, axis or percent changed.
    void changed();
    void finished();

private:
    void takeIdentity();
    void onFinished();

    GimbalSession session;
    GimbalRecord rec;
    std::shared_ptr<TraceSink> trace;
    bool local = false;
    QString sentence;
};
