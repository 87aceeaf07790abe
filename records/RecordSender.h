#pragma once

#include "records/Outbox.h"
#include "records/OutboxEntry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QWaitCondition>

// Sends the outbox's records to their servers on a thread of its own: in
// order, one request at a time, each given RequestTimeoutMs, with a pause
// between two tries of the same record that starts at FirstRetryMs and
// doubles up to LastRetryMs. New records come in by add() from any thread
// and are appended to the outbox on a second thread of the sender's, so that
// no lock is ever waited for on the caller's and no record waits in memory
// for a request in flight; they go out behind the older ones.
//
// Each request carries Content-Type: application/json, Idempotency-Key: the
// record's key, and Authorization: Bearer TOKEN when a token is given. The
// token is used for that header only: it appears in no text this class
// makes.
class RecordSender : public QThread
{
    Q_OBJECT
public:
    // How long one request may take before it is given up and tried again.
    static constexpr int RequestTimeoutMs = 10000;
    // The first pause before a record is tried again, doubled each time...
    static constexpr int FirstRetryMs = 1000;
    // ... up to this.
    static constexpr int LastRetryMs = 60000;
    // How long new records may wait, once the run ends, for a lock another
    // program holds before they go to a file of their own.
    static constexpr int LastLockWaitMs = 30000;

    struct Counts
    {
        int delivered = 0;         // by this sender
        int waiting = 0;           // in the outbox or about to be
        int rejected = 0;          // by this sender
        bool tokenRefused = false; // the last 401 or 403 is not yet followed by a 2xx
        QString lastProblem;       // of the last try that failed; empty after a delivery
        QString pendingFile;       // where new records went that the outbox could not take
        QString fileProblem;       // the last sentence about the outbox's files
    };

    // overrideUrl, when not empty, is where every record goes instead of the
    // URL it was stored with. lastLockWaitMs bounds the wait for the outbox's
    // lock once the run ends (LastLockWaitMs unless a test needs it short).
    RecordSender(const QString &outboxPath, const QByteArray &token, const QString &overrideUrl,
                 QObject *parent = nullptr, int lastLockWaitMs = LastLockWaitMs);
    ~RecordSender() override;

    // A private CA (PEM) for HTTPS, before start(); false with a sentence.
    bool setCaFile(const QString &path, QString *why);

    // Queues a record for the outbox (any thread).
    void add(const OutboxEntry &entry);
    // Takes no more records; keeps sending until none waits or withinMs have
    // passed, then the thread ends. New records are still appended first.
    void finish(int withinMs);
    Counts counts() const;
    QString outboxPath() const { return outbox.path(); }
    QString rejectedPath() const { return outbox.rejectedPath(); }

signals:
    // The counts changed (emitted on the sender's thread).
    void countsChanged();

protected:
    void run() override;

private:
    // The appending thread: each record that add() took into the outbox, in
    // order, until none is left once the sending has ended.
    void appendIncoming();
    // Waits up to ms, or less when the run ends meanwhile.
    void pause(int ms);
    bool keepWaiting() const;
    bool pastDeadline() const;
    int untilDeadline() const;
    void sendOne(const OutboxEntry &entry, class PostTransport &transport, int *retryMs);
    // The count of what waits, from the outbox as just read and what add() holds.
    void refreshWaiting(const QList<OutboxEntry> &entries);
    void writePending(const QList<OutboxEntry> &entries);

    const Outbox outbox;
    const QByteArray token;
    const QString overrideUrl;
    const int lastLockWaitMs;
    QString caFile;

    mutable QMutex mutex;
    QWaitCondition wake;
    QList<OutboxEntry> incoming;
    bool finishing = false;
    bool sendingEnded = false; // the appending thread ends once incoming is empty
    quint64 appendedCount = 0; // entries the appending thread has put into the outbox
    QElapsedTimer sinceFinish;
    int finishWithinMs = 0;
    Counts current;
    // Delivered or rejected here but not yet out of the outbox (a lock or
    // a file failed): never sent again by this sender.
    QSet<QString> settled;
};
