/*
 * Checks the signature file beside a package against the trusted keys. verifyBytes() settles
 * whether there is a file and reads it within a size limit, then verifyText() parses it, looks up
 * the keys with its id and tries each over the package's bytes. Both answer with a Verdict, from
 * which signer() and describe() make their phrases. A Verdict can be ok() without a signature, so
 * signedPackage tells a verified package from one that merely needed none.
 */
#include "upgrade/PackageSignature.h"

#include "upgrade/FirmwarePackage.h"
#include "upgrade/MinisignSignature.h"
#include "upgrade/TrustedKeys.h"

#include <QFile>
#include <QFileInfo>

QString PackageSignature::signaturePath(const QString &package)
{
    return package + QStringLiteral(".minisig");
}

PackageSignature::Verdict PackageSignature::verifyText(const QByteArray &signature,
                                                       const QByteArray &bytes,
                                                       const TrustedKeys &keys)
{
    Verdict verdict;
    MinisignSignature parsed;
    if (!parsed.parse(signature, &verdict.detail)) {
        verdict.problem = Problem::SignatureMalformed;
        return verdict;
    }
    verdict.keyId = MinisignKey::idText(parsed.keyId());
    const QList<MinisignKey> candidates = keys.withId(parsed.keyId());
    if (candidates.isEmpty()) {
        verdict.problem = Problem::UnknownKey;
        return verdict;
    }
    // The assumption until a key proves otherwise. Several keys may share an id, so one that fails
    // does not end the search: if the second of two verifies, the package passes.
    verdict.problem = Problem::BadSignature;
    for (const MinisignKey &key : candidates) {
        if (!parsed.verifies(bytes, key))
            continue;
        // The package is the signer's; the comment must be too.
        if (!parsed.commentVerifies(key)) {
            // Stays when the remaining keys fail on the bytes, so the message names the comment,
            // the closer cause. A later key that verifies both still clears it.
            verdict.problem = Problem::BadComment;
            continue;
        }
        verdict.problem = Problem::None;
        verdict.signedPackage = true;
        const QByteArray comment = parsed.trustedComment();
        verdict.comment = QString::fromUtf8(comment.constData(), comment.size());
        break;
    }
    return verdict;
}

PackageSignature::Verdict PackageSignature::verifyBytes(const QString &package,
                                                        const QByteArray &bytes,
                                                        const TrustedKeys &keys)
{
    Verdict verdict;
    const QString path = signaturePath(package);
    const QFileInfo info(path);
    // A dangling link is a signature that cannot be read, not none.
    if (!info.exists() && !info.isSymLink()) {
        // The path is kept although nothing is there, because the phrase for Unsigned names the
        // file that was looked for.
        verdict.file = path;
        if (keys.signatureRequired())
            verdict.problem = Problem::Unsigned;
        return verdict;
    }
    QFile file(path);
    QString why;
    QByteArray text;
    if (FirmwarePackage::openRegularFile(file, &why)) {
        // The extra byte tells a file that is too large from one exactly at the limit.
        text = file.read(MinisignSignature::MaxFileBytes + 1);
        if (file.error() != QFileDevice::NoError)
            why = file.errorString();
    }
    // Covers a refused open and a failed read alike, and relies on openRegularFile() filling why
    // whenever it returns false. An empty file that reads without error goes on to the parser.
    if (!why.isEmpty()) {
        verdict.file = path;
        verdict.problem = Problem::SignatureUnreadable;
        verdict.detail = why;
        return verdict;
    }
    if (text.size() > MinisignSignature::MaxFileBytes) {
        verdict.file = path;
        verdict.problem = Problem::SignatureMalformed;
        verdict.detail =
            QStringLiteral("it is larger than %1 KiB").arg(MinisignSignature::MaxFileBytes / 1024);
        return verdict;
    }
    verdict = verifyText(text, bytes, keys);
    // verifyText() knows no path and returns a fresh Verdict, so the file is filled in after the
    // assignment, not before.
    verdict.file = path;
    return verdict;
}

QString PackageSignature::signer(const Verdict &verdict)
{
    if (!verdict.signedPackage)
        return QStringLiteral("unsigned");
    return QStringLiteral("signed by key %1: %2").arg(verdict.keyId, verdict.comment);
}

QString PackageSignature::describe(const Verdict &verdict)
{
    const QString &file = verdict.file;
    switch (verdict.problem) {
    case Problem::None:
        break;
    case Problem::Unsigned:
        return QStringLiteral("it is not signed (there is no %1), and a signature is required")
            .arg(file);
    case Problem::SignatureUnreadable:
        return QStringLiteral("its signature %1 cannot be read: %2").arg(file, verdict.detail);
    case Problem::SignatureMalformed:
        return QStringLiteral("its signature %1 cannot be used: %2").arg(file, verdict.detail);
    case Problem::UnknownKey:
        return QStringLiteral("its signature %1 is by key %2, which is not a trusted key")
            .arg(file, verdict.keyId);
    case Problem::BadSignature:
        return QStringLiteral("its signature %1 by key %2 does not match the package's bytes")
            .arg(file, verdict.keyId);
    case Problem::BadComment:
        return QStringLiteral("the trusted comment in its signature %1 is not the one key %2 "
                              "signed")
            .arg(file, verdict.keyId);
    }
    return QString();
}
