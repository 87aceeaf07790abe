/*
 * Parses the four lines of a minisign signature and checks them against a public key through
 * libsodium. Parsing has to succeed first: until then both checks answer false. One check covers
 * the signed data, the other the trusted comment, and neither implies the other, so a caller
 * relying on the comment's text needs both.
 */
#include "upgrade/MinisignSignature.h"

#include "upgrade/MinisignKey.h"
#include "upgrade/MinisignText.h"

#include <sodium.h>

namespace {

constexpr int AlgorithmBytes = 2;
// 2 + 8 + 64 = 74 bytes once the base64 is decoded.
constexpr int SignatureLineBytes =
    AlgorithmBytes + MinisignKey::IdBytes + MinisignSignature::SignatureBytes;
constexpr int PrehashBytes = 64; // BLAKE2b-512, as minisign hashes

bool sodiumReady()
{
    // Safe to call from several threads; 1 means it had been done already.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool verifyDetached(const QByteArray &signature, const QByteArray &message, const QByteArray &key)
{
    // libsodium takes no lengths for signature and key and reads 64 and 32 bytes from the
    // pointers, so both sizes must be right beforehand.
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES ||
        key.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char *>(key.constData())) == 0;
}

} // namespace

bool MinisignSignature::parse(const QByteArray &text, QString *why)
{
    // isValid() looks at this field alone, so clearing it makes a failed parse invalid; the other
    // fields may still hold values from an earlier parse.
    signatureBytes.clear();
    const QList<QByteArray> lines = MinisignText::lines(text);
    if (lines.isEmpty()) {
        *why = QStringLiteral("it is empty");
        return false;
    }
    if (!lines.first().startsWith(MinisignText::UntrustedPrefix)) {
        *why = QStringLiteral("it does not begin with \"untrusted comment:\"");
        return false;
    }
    if (lines.size() < 4) {
        *why = QStringLiteral("it ends after %1 of its 4 lines").arg(lines.size());
        return false;
    }
    if (lines.size() > 4) {
        *why = QStringLiteral("it has more than 4 lines");
        return false;
    }
    const QByteArray signature = MinisignText::decode(lines.at(1), SignatureLineBytes);
    if (signature.isEmpty()) {
        *why = QStringLiteral("its second line is not a signature in base64");
        return false;
    }
    const QByteArray algorithm = signature.left(AlgorithmBytes);
    if (algorithm != MinisignText::PrehashedAlgorithm &&
        algorithm != MinisignText::LegacyAlgorithm) {
        *why = QStringLiteral("its signature is not Ed25519");
        return false;
    }
    if (!lines.at(2).startsWith(MinisignText::TrustedPrefix)) {
        *why = QStringLiteral("its third line is not a \"trusted comment:\"");
        return false;
    }
    const QByteArray global = MinisignText::decode(lines.at(3), SignatureBytes);
    if (global.isEmpty()) {
        *why = QStringLiteral("its fourth line is not a signature in base64");
        return false;
    }
    // Fields are filled only after every line has passed, so a valid object never mixes two
    // signatures.
    hashed = algorithm == MinisignText::PrehashedAlgorithm;
    keyIdBytes = signature.mid(AlgorithmBytes, MinisignKey::IdBytes);
    signatureBytes = signature.mid(AlgorithmBytes + MinisignKey::IdBytes);
    // The prefix is cut off because the global signature covers only the text after it.
    comment = lines.at(2).mid(MinisignText::TrustedPrefix.size());
    globalSignature = global;
    return true;
}

bool MinisignSignature::verifies(const QByteArray &message, const MinisignKey &key) const
{
    // The library must be ready here already, as the hash below runs before verifyDetached() makes
    // its own check. A different key id ends the check without any cryptography.
    if (!isValid() || !key.isValid() || key.id() != keyIdBytes || !sodiumReady())
        return false;
    if (!hashed)
        return verifyDetached(signatureBytes, message, key.publicKey());
    // For the prehashed form the signed message is this 64-byte digest, whatever the size of the
    // file.
    QByteArray digest(PrehashBytes, Qt::Uninitialized);
    if (crypto_generichash(reinterpret_cast<unsigned char *>(digest.data()), size_t(digest.size()),
                           reinterpret_cast<const unsigned char *>(message.constData()),
                           static_cast<unsigned long long>(message.size()), nullptr, 0) != 0)
        return false;
    return verifyDetached(signatureBytes, digest, key.publicKey());
}

bool MinisignSignature::commentVerifies(const MinisignKey &key) const
{
    if (!isValid() || !key.isValid() || key.id() != keyIdBytes)
        return false;
    // The signed bytes are the 64 of the first signature, without algorithm and key id, then the
    // comment: a 10-byte comment makes a 74-byte message. This ties the comment to that one
    // signature.
    return verifyDetached(globalSignature, signatureBytes + comment, key.publicKey());
}
