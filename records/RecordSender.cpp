/*
 * Moves records from add() through a queue in memory into the outbox on disk, and from there to a
 * server, with two threads at work. appendIncoming() drains the queue into the outbox, while run()
 * rereads the outbox on each pass and hands the first entry not in settled to sendOne(). The mutex
 * guards the queue, the counts and the finishing state, and wake signals changes to them; settled
 * has no lock because only the sender's thread touches it. finish() starts the clock both threads
 * measure against, and run() joins the appending thread before it writes leftovers aside.
 */
#include "records/RecordSender.h"

#include "records/DiskSync.h"
#include "records/PostTransport.h"
#include "records/PostUrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <chrono>
#include <thread>

RecordSender::RecordSender(const QString &outboxPath, const QByteArray &token,
                           const QString &overrideUrl, QObject *parent, int lastLockWaitMs)
    : QThread(parent), outbox(outboxPath), token(token), overrideUrl(overrideUrl),
      lastLockWaitMs(lastLockWaitMs)
{
}

RecordSender::~RecordSender()
{
    // A QThread must not be destroyed while it runs. The bound of 0 lets no further request start,
    // yet wait() can still last while the appending thread tries for the outbox's lock.
    if (isRunning()) {
        finish(0);
        wait();
    }
}

bool RecordSender::setCaFile(const QString &path, QString *why)
{
    // Read here once, so that a bad file is refused before anything runs;
    // the sender's thread reads it again into its own transport.
    PostTransport check;
    if (!check.addCaFile(path, why))
        return false;
    // run() reads this without the mutex, so it has to be set before the thread starts.
    caFile = path;
    return true;
}

void RecordSender::add(const OutboxEntry &entry)
{
    std::unique_lock<std::mutex> locker(mutex);
    incoming << entry;
    // Counted at once, before the record reaches the disk; refreshWaiting() later recomputes the
    // figure from the outbox and the queue.
    ++current.waiting;
    wake.notify_all();
}

void RecordSender::finish(int withinMs)
{
    std::unique_lock<std::mutex> locker(mutex);
    // The bound is measured from the first call. After finish(60000), a finish(0) made 5000 ms
    // later gives qMin(60000, 5000 + 0) = 5000, so the deadline is reached at once; a later,
    // longer bound changes nothing.
    if (!finishing) {
        finishing = true;
        sinceFinish.start();
        finishWithinMs = qMax(0, withinMs);
    } else {
        // A second, shorter bound (a stop meanwhile) holds.
        finishWithinMs = qMin(finishWithinMs, int(sinceFinish.elapsed()) + qMax(0, withinMs));
    }
    wake.notify_all();
}

RecordSender::Counts RecordSender::counts() const
{
    std::unique_lock<std::mutex> locker(mutex);
    return current;
}

// Outlasts pastDeadline() on purpose: after finish(5000) with a lastLockWaitMs of 30000, sending
// stops at 5 s, but file work may go on waiting until 30 s.
bool RecordSender::keepWaiting() const
{
    std::unique_lock<std::mutex> locker(mutex);
    return !finishing || sinceFinish.elapsed() < qMax(finishWithinMs, lastLockWaitMs);
}

bool RecordSender::pastDeadline() const
{
    std::unique_lock<std::mutex> locker(mutex);
    return finishing && sinceFinish.elapsed() >= finishWithinMs;
}

int RecordSender::untilDeadline() const
{
    std::unique_lock<std::mutex> locker(mutex);
    if (!finishing)
        return RequestTimeoutMs;
    return int(qMax<qint64>(0, finishWithinMs - sinceFinish.elapsed()));
}

