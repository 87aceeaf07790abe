#pragma once

#include <QByteArray>
#include <QString>

// A minisign public key, as `minisign -G` writes it: a line "untrusted
// comment: ..." and a line of base64 holding the algorithm "Ed", the 8-byte
// key id and the 32-byte Ed25519 public key.
class MinisignKey
{
public:
    static constexpr int IdBytes = 8;
    static constexpr int PublicKeyBytes = 32;
    // A key file is two short lines; anything larger is not one.
    static constexpr qint64 MaxFileBytes = 4096;

    // The key in a key file's text; false with why set when it holds none.
    bool parse(const QByteArray &text, QString *why);
    // The same for a file, which must be a regular file.
    bool load(const QString &path, QString *why);

    bool isValid() const { return !publicKeyBytes.isEmpty(); }
    // The 8 bytes as they stand in keys and signatures.
    QByteArray id() const { return idBytes; }
    // As minisign writes it, in key files and its messages: up to 16
    // upper-case hexadecimal digits, leading zeros left out.
    QString idText() const { return idText(idBytes); }
    static QString idText(const QByteArray &id);
    QByteArray publicKey() const { return publicKeyBytes; }
    // Where the key came from, for messages: its file, or "built in".
    QString origin;

private:
    QByteArray idBytes;
    QByteArray publicKeyBytes;
};
