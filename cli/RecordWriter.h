#pragma once

#include "cli/GimbalRecord.h"
#include "cli/UpgradeReport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes the records of a run to its report on a thread of its own, in the
// order they were handed over, so that neither a wait for the lock nor a slow
// disk holds up the gimbals or their display. A lock held by another program
// delays records, it never drops them: they wait. When the run ends, close()
// gives what still waits a last chance and writes whatever could not go into
// the report to FILE.pending-PID beside it.
class RecordWriter : public QObject
{
    Q_OBJECT
public:
    // How long one attempt at the lock lasts before the thread looks again
    // whether it is told to give up.
    static constexpr int LockSliceMs = 200;

    // report must have been opened.
    explicit RecordWriter(const UpgradeReport &report, QObject *parent = nullptr);
    ~RecordWriter() override;

    // Queues a record; it counts as written once drained() or written() says so.
    void submit(const GimbalRecord &record);
    // Records handed over and not yet written.
    int waiting() const;

    struct Closing
    {
        int unwritten = 0;      // records that did not go into the report
        QString pendingPath;    // where they went instead; empty when none
        QStringList messages;   // sentences for the operator
        QList<QByteArray> lost; // records no file took, as JSON lines
    };
    // Stops the thread at once (a record being written is finished first)
    // and puts what did not go into the report beside it.
    Closing close();

signals:
    // On this object's thread: a record went into the report, synced.
    void written(const QString &recordId);
    // Nothing waits any more.
    void drained();
    // Another program holds the lock; sent once, when records begin to wait.
    void lockHeld(const QString &lockPath);
    // A record could not be written; it is kept for the pending file.
    void failed(const QString &sentence);

private:
    void run();
    void post(const std::function<void()> &call);

    UpgradeReport report;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<GimbalRecord> queue;
    QList<GimbalRecord> refused;
    bool quitting = false;
    std::thread thread;
};
