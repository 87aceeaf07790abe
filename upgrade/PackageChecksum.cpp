/*
 * Finds the SHA-256 a package should have and compares it with the digest of its bytes.
 * verifyBytes() asks expected(), which takes a given hash first and otherwise reads the checksum
 * file through digestFromSums() and, line by line, parseSumLine(). What goes wrong on the way is
 * kept as a Problem, with a detail for the checksum file, and describe() turns it into a phrase.
 * The methods share no state: all they find travels in the Expectation and the Verdict.
 */
#include "upgrade/PackageChecksum.h"

#include "upgrade/FirmwarePackage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

// Two digits a byte: 2 * 32 = 64.
constexpr int HexDigits = 2 * PackageChecksum::DigestBytes;
// What sha256sum --tag writes before the name.
const QByteArray TagPrefix = QByteArrayLiteral("SHA256 (");
const QByteArray TagSeparator = QByteArrayLiteral(") = ");

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// QByteArray::fromHex() skips characters that are not hexadecimal instead of failing, so text must
// pass here before it is decoded. 63 digits, or 63 digits and a blank, are refused.
bool isHex(const QByteArray &text)
{
    if (text.size() != HexDigits)
        return false;
    for (const char c : text) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}

// sha256sum marks a name holding a backslash or a line break with a leading
// backslash and writes those as \\, \n and \r.
bool unescapeName(QByteArray &name)
{
    QByteArray plain;
    for (int i = 0; i < name.size(); ++i) {
        if (name.at(i) != '\\') {
            plain += name.at(i);
            continue;
        }
        // A backslash that ends the name gets '\0' here, which is none of the known escapes, so
        // the name is refused without reading past its end.
        const char next = i + 1 < name.size() ? name.at(i + 1) : '\0';
        if (next == '\\')
            plain += '\\';
        else if (next == 'n')
            plain += '\n';
        else if (next == 'r')
            plain += '\r';
        else
            return false;
        ++i;
    }
    // Replaced only now, so a refused name is left as it came.
    name = plain;
    return true;
}

// One line as sha256sum -c reads it: "HEX  NAME", "HEX *NAME" (binary
// mode), "HEX NAME", or "SHA256 (NAME) = HEX", after optional blanks.
bool parseSumLine(QByteArray line, QByteArray *hex, QByteArray *name)
{
    // The mark stands before the digest, not before the name, so it is taken off first and
    // remembered until the name has been cut out.
    const bool escaped = line.startsWith('\\');
    if (escaped)
        line.remove(0, 1);
    int at = 0;
    while (at < line.size() && (line.at(at) == ' ' || line.at(at) == '\t'))
        ++at;
    if (line.mid(at).startsWith(TagPrefix)) {
        // The last separator counts, because a name may hold one itself: "SHA256 (a) = b.bin) =
        // HEX" names "a) = b.bin".
        const int close = line.lastIndexOf(TagSeparator);
        const int nameStart = at + TagPrefix.size();
        // Also catches a missing separator, for which lastIndexOf() gives -1. An empty name, where
        // close equals nameStart, is refused further down.
        if (close < nameStart)
            return false;
        *name = line.mid(nameStart, close - nameStart);
        *hex = line.mid(close + TagSeparator.size());
    } else {
        *hex = line.mid(at, HexDigits);
        at += HexDigits;
        // The size is tested first because a short line leaves the index past its end. One blank
        // after the digits is required, so a 65th digit is refused here.
        if (at >= line.size() || (line.at(at) != ' ' && line.at(at) != '\t'))
            return false;
        ++at;
        // The second separator is optional: "HEX  fw.bin" and "HEX *fw.bin" lose two characters
        // here, "HEX fw.bin" only one.
        if (at < line.size() && (line.at(at) == ' ' || line.at(at) == '*'))
            ++at;
        *name = line.mid(at);
    }
    // Both forms meet here. A digest cut short, or one with text after it in the tagged form, has
    // the wrong length and fails isHex().
    if (!isHex(*hex) || name->isEmpty())
        return false;
    // Without the leading mark a backslash in the name stands for itself and is kept.
    return !escaped || unescapeName(*name);
}

// The file a listed name stands for: sums are often made from another
// folder ("sha256sum dist/fw.bin"), so only the last component counts.
QString lastComponent(const QString &path)
{
#if defined(Q_OS_WIN)
    // Both separators occur in Windows paths; the one further right starts the last component.
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    const int slash = path.lastIndexOf(QLatin1Char('/'));
#endif
    // "dist/fw.bin" has its slash at 4, so mid(5) gives "fw.bin". Without a slash the index is -1
    // and mid(0) keeps the whole path.
    return path.mid(slash + 1);
}

bool sameName(const QString &a, const QString &b)
{
#if defined(Q_OS_WIN)
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

} // namespace

QString PackageChecksum::sidecarPath(const QString &package)
{
    return package + QStringLiteral(".sha256");
}

QByteArray PackageChecksum::parseDigest(const QString &hex)
{
    const QByteArray latin = hex.toLatin1();
    // The length is taken from the original text too, since toLatin1() may drop or replace
    // characters outside Latin-1: 64 digits and one such character must not pass as 64 digits.
    if (hex.size() != HexDigits || !isHex(latin))
        return QByteArray();
    return QByteArray::fromHex(latin);
}

