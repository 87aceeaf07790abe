#pragma once

#include <QByteArray>
#include <QString>

class TrustedKeys;

// The minisign signature FILE.minisig beside a package, checked against the
// trusted keys. Whenever the file is there it must verify; a package
// without one passes unless a signature is required. A signature file that
// is there but empty, cut short or unreadable is never taken for none.
class PackageSignature
{
public:
    enum class Problem {
        None,
        Unsigned,            // no FILE.minisig, and a signature is required
        SignatureUnreadable, // FILE.minisig is there but cannot be read
        SignatureMalformed,  // FILE.minisig holds no minisign signature
        UnknownKey,          // it is by a key that is not trusted
        BadSignature,        // it does not verify over the package's bytes
        BadComment,          // its trusted comment is not the one signed
    };

    struct Verdict
    {
        Problem problem = Problem::None;
        bool signedPackage = false; // a signature verified
        QString file;               // the signature file looked at
        QString keyId;              // as minisign writes it, once the file is read
        QString comment;            // the trusted comment, when it verified
        QString detail;             // what is wrong with the file

        bool ok() const { return problem == Problem::None; }
    };

    // package + ".minisig".
    static QString signaturePath(const QString &package);

    // The signature beside package checked over bytes, the package as read.
    static Verdict verifyBytes(const QString &package, const QByteArray &bytes,
                               const TrustedKeys &keys);
    // The same for a signature file's text already read.
    static Verdict verifyText(const QByteArray &signature, const QByteArray &bytes,
                              const TrustedKeys &keys);

    // Who signed a package that passed, for traces: "signed by key KEYID:
    // COMMENT", or "unsigned".
    static QString signer(const Verdict &verdict);

    // A plain English phrase for a message about the package, e.g. "its
    // signature fw.bin.minisig is by key 0123456789ABCDEF, which is not
    // trusted"; empty for a pass.
    static QString describe(const Verdict &verdict);
};
