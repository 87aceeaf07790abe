#pragma once

#include <QByteArray>
#include <QString>

class MinisignKey;

// A detached minisign signature, as `minisign -S` writes it: "untrusted
// comment: ...", a line of base64 holding the algorithm, the signer's key id
// and the Ed25519 signature, "trusted comment: TEXT", and a line of base64
// holding the signature over the first signature followed by TEXT. The
// algorithm "ED" signs the BLAKE2b-512 hash of the file, the legacy "Ed"
// the file itself. Every check goes through libsodium.
class MinisignSignature
{
public:
    static constexpr int SignatureBytes = 64;
    // minisign keeps a trusted comment under 8 KiB; more is not a signature.
    static constexpr qint64 MaxFileBytes = 16 * 1024;

    // The signature in a signature file's text; false with why set when it
    // holds none (empty, cut short, not base64, an unknown algorithm).
    bool parse(const QByteArray &text, QString *why);

    bool isValid() const { return !signatureBytes.isEmpty(); }
    bool prehashed() const { return hashed; }
    QByteArray keyId() const { return keyIdBytes; }
    // The trusted comment's text, as signed.
    QByteArray trustedComment() const { return comment; }

    // The signature is key's over message.
    bool verifies(const QByteArray &message, const MinisignKey &key) const;
    // The global signature is key's over the signature and trusted comment.
    bool commentVerifies(const MinisignKey &key) const;

private:
    bool hashed = false;
    QByteArray keyIdBytes;
    QByteArray signatureBytes;
    QByteArray comment;
    QByteArray globalSignature;
};