// The head of the queue is copied and stays there until its append succeeds, so a failure loses
// nothing and keeps the order. The append runs without the mutex, so add() is not held up by the
// disk.
void RecordSender::appendIncoming()
{
    forever
    {
        OutboxEntry entry;
        {
            std::unique_lock<std::mutex> locker(mutex);
            while (incoming.isEmpty() && !sendingEnded)
                wake.wait(locker);
            if (incoming.isEmpty())
                return;
            entry = incoming.first();
        }
        QString why;
        const bool appended = outbox.append(
            entry, [this] { return keepWaiting(); }, &why);
        std::unique_lock<std::mutex> locker(mutex);
        // The sender may send it now, or hear that it could not go in.
        wake.notify_all();
        if (appended) {
            // Still the entry just appended: add() only puts records at the end, and no other code
            // takes them off.
            incoming.removeFirst();
            ++appendedCount;
            continue;
        }
        current.fileProblem = why;
        // Past the last wait for the lock, or a file that failed once the
        // sending is over: what is left goes to a file of its own.
        if (sendingEnded ||
            (finishing && sinceFinish.elapsed() >= qMax(finishWithinMs, lastLockWaitMs)))
            return;
        // A file that failed (a full disk) is tried again a moment later.
        wake.wait_for(locker, std::chrono::milliseconds(Outbox::LockStepMs));
    }
}

void RecordSender::refreshWaiting(const QList<OutboxEntry> &entries)
{
    int inOutbox = 0;
    // Settled entries still in the file are finished with and don't count as waiting: three
    // entries with one settled give 2.
    for (const OutboxEntry &entry : entries)
        inOutbox += !settled.contains(entry.id);
    {
        std::unique_lock<std::mutex> locker(mutex);
        current.waiting = inOutbox + incoming.size();
    }
    emit countsChanged();
}

// The time left is worked out again after each wake-up, so add() doesn't cut the pause short but
// finish() can: 10 s into a 60 s pause, finish(2000) leaves qMin(50000, 2000) = 2 s.
void RecordSender::pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_lock<std::mutex> locker(mutex);
    forever
    {
        qint64 left = ms - clock.elapsed();
        if (finishing)
            left = qMin<qint64>(left, finishWithinMs - sinceFinish.elapsed());
        if (left <= 0)
            return;
        wake.wait_for(locker, std::chrono::milliseconds(left));
    }
}

void RecordSender::sendOne(const OutboxEntry &entry, PostTransport &transport, int *retryMs)
{
    QString why;
    const QUrl url = PostUrl::parse(overrideUrl.isEmpty() ? entry.url : overrideUrl, &why);
    const auto keep = [this] { return keepWaiting(); };
    if (url.isEmpty()) {
        // An outbox edited by hand: the record can go nowhere, and is kept aside.
        if (outbox.reject(entry, 0, why.toUtf8(), keep, &why)) {
            std::unique_lock<std::mutex> locker(mutex);
            ++current.rejected;
        } else {
            settled.insert(entry.id);
        }
        return;
    }
    // The key is the entry's id, so each new try of a record carries the same one, even when an
    // earlier answer was lost.
    PostTransport::Headers headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Idempotency-Key"), entry.id.toUtf8()}};
    if (!token.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token});
    // Near the end of the run a request gets only the time that remains. At zero the entry stays
    // in the outbox, and run() stops on its next pass.
    const int timeout = qMin(RequestTimeoutMs, untilDeadline());
    if (timeout <= 0)
        return;
    const PostAnswer answer =
        transport.post(url, entry.record, headers, timeout, [this] { return !pastDeadline(); });

    switch (answer.verdict()) {
    case PostAnswer::Verdict::Delivered: {
        // Marked before the removal is tried, and unmarked only once the entry is out of the file,
        // so a failed removal can't lead to a second delivery.
        settled.insert(entry.id);
        const bool removed = outbox.remove(entry.id, keep, &why);
        if (removed)
            settled.remove(entry.id);
        std::unique_lock<std::mutex> locker(mutex);
        ++current.delivered;
        current.tokenRefused = false;
        current.lastProblem.clear();
        if (!removed)
            current.fileProblem = why;
        *retryMs = FirstRetryMs;
        return;
    }
    case PostAnswer::Verdict::Rejected: {
        const bool moved = outbox.reject(entry, answer.status, answer.body, keep, &why);
        // Still in the outbox, so it must be skipped from now on or it would be posted again.
        if (!moved)
            settled.insert(entry.id);
        std::unique_lock<std::mutex> locker(mutex);
        ++current.rejected;
        if (!moved)
            current.fileProblem = why;
        *retryMs = FirstRetryMs;
        return;
    }
    case PostAnswer::Verdict::Refused: {
        std::unique_lock<std::mutex> locker(mutex);
        current.tokenRefused = true;
        current.lastProblem =
            QStringLiteral("the server refused the token (it answered %1)").arg(answer.status);
        break;
    }
    case PostAnswer::Verdict::TryAgain: {
        std::unique_lock<std::mutex> locker(mutex);
        current.lastProblem = answer.describe();
        break;
    }
    }
    emit countsChanged();
    // Reached only after Refused or TryAgain, with the mutex already released, as pause() takes it
    // itself. The pauses run 1, 2, 4, 8, 16, 32 and then 60 s, until a delivery or rejection
    // resets them.
    pause(*retryMs);
    *retryMs = qMin(*retryMs * 2, LastRetryMs);
}

