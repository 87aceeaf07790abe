#pragma once

#include "upgrade/MinisignKey.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The public keys a package's signature may be made with, and whether a
// signature is required: the tool's own release key (built in), every *.pub
// in a folder "trusted-keys" of the configuration folders the window and the
// CLI share (the user's, and the machine-wide ones a station's administrator
// controls), and the files a caller adds. A key file that cannot be used is
// named in a warning and left out.
class TrustedKeys
{
public:
    // The folder name under each configuration location, one for both programs.
    static const QString FolderName;    // "Vantrel_Tool"
    static const QString KeysFolder;    // "trusted-keys"
    static const QString RequireMarker; // "require-signature"

    // The configuration folders, the user's first: on Linux
    // ~/.config/Vantrel_Tool and /etc/xdg/Vantrel_Tool (XDG_CONFIG_HOME and
    // XDG_CONFIG_DIRS move them), on Windows %LOCALAPPDATA%\Vantrel_Tool and
    // %ProgramData%\Vantrel_Tool.
    static QStringList configFolders();

    // The built-in key, the keys and marker of configFolders(), then the key
    // files a caller names; with required, a signature is required anyway.
    static TrustedKeys standard(const QStringList &files = QStringList(), bool required = false);
    // The built-in key alone.
    static MinisignKey builtIn();

    // Adds the key in the file; false, with a warning, when it cannot be used.
    bool addFile(const QString &path);
    void add(const MinisignKey &key);
    void requireSignature() { required = true; }

    const QList<MinisignKey> &keys() const { return trusted; }
    // The trusted keys with this id (two files may claim one id).
    QList<MinisignKey> withId(const QByteArray &id) const;
    bool signatureRequired() const { return required; }
    // One sentence per key file left out, e.g. "The trusted key k.pub cannot
    // be used (it is empty); it is ignored."
    const QStringList &warnings() const { return problems; }

private:
    QList<MinisignKey> trusted;
    QStringList problems;
    bool required = false;
};
