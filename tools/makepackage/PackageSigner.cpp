/*
 * Loads an unencrypted minisign secret key and produces the text of a minisign signature file with
 * it. loadSecretKey() checks the key's layout, its two halves and its checksum before it fills
 * keyId and secretKey, the state sign() works from, so a load must succeed before anything is
 * signed. sign() hashes the message and makes two Ed25519 signatures through detached(). Buffers
 * that held the decoded key are overwritten with sodium_memzero() once they are no longer needed,
 * on the failing paths as well.
 */
#include "tools/makepackage/PackageSigner.h"

#include <QFile>
#include <sodium.h>

namespace {

// minisign's secret key, once base64 is undone: algorithm "Ed", key
// derivation ("\0\0" for none), checksum algorithm "B2", salt, two limits,
// then the key id, the secret key and a BLAKE2b-256 checksum of the
// algorithm, the id and the key.
constexpr int AlgorithmBytes = 2;
constexpr int SaltBytes = 32;
constexpr int LimitBytes = 8;
constexpr int IdBytes = 8;
constexpr int ChecksumBytes = 32;
// The id starts at 3 * 2 + 32 + 2 * 8 = 54, which makes the whole decoded key 54 + 8 + 64 + 32 =
// 158 bytes.
constexpr int KeyOffset = 3 * AlgorithmBytes + SaltBytes + 2 * LimitBytes;
constexpr int SecretFileBytes =
    KeyOffset + IdBytes + int(crypto_sign_SECRETKEYBYTES) + ChecksumBytes;
constexpr int PrehashBytes = 64;
constexpr qint64 MaxKeyFileBytes = 4096;

const QByteArray SignatureAlgorithm = QByteArrayLiteral("Ed");
// Differs from the key's "Ed" only in case: it marks a signature made over the hash instead of the
// message itself.
const QByteArray PrehashedAlgorithm = QByteArrayLiteral("ED");
const QByteArray NoKeyDerivation = QByteArray(2, '\0');
const QByteArray ChecksumAlgorithm = QByteArrayLiteral("B2");

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// secretKey must hold 64 bytes: libsodium is given no length for it and reads that many
// regardless.
QByteArray detached(const QByteArray &message, const QByteArray &secretKey)
{
    QByteArray signature(int(crypto_sign_BYTES), '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         bytes(message), static_cast<unsigned long long>(message.size()),
                         bytes(secretKey));
    return signature;
}

} // namespace

PackageSigner::~PackageSigner()
{
    if (!secretKey.isEmpty())
        sodium_memzero(secretKey.data(), size_t(secretKey.size()));
}

bool PackageSigner::loadSecretKey(const QString &path, QString *why)
{
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) {
        *why = QStringLiteral("libsodium cannot be used");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    const QList<QByteArray> lines = file.read(MaxKeyFileBytes).split('\n');
    if (lines.size() < 2 || !lines.at(0).startsWith("untrusted comment: ")) {
        *why = QStringLiteral("it is not a minisign secret key");
        return false;
    }
    // Trimming drops the carriage return of a CRLF file, which the strict decoding would reject.
    const auto decoded = QByteArray::fromBase64Encoding(lines.at(1).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    QByteArray key = decoded.decoded;
    // The size is compared first, so the fixed offsets used from here on lie inside the key.
    const bool shaped = decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok &&
                        key.size() == SecretFileBytes && key.startsWith(SignatureAlgorithm) &&
                        key.mid(2 * AlgorithmBytes, AlgorithmBytes) == ChecksumAlgorithm;
    if (!shaped) {
        sodium_memzero(key.data(), size_t(key.size()));
        *why = QStringLiteral("it is not a minisign secret key");
        return false;
    }
    if (key.mid(AlgorithmBytes, AlgorithmBytes) != NoKeyDerivation) {
        sodium_memzero(key.data(), size_t(key.size()));
        *why = QStringLiteral("it is protected by a password; remove it with minisign -C -W, or "
                              "sign with minisign -S");
        return false;
    }
    const QByteArray id = key.mid(KeyOffset, IdBytes);
    QByteArray secret = key.mid(KeyOffset + IdBytes, int(crypto_sign_SECRETKEYBYTES));
    const QByteArray checksum = key.right(ChecksumBytes);
    QByteArray computed(ChecksumBytes, '\0');
    QByteArray covered = SignatureAlgorithm + id + secret;
    crypto_generichash(reinterpret_cast<unsigned char *>(computed.data()), size_t(ChecksumBytes),
                       bytes(covered), static_cast<unsigned long long>(covered.size()), nullptr, 0);
    // id, secret and checksum are copies of their own, so they outlive this wipe.
    sodium_memzero(key.data(), size_t(key.size()));
    sodium_memzero(covered.data(), size_t(covered.size()));
    // Keys without a password may carry no checksum; the key's two halves
    // (the seed and the public key made from it) must agree all the same.
    const bool noChecksum = sodium_is_zero(bytes(checksum), size_t(ChecksumBytes)) == 1;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char remade[crypto_sign_SECRETKEYBYTES];
    // The first 32 bytes of secret are the seed. The pair made from it must equal all 64 bytes,
    // which exposes a damaged public half even without a checksum.
    crypto_sign_seed_keypair(publicKey, remade, bytes(secret));
    const bool whole = sodium_memcmp(remade, secret.constData(), sizeof remade) == 0;
    sodium_memzero(remade, sizeof remade);
    if (!whole || (!noChecksum && sodium_memcmp(computed.constData(), checksum.constData(),
                                                size_t(ChecksumBytes)) != 0)) {
        sodium_memzero(secret.data(), size_t(secret.size()));
        *why = QStringLiteral("it is damaged");
        return false;
    }
    // Set only after every check has passed, so a failed load leaves the members as they were.
    keyId = id;
    secretKey = secret;
    return true;
}

// trustedComment goes into the text unchanged and must be a single line, since the format is read
// line by line.
QByteArray PackageSigner::sign(const QByteArray &message, const QByteArray &trustedComment) const
{
    QByteArray digest(PrehashBytes, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(digest.data()), size_t(digest.size()),
                       bytes(message), static_cast<unsigned long long>(message.size()), nullptr, 0);
    const QByteArray signature = detached(digest, secretKey);
    // Binds the comment to this signature: changing either one invalidates the global signature.
    const QByteArray global = detached(signature + trustedComment, secretKey);
    // The second line encodes 2 + 8 + 64 = 74 bytes as 100 base64 characters.
    return "untrusted comment: signature from minisign secret key\n" +
           (PrehashedAlgorithm + keyId + signature).toBase64() +
           "\ntrusted comment: " + trustedComment + '\n' + global.toBase64() + '\n';
}