void RecordSender::writePending(const QList<OutboxEntry> &entries)
{
    const QString path =
        outbox.path() + QStringLiteral(".pending-%1").arg(QCoreApplication::applicationPid());
    QByteArray bytes;
    for (const OutboxEntry &entry : entries)
        bytes += entry.line();
    QFile out(path);
    const bool existed = out.exists();
    // Appending keeps what an earlier sender of the same process wrote under this name.
    const bool ok = out.open(QIODevice::WriteOnly | QIODevice::Append) &&
                    out.write(bytes) == bytes.size() && DiskSync::file(out);
    // A newly created file also needs its folder entry synced.
    if (ok && !existed)
        DiskSync::folderOf(path);
    std::unique_lock<std::mutex> locker(mutex);
    current.pendingFile = QDir::toNativeSeparators(path);
    if (!ok)
        current.fileProblem = QStringLiteral("Cannot write the records that wait to %1: %2.")
                                  .arg(current.pendingFile, out.errorString());
}

void RecordSender::run()
{
    std::thread appender([this] { appendIncoming(); });
    // Made here rather than in the constructor, because a transport belongs to the one thread that
    // uses it.
    PostTransport transport;
    QString why;
    if (!caFile.isEmpty())
        transport.addCaFile(caFile, &why);
    int retryMs = FirstRetryMs;
    forever
    {
        for (const QString &id : QSet<QString>(settled)) {
            // Walks a copy, since a success changes settled. The callback declines to wait; what
            // fails is tried again on the next pass.
            if (outbox.remove(
                    id, [] { return false; }, &why))
                settled.remove(id);
        }
        // Counted before the outbox is read: an entry appended after it
        // changes the count, so that the wait below cannot miss it.
        quint64 appendedBefore = 0;
        {
            std::unique_lock<std::mutex> locker(mutex);
            appendedBefore = appendedCount;
        }
        const QList<OutboxEntry> entries = outbox.entries();
        refreshWaiting(entries);
        if (pastDeadline())
            break;
        OutboxEntry next;
        bool found = false;
        for (const OutboxEntry &entry : entries) {
            if (!settled.contains(entry.id)) {
                next = entry;
                found = true;
                break;
            }
        }
        if (!found) {
            std::unique_lock<std::mutex> locker(mutex);
            if (finishing && incoming.isEmpty())
                break;
            // Until add(), finish() or the appending thread says more (it
            // may have appended since the outbox was read).
            if (appendedCount == appendedBefore)
                wake.wait(locker);
            continue;
        }
        sendOne(next, transport, &retryMs);
    }
    {
        // Without this the appending thread would sleep on an empty queue and join() would never
        // return.
        std::unique_lock<std::mutex> locker(mutex);
        sendingEnded = true;
        wake.notify_all();
    }
    appender.join();
    // What the outbox could not take (a lock held past the last wait) is
    // kept beside it, never dropped.
    QList<OutboxEntry> left;
    {
        std::unique_lock<std::mutex> locker(mutex);
        left = incoming;
    }
    if (!left.isEmpty())
        writePending(left);
    // The queue isn't emptied after writePending(), so records put aside still count as waiting.
    refreshWaiting(outbox.entries());
}
