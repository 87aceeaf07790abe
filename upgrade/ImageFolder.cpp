/*
 * Picks an existing absolute folder for temporary files: the location Qt reports if it qualifies,
 * else the system's own. The reason for passing over the first place travels separately from the
 * result, so a message can accompany a usable path; only an empty result means that neither place
 * will do.
 */
#include "upgrade/ImageFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

namespace {

// Relative paths are refused because their meaning would change with the working directory.
bool isFolder(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isAbsolute() && info.isDir();
}

} // namespace

QString ImageFolder::base(QString *problem)
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    QString why;
    const QString chosen = choose(location, systemFolder(), &why);
#if defined(Q_OS_UNIX)
    // Qt reports a TMPDIR that names no folder as an empty location: name it.
    const QString tmpdir = qEnvironmentVariable("TMPDIR");
    if (location.isEmpty() && !tmpdir.isEmpty())
        why = QStringLiteral("TMPDIR (%1) names no folder").arg(tmpdir);
#endif
    if (problem)
        *problem = why;
    return chosen;
}

QString ImageFolder::choose(const QString &location, const QString &fallback, QString *problem)
{
    if (problem)
        problem->clear();
    if (isFolder(location))
        return QDir::cleanPath(location);
    // Set before the fallback is tried, so it is filled even when the fallback succeeds.
    if (problem) {
        *problem = location.isEmpty()
                       ? QStringLiteral("the temporary location is empty")
                       : QStringLiteral("the temporary location %1 is no folder").arg(location);
    }
    return isFolder(fallback) ? QDir::cleanPath(fallback) : QString();
}

QString ImageFolder::systemFolder()
{
#if defined(Q_OS_WIN)
    const QString windows = qEnvironmentVariable("SystemRoot");
    // With SystemRoot at C:\Windows this gives C:/Windows/Temp; unset, it gives an empty path,
    // which choose() rejects.
    return windows.isEmpty() ? QString()
                             : QDir::fromNativeSeparators(windows) + QStringLiteral("/Temp");
#else
    return QStringLiteral("/tmp");
#endif
}
