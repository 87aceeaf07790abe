#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private temporary folder (base/PREFIXxxxxxx) that says, by a lock file
// inside it, that a running process uses it. A process that is killed
// cannot remove its folder; the next run of the tool finds the lock's owner
// gone and removes it (removeLeftovers()).
class HeldFolder
{
public:
    // Folders an upgrade cuts its images into, and the copy of a package
    // that several gimbals are written from.
    static const QString UpgradePrefix;
    static const QString PackagePrefix;
    // A folder without a lock this old or older is a leftover too: younger,
    // its maker may not have locked it yet.
    static constexpr int UnheldAgeMs = 60000;

    HeldFolder(const QString &base, const QString &prefix);
    // Lets the lock go and removes the folder with everything in it.
    ~HeldFolder();

    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    bool isValid() const { return valid; }
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    QString errorString() const { return problem; }

    // Removes the folders in base whose names begin with one of prefixes and
    // that no running process holds; returns their paths.
    static QStringList removeLeftovers(const QString &base, const QStringList &prefixes);

private:
    static QString lockPathIn(const QString &folder);

    QTemporaryDir dir;
    QLockFile lock;
    bool valid = false;
    QString problem;
};