QByteArray PackageChecksum::digestFromSums(const QByteArray &text, const QString &fileName,
                                           QString *why)
{
    const QString wanted = lastComponent(fileName);
    QByteArray found;
    const QList<QByteArray> lines = text.split('\n');
    for (int number = 1; number <= lines.size(); ++number) {
        QByteArray line = lines.at(number - 1);
        // Files with CRLF line ends keep the '\r' after the split; left in place it would become
        // part of the name or the digest.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QByteArray hex;
        QByteArray name;
        // One bad line refuses the whole file, even when it comes after a line that matched. The
        // number in the message counts from 1 and includes the lines skipped.
        if (!parseSumLine(line, &hex, &name)) {
            *why = QStringLiteral("line %1 is not a checksum line").arg(number);
            return QByteArray();
        }
        // Sized: Qt 5 would end the name at a NUL byte, Qt 6 would not.
        if (!sameName(lastComponent(QString::fromUtf8(name.constData(), name.size())), wanted))
            continue;
        const QByteArray digest = QByteArray::fromHex(hex);
        // Decoded bytes are compared, so the same digest listed twice, once in capitals, is no
        // conflict.
        if (!found.isEmpty() && found != digest) {
            *why = QStringLiteral("it gives two different checksums for %1").arg(wanted);
            return QByteArray();
        }
        found = digest;
    }
    if (found.isEmpty())
        *why = QStringLiteral("it lists no checksum for %1").arg(wanted);
    return found;
}

PackageChecksum::Expectation PackageChecksum::expected(const QString &package, const QString &given)
{
    Expectation expectation;
    // A given hash settles the matter: when it is malformed the checksum file is not tried
    // instead, and sidecar stays empty.
    if (!given.isEmpty()) {
        expectation.source = Source::Given;
        expectation.digest = parseDigest(given);
        if (expectation.digest.isEmpty())
            expectation.problem = Problem::GivenMalformed;
        return expectation;
    }

    expectation.sidecar = sidecarPath(package);
    const QFileInfo info(expectation.sidecar);
    // A dangling link is a checksum file that cannot be read, not none.
    if (!info.exists() && !info.isSymLink())
        return expectation;
    expectation.source = Source::Sidecar;

    QFile file(expectation.sidecar);
    QString why;
    if (!FirmwarePackage::openRegularFile(file, &why)) {
        expectation.problem = Problem::SidecarUnreadable;
        expectation.detail = why;
        return expectation;
    }
    // One byte more than allowed is asked for: 65537 bytes back mean the file is too large, while
    // one of exactly 65536 still passes. However large the file, no more than that is read.
    const QByteArray text = file.read(MaxSidecarBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        expectation.problem = Problem::SidecarUnreadable;
        expectation.detail = file.errorString();
        return expectation;
    }
    if (text.size() > MaxSidecarBytes) {
        expectation.problem = Problem::SidecarMalformed;
        expectation.detail = QStringLiteral("it is larger than %1 KiB").arg(MaxSidecarBytes / 1024);
        return expectation;
    }
    expectation.digest = digestFromSums(text, package, &why);
    if (expectation.digest.isEmpty()) {
        expectation.problem = Problem::SidecarMalformed;
        expectation.detail = why;
    }
    return expectation;
}

PackageChecksum::Verdict PackageChecksum::verifyBytes(const QString &package,
                                                      const QByteArray &bytes, const QString &given)
{
    Verdict verdict;
    verdict.expectation = expected(package, given);
    verdict.problem = verdict.expectation.problem;
    verdict.actual = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    // hasDigest() is false when the expectation already has a problem, so a mismatch never hides
    // that a checksum was malformed or unreadable. It is also false when there is no checksum, and
    // the problem then stays None.
    if (verdict.expectation.hasDigest() && verdict.actual != verdict.expectation.digest)
        verdict.problem = Problem::Mismatch;
    return verdict;
}

QString PackageChecksum::describe(Problem problem)
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::Mismatch:
        return QStringLiteral("the package's SHA-256 is not the one it was published with");
    case Problem::GivenMalformed:
        return QStringLiteral("the SHA-256 given is not 64 hexadecimal digits");
    case Problem::SidecarUnreadable:
        return QStringLiteral("its checksum file cannot be read");
    case Problem::SidecarMalformed:
        return QStringLiteral("its checksum file cannot be used");
    }
    return QString();
}

QString PackageChecksum::describe(const Verdict &verdict)
{
    const Expectation &expectation = verdict.expectation;
    switch (verdict.problem) {
    case Problem::Mismatch: {
        const QString actual = QString::fromLatin1(verdict.actual.toHex());
        const QString wanted = QString::fromLatin1(expectation.digest.toHex());
        if (expectation.source == Source::Given)
            return QStringLiteral("its SHA-256 is %1, but the SHA-256 given is %2")
                .arg(actual, wanted);
        // The arg() overload with several strings fills all the places in one pass, so a path that
        // itself holds "%3" is shown as it stands.
        return QStringLiteral("its SHA-256 is %1, but %2 gives %3")
            .arg(actual, expectation.sidecar, wanted);
    }
    case Problem::SidecarUnreadable:
        return QStringLiteral("its checksum file %1 cannot be read: %2")
            .arg(expectation.sidecar, expectation.detail);
    case Problem::SidecarMalformed:
        return QStringLiteral("its checksum file %1 cannot be used: %2")
            .arg(expectation.sidecar, expectation.detail);
    case Problem::GivenMalformed:
    case Problem::None:
        break;
    }
    return describe(verdict.problem);
}

QByteArray PackageChecksum::sumLine(const QByteArray &digest, const QString &fileName)
{
    QByteArray name = fileName.toUtf8();
    QByteArray line = digest.toHex() + "  ";
    if (name.contains('\\') || name.contains('\n') || name.contains('\r')) {
        // Backslashes are doubled first. Done last, that would also double the ones just written
        // for line breaks, and a newline would be read back as a backslash and an n.
        name.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r");
        line.prepend('\\');
    }
    return line + name + '\n';
}
