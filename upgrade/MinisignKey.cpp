/*
 * Reads a minisign public key from text or from a small regular file and splits its decoded line
 * into key id and key bytes. Loading ends in the same parser, and both clear the old key first, so
 * after any failure the object holds no valid key.
 */
#include "upgrade/MinisignKey.h"

#include "upgrade/FirmwarePackage.h"
#include "upgrade/MinisignText.h"

#include <QFile>
#include <algorithm>

namespace {

constexpr int AlgorithmBytes = 2;
// 2 + 8 + 32 = 42 bytes, the exact length the decoded line must have.
constexpr int KeyBytes = AlgorithmBytes + MinisignKey::IdBytes + MinisignKey::PublicKeyBytes;

} // namespace

bool MinisignKey::parse(const QByteArray &text, QString *why)
{
    idBytes.clear();
    publicKeyBytes.clear();
    const QList<QByteArray> lines = MinisignText::lines(text);
    if (lines.isEmpty()) {
        *why = QStringLiteral("it is empty");
        return false;
    }
    if (!lines.first().startsWith(MinisignText::UntrustedPrefix)) {
        *why = QStringLiteral("it does not begin with \"untrusted comment:\"");
        return false;
    }
    // Empty lines at the end are already dropped, so a final line break does not count as a third
    // line.
    if (lines.size() != 2) {
        *why = QStringLiteral("it is not two lines");
        return false;
    }
    const QByteArray key = MinisignText::decode(lines.at(1), KeyBytes);
    if (key.isEmpty()) {
        *why = QStringLiteral("its second line is not a public key in base64");
        return false;
    }
    if (!key.startsWith(MinisignText::KeyAlgorithm)) {
        *why = QStringLiteral("it is not an Ed25519 key");
        return false;
    }
    idBytes = key.mid(AlgorithmBytes, IdBytes);
    publicKeyBytes = key.mid(AlgorithmBytes + IdBytes);
    return true;
}

bool MinisignKey::load(const QString &path, QString *why)
{
    idBytes.clear();
    publicKeyBytes.clear();
    // Set before the file is opened, so a message about a failed load can name it.
    origin = path;
    QFile file(path);
    if (!FirmwarePackage::openRegularFile(file, why))
        return false;
    // One byte past the limit is enough to tell a file that is too large from one of exactly 4096
    // bytes.
    const QByteArray text = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    if (text.size() > MaxFileBytes) {
        *why = QStringLiteral("it is larger than %1 bytes").arg(MaxFileBytes);
        return false;
    }
    return parse(text, why);
}

QString MinisignKey::idText(const QByteArray &id)
{
    // minisign prints the id as a little-endian 64-bit number.
    QByteArray reversed = id;
    std::reverse(reversed.begin(), reversed.end());
    QByteArray hex = reversed.toHex().toUpper();
    // The last digit stays, so an id of zeros gives "0"; bytes 01 02 followed by six zeros give
    // "201".
    while (hex.size() > 1 && hex.startsWith('0'))
        hex.remove(0, 1);
    return QString::fromLatin1(hex);
}
