#include "records/Outbox.h"

#include "records/DiskSync.h"
#include "records/JsonText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace {

// Appends bytes whole and synced. A line cut short before (a power failure)
// is ended first, so that it cannot swallow this one.
bool appendSynced(const QString &path, QByteArray bytes, QString *why)
{
    QFile out(path);
    const bool existed = out.exists();
    if (!out.open(QIODevice::ReadWrite | QIODevice::Append)) {
        *why = out.errorString();
        return false;
    }
    const qint64 before = out.size();
    if (before > 0) {
        char last = 0;
        if (!out.seek(before - 1) || !out.getChar(&last)) {
            *why = out.errorString();
            return false;
        }
        if (last != '\n')
            bytes.prepend('\n');
    }
    if (out.write(bytes) != bytes.size() || !DiskSync::file(out)) {
        *why = out.errorString();
        // A part of a line (a full disk) would glue onto the next one.
        out.resize(before);
        return false;
    }
    // Until then a power cut could take the new file's name, and what it holds.
    if (!existed)
        DiskSync::folderOf(path);
    return true;
}

QList<QByteArray> readLines(const QString &path, bool *ok, QString *why)
{
    QList<QByteArray> lines;
    QFile in(path);
    *ok = true;
    if (!in.exists())
        return lines;
    if (!in.open(QIODevice::ReadOnly)) {
        *ok = false;
        if (why)
            *why = in.errorString();
        return lines;
    }
    for (const QByteArray &line : in.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

} // namespace

Outbox::Outbox(const QString &path) : file(path) {}

QString Outbox::rejectedPath() const
{
    return QFileInfo(file).absoluteDir().filePath(QStringLiteral("rejected.jsonl"));
}

bool Outbox::prepare(QString *why) const
{
    const QFileInfo info(file);
    // Opening a pipe or a device could block or write where no record belongs.
    if (info.exists() && !info.isFile()) {
        *why = QStringLiteral("Cannot keep records in the outbox %1: it is not a regular file.")
                   .arg(QDir::toNativeSeparators(file));
        return false;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        *why = QStringLiteral("Cannot keep records in the outbox %1: its folder cannot be made.")
                   .arg(QDir::toNativeSeparators(file));
        return false;
    }
    QFile out(file);
    const bool existed = out.exists();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *why = QStringLiteral("Cannot keep records in the outbox %1: %2.")
                   .arg(QDir::toNativeSeparators(file), out.errorString());
        return false;
    }
    // The records appended to it later are only as safe as its name.
    if (!existed)
        DiskSync::folderOf(file);
    return true;
}

bool Outbox::underLock(const KeepWaiting &keepWaiting, const std::function<bool()> &change,
                       QString *why) const
{
    QLockFile lock(file + QStringLiteral(".lock"));
    while (!lock.tryLock(LockStepMs)) {
        if (lock.error() != QLockFile::LockFailedError) {
            *why = QStringLiteral("the lock %1.lock cannot be made")
                       .arg(QDir::toNativeSeparators(file));
            return false;
        }
        if (!keepWaiting()) {
            *why = QStringLiteral("another program holds the lock %1.lock")
                       .arg(QDir::toNativeSeparators(file));
            return false;
        }
    }
    return change();
}

bool Outbox::append(const OutboxEntry &entry, const KeepWaiting &keepWaiting, QString *why) const
{
    QString problem;
    const bool ok = underLock(
        keepWaiting, [&] { return appendSynced(file, entry.line(), &problem); }, &problem);
    if (!ok)
        *why = QStringLiteral("Cannot add the record %1 to the outbox %2: %3.")
                   .arg(entry.id, QDir::toNativeSeparators(file), problem);
    return ok;
}

QList<OutboxEntry> Outbox::entries(QString *why) const
{
    bool ok = false;
    QList<OutboxEntry> out;
    for (const QByteArray &line : readLines(file, &ok, why)) {
        OutboxEntry entry;
        if (OutboxEntry::parse(line, &entry))
            out << entry;
    }
    return out;
}

bool Outbox::remove(const QString &id, const KeepWaiting &keepWaiting, QString *why) const
{
    QString problem;
    const bool ok = underLock(
        keepWaiting,
        [&] {
            bool read = false;
            const QList<QByteArray> lines = readLines(file, &read, &problem);
            if (!read)
                return false;
            QByteArray rest;
            bool found = false;
            for (const QByteArray &line : lines) {
                OutboxEntry entry;
                // A line that is no entry stays, for a person to look at.
                if (OutboxEntry::parse(line, &entry) && entry.id == id)
                    found = true;
                else
                    rest += line + '\n';
            }
            if (!found)
                return true; // another run sent it first
            // Synced, then renamed over the old one: all or nothing.
            QSaveFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(rest) != rest.size() ||
                !out.commit()) {
                problem = out.errorString();
                return false;
            }
            // The new outbox's name, which the records appended next go under.
            DiskSync::folderOf(file);
            return true;
        },
        &problem);
    if (!ok)
        *why = QStringLiteral("Cannot take the delivered record %1 out of the outbox %2: %3.")
                   .arg(id, QDir::toNativeSeparators(file), problem);
    return ok;
}

bool Outbox::reject(const OutboxEntry &entry, int status, const QByteArray &answer,
                    const KeepWaiting &keepWaiting, QString *why) const
{
    const QByteArray line =
        "{\"id\":" + JsonText::string(entry.id) + ",\"url\":" + JsonText::string(entry.url) +
        ",\"status\":" + QByteArray::number(status) +
        ",\"answer\":" + JsonText::string(QString::fromUtf8(answer.left(AnswerKeptBytes))) +
        ",\"record\":" + entry.record + "}\n";
    QString problem;
    // Kept among the refused before it leaves the outbox: a crash between
    // the two leaves it in both, never in neither.
    const bool kept = underLock(
        keepWaiting, [&] { return appendSynced(rejectedPath(), line, &problem); }, &problem);
    if (!kept) {
        *why = QStringLiteral("Cannot move the rejected record %1 to %2: %3.")
                   .arg(entry.id, QDir::toNativeSeparators(rejectedPath()), problem);
        return false;
    }
    return remove(entry.id, keepWaiting, why);
}
