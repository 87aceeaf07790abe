/*
 * Hands records from the caller's thread to one worker thread and brings the results back as
 * queued signals. submit() adds to the back of a queue, run() writes the front record through
 * UpgradeReport::append(), and the mutex guards the queue, the refused records and the quitting
 * flag between them. A record met by a foreign lock stays at the front and is tried again; one
 * that fails otherwise moves to the refused list. close() joins the thread, then gathers both
 * lists and puts them into a pending file, or returns them as JSON lines if that fails too.
 */
#include "cli/RecordWriter.h"

#include <QCoreApplication>

RecordWriter::RecordWriter(const UpgradeReport &report, QObject *parent)
    : QObject(parent), report(report)
{
    // Started in the body, once every member exists: run() uses the mutex and the queue at once.
    thread = std::thread([this] { run(); });
}

RecordWriter::~RecordWriter()
{
    close();
}

void RecordWriter::post(const std::function<void()> &call)
{
    // Events still queued when this object goes are dropped with it; the
    // thread has ended by then.
    QMetaObject::invokeMethod(this, call, Qt::QueuedConnection);
}

void RecordWriter::submit(const GimbalRecord &record)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(record);
    }
    wake.notify_all();
}

int RecordWriter::waiting() const
{
    // run() removes a record only after its attempt, so the one being written still counts.
    std::lock_guard<std::mutex> lock(mutex);
    return int(queue.size());
}

void RecordWriter::run()
{
    bool lockNoted = false;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quitting || !queue.empty(); });
        if (quitting)
            return;
        const GimbalRecord record = queue.front();
        // Held during append(), the mutex would make submit() and waiting() sit out the lock wait
        // and the disk.
        lock.unlock();
        const UpgradeReport::Outcome outcome = report.append(record, LockSliceMs);
        lock.lock();
        if (outcome == UpgradeReport::Outcome::Locked) {
            if (!lockNoted) {
                lockNoted = true;
                const QString path = report.lockPath();
                post([this, path] { emit lockHeld(path); });
            }
            continue;
        }
        lockNoted = false;
        queue.pop_front();
        if (outcome == UpgradeReport::Outcome::Written) {
            const QString id = record.recordId;
            post([this, id] { emit written(id); });
        } else {
            refused.append(record);
            const QString sentence = report.error();
            post([this, sentence] { emit failed(sentence); });
        }
        if (queue.empty())
            post([this] { emit drained(); });
    }
}

RecordWriter::Closing RecordWriter::close()
{
    Closing closing;
    QList<GimbalRecord> left;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!thread.joinable())
            return closing;
        // Set under the mutex, or run() could miss it between testing its condition and going to
        // sleep.
        quitting = true;
    }
    wake.notify_all();
    // Joined with the mutex free, since run() takes it again after append() and would otherwise
    // never end.
    thread.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Refused records left the queue before those still in it, so this order is the order of
        // submission.
        left = refused;
        const int locked = int(queue.size());
        for (const GimbalRecord &record : queue)
            left.append(record);
        queue.clear();
        if (locked > 0)
            closing.messages << QStringLiteral("Another program still holds the lock %1.")
                                    .arg(report.lockPath());
    }
    if (left.isEmpty())
        return closing;
    closing.unwritten = left.size();
    closing.pendingPath = report.path() + QStringLiteral(".pending-") +
                          QString::number(QCoreApplication::applicationPid());
    QString why;
    if (UpgradeReport::writeAside(closing.pendingPath, report.format(), left, &why)) {
        closing.messages
            << QStringLiteral("%1 of this run could not go into the report %2; %3 "
                              "written to %4 instead: add %5 to the report once "
                              "it can be written.")
                   .arg(left.size() == 1 ? QStringLiteral("1 record")
                                         : QStringLiteral("%1 records").arg(left.size()),
                        report.path(),
                        left.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                        closing.pendingPath,
                        left.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        return closing;
    }
    // The last place left is the operator's terminal.
    closing.messages << QStringLiteral("Cannot write the records that did not go into the report "
                                       "%1 to %2 either: %3. They follow, one a line:")
                            .arg(report.path(), closing.pendingPath, why);
    closing.pendingPath.clear();
    for (const GimbalRecord &record : qAsConst(left))
        closing.lost << UpgradeReport::jsonLine(record).trimmed();
    return closing;
}
