#pragma once

#include "records/OutboxEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// The records that wait for the server, one line each (OutboxEntry), in the
// order they came. An entry is appended whole and synced to the disk before
// it counts; it leaves only when the server took it (remove) or refused it
// for good (reject: moved, with the server's status and the start of its
// answer, to rejected.jsonl beside the outbox). Removal writes the rest to a
// new file that replaces the old in one rename, so a crash at any moment
// leaves the old or the new outbox, never half of one: at worst an entry the
// server took is sent again, which its key makes harmless. A file's new name
// (the outbox, its replacement, rejected.jsonl) is synced with its folder.
//
// Several runs share one outbox: every change happens under FILE.lock. The
// lock is waited for in steps as long as keepWaiting says so; callers wait
// off their main thread.
class Outbox
{
public:
    using KeepWaiting = std::function<bool()>;

    // How much of a refusing server's answer rejected.jsonl keeps.
    static constexpr int AnswerKeptBytes = 1024;
    // One step of a wait for the lock, between two looks at keepWaiting.
    static constexpr int LockStepMs = 200;

    explicit Outbox(const QString &path);

    QString path() const { return file; }
    QString rejectedPath() const;

    // Checks that the outbox can be appended to, creating it (and its
    // folder) when it does not exist; false with a sentence in *why.
    bool prepare(QString *why) const;
    // Appends one entry; false with a sentence in *why.
    bool append(const OutboxEntry &entry, const KeepWaiting &keepWaiting, QString *why) const;
    // The entries that wait, oldest first; a missing outbox holds none.
    QList<OutboxEntry> entries(QString *why = nullptr) const;
    // Takes the entry with this key out.
    bool remove(const QString &id, const KeepWaiting &keepWaiting, QString *why) const;
    // Moves the entry to rejected.jsonl with the server's status and answer.
    bool reject(const OutboxEntry &entry, int status, const QByteArray &answer,
                const KeepWaiting &keepWaiting, QString *why) const;

private:
    bool underLock(const KeepWaiting &keepWaiting, const std::function<bool()> &change,
                   QString *why) const;

    QString file;
};
