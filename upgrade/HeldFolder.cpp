/*
 * Makes a temporary folder, keeps a lock file inside it locked while the object lives, and removes
 * both at the end. Folders whose process died first are found later by name prefix, and that same
 * lock file tells whether a process still holds them. Holder and sweep take the lock's path from
 * one helper, so they test the same file.
 */
#include "upgrade/HeldFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

const QString LockName = QStringLiteral("in-use.lock");

} // namespace

const QString HeldFolder::UpgradePrefix = QStringLiteral("vantrel-upgrade-");
const QString HeldFolder::PackagePrefix = QStringLiteral("vantrel-package-");

QString HeldFolder::lockPathIn(const QString &folder)
{
    return QDir(folder).filePath(LockName);
}

// The lock's path comes from the folder already made, so dir must stay declared before lock.
HeldFolder::HeldFolder(const QString &base, const QString &prefix)
    : dir(QDir(base).filePath(prefix + QStringLiteral("XXXXXX"))), lock(lockPathIn(dir.path()))
{
    if (!dir.isValid()) {
        problem = dir.errorString();
        return;
    }
    // Held for as long as the folder is used, however long that is.
    lock.setStaleLockTime(0);
    valid = lock.tryLock(0);
    if (!valid)
        problem = QStringLiteral("its lock cannot be made");
}

HeldFolder::~HeldFolder()
{
    // A lock file still open could not be removed on Windows.
    lock.unlock();
    dir.remove();
}

QStringList HeldFolder::removeLeftovers(const QString &base, const QStringList &prefixes)
{
    QStringList removed;
    // QDir would take an empty path as the working directory and the sweep would run there.
    if (base.isEmpty())
        return removed;
    QStringList patterns;
    for (const QString &prefix : prefixes)
        patterns << prefix + QLatin1Char('*');
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QFileInfoList found =
        QDir(base).entryInfoList(patterns, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : found) {
        // Never through a link, and never another user's.
        if (folder.isSymLink())
            continue;
#if defined(Q_OS_UNIX)
        if (folder.ownerId() != ::getuid())
            continue;
#endif
        const QString lockPath = lockPathIn(folder.absoluteFilePath());
        if (QFileInfo::exists(lockPath)) {
            QLockFile owner(lockPath);
            // Zero turns off expiry by age, so a lock held for hours still protects its folder.
            owner.setStaleLockTime(0);
            // Taken only when its owner has ended.
            if (!owner.tryLock(0))
                continue;
            owner.unlock();
        } else if (folder.lastModified().toUTC().msecsTo(now) < UnheldAgeMs) {
            // Without a lock, a folder changed 59 s ago stays; from 60 s on it is removed.
            continue;
        }
        if (QDir(folder.absoluteFilePath()).removeRecursively())
            removed << folder.absoluteFilePath();
    }
    return removed;
}
