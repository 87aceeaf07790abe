#pragma once

#include <QByteArray>
#include <QString>

// Signs a package as `minisign -S` does (prehashed: the Ed25519 signature
// of its BLAKE2b-512 hash, then the global signature over that signature
// and the trusted comment), with a secret key in minisign's format that has
// no password (`minisign -G -W`). libsodium does the arithmetic.
class PackageSigner
{
public:
    ~PackageSigner();

    // Reads the secret key file; false with why set when it cannot be used
    // (unreadable, not a minisign secret key, encrypted, damaged).
    bool loadSecretKey(const QString &path, QString *why);

    // The text of the signature file for message.
    QByteArray sign(const QByteArray &message, const QByteArray &trustedComment) const;

private:
    QByteArray keyId;     // 8 bytes
    QByteArray secretKey; // 64 bytes, wiped on destruction
};
