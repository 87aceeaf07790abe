/*
 * Gathers the keys a signature may be by and the rule on whether one is needed. standard() starts
 * from the built-in key, goes through the configuration folders and ends with the caller's files;
 * key files pass through addFile(), which turns a failure into a warning and carries on. The
 * requirement is only ever switched on here, so no folder can undo what another folder or the
 * caller asked for.
 */
#include "upgrade/TrustedKeys.h"

#include "VantrelReleaseKey.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

const QString TrustedKeys::FolderName = QStringLiteral("Vantrel_Tool");
const QString TrustedKeys::KeysFolder = QStringLiteral("trusted-keys");
const QString TrustedKeys::RequireMarker = QStringLiteral("require-signature");

QStringList TrustedKeys::configFolders()
{
    QStringList folders;
    for (const QString &base :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QString folder = QDir(base).filePath(FolderName);
        // Listed once, so that a folder's keys are not added, or warned about, twice.
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

MinisignKey TrustedKeys::builtIn()
{
    MinisignKey key;
    QString why;
    // The build checks the file it embeds, so this cannot fail.
    key.parse(QByteArray(VantrelReleaseKey), &why);
    key.origin = QStringLiteral("built in");
    return key;
}

TrustedKeys TrustedKeys::standard(const QStringList &files, bool required)
{
    TrustedKeys keys;
    keys.required = required;
    keys.add(builtIn());
    for (const QString &folder : configFolders()) {
        const QDir dir(folder);
        // Anything of that name counts: a station is never unlocked by a
        // marker that is a folder or cannot be read.
        const QFileInfo marker(dir.filePath(RequireMarker));
        // exists() follows links and is false for a dangling one, hence the second test.
        if (marker.exists() || marker.isSymLink())
            keys.requireSignature();
        const QDir keyDir(dir.filePath(KeysFolder));
        // QDir::System also lists links whose target is gone, so addFile() gets to see them. This
        // list hides the parameter of the same name inside the loop; the loop below uses the
        // parameter.
        const QStringList files =
            keyDir.entryList({QStringLiteral("*.pub")}, QDir::Files | QDir::System, QDir::Name);
        for (const QString &name : files)
            keys.addFile(keyDir.filePath(name));
    }
    for (const QString &file : files)
        keys.addFile(file);
    return keys;
}

bool TrustedKeys::addFile(const QString &path)
{
    MinisignKey key;
    QString why;
    if (!key.load(path, &why)) {
        problems << QStringLiteral("The trusted key %1 cannot be used (%2); it is ignored.")
                        .arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    add(key);
    return true;
}

void TrustedKeys::add(const MinisignKey &key)
{
    if (key.isValid())
        trusted << key;
}

QList<MinisignKey> TrustedKeys::withId(const QByteArray &id) const
{
    QList<MinisignKey> found;
    for (const MinisignKey &key : trusted) {
        if (key.id() == id)
            found << key;
    }
    return found;
}
