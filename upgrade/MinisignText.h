#pragma once

// What minisign's key and signature files share: lines of text, a comment
// line with its prefix, and strict base64 of a fixed length.

#include <QByteArray>
#include <QList>
#include <QString>

namespace MinisignText {

const QByteArray UntrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray TrustedPrefix = QByteArrayLiteral("trusted comment: ");
const QByteArray KeyAlgorithm = QByteArrayLiteral("Ed");
const QByteArray LegacyAlgorithm = QByteArrayLiteral("Ed");
const QByteArray PrehashedAlgorithm = QByteArrayLiteral("ED");

// The lines of text, each without its line break (LF or CR LF); empty
// lines at the end are dropped.
inline QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out = text.split('\n');
    for (QByteArray &line : out) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Exactly size bytes in base64 with its padding, blanks around it allowed;
// empty when it is anything else.
inline QByteArray decode(const QByteArray &line, int size)
{
    const auto result =
        QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != size || result.decoded.toBase64() != line.trimmed())
        return QByteArray();
    return result.decoded;
}

} // namespace MinisignText
