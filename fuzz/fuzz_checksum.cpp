// libFuzzer target: any text as a checksum file beside SAMPLE.bin, and any
// name through the line makepackage writes and back. A digest found is one
// the text holds; a refusal always says why.

#include "upgrade/PackageChecksum.h"

#include <QCryptographicHash>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "fuzz_checksum: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));

    QString why;
    const QByteArray digest =
        PackageChecksum::digestFromSums(text, QStringLiteral("SAMPLE.bin"), &why);
    require(digest.isEmpty() != why.isEmpty(), "a digest and a reason, or neither");
    require(digest.isEmpty() || digest.size() == PackageChecksum::DigestBytes,
            "a digest of the wrong size");
    require(digest.isEmpty() || text.toLower().contains(digest.toHex()),
            "a digest the text does not hold");
    require(PackageChecksum::parseDigest(QString::fromLatin1(text.constData(), text.size()))
                    .isEmpty() ||
                text.size() == 2 * PackageChecksum::DigestBytes,
            "a given hash that is not 64 digits");

    // The first line as a file name, whatever its bytes.
    const QByteArray firstLine = text.left(text.indexOf('\n'));
    const QString name = QString::fromUtf8(firstLine.constData(), firstLine.size());
    if (!name.isEmpty()) {
        const QByteArray sum = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
        QString lineWhy;
        require(PackageChecksum::digestFromSums(PackageChecksum::sumLine(sum, name), name,
                                                &lineWhy) == sum,
                "a written line does not read back");
    }
    return 0;
}
