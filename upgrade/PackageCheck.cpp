/*
 * Takes a package through its checks in a fixed order, on one reading kept in content. run()
 * clears what an earlier run left, stops at the first check that fails and notes in result which
 * one it was; describe() uses that to pick the report that explains the refusal. The setters only
 * store their values, so they must be called before run() to count.
 */
#include "upgrade/PackageCheck.h"

#include <QFile>

PackageCheck::PackageCheck(const QString &path) : file(path) {}

void PackageCheck::setGivenSha256(const QString &hex)
{
    givenSha256 = hex;
}

void PackageCheck::setTrustedKeys(const TrustedKeys &trusted)
{
    keys = trusted;
}

bool PackageCheck::run()
{
    // Stays the outcome until the sizes have passed, so the returns before the checksum need not
    // set it.
    result = Outcome::Package;
    content.clear();
    report = FirmwarePackage::Report();
    verdict = PackageChecksum::Verdict();
    signatureVerdict = PackageSignature::Verdict();

    QFile package(file);
    if (!FirmwarePackage::openRegularFile(package, &report.error)) {
        report.result = FirmwarePackage::Check::Unreadable;
        return false;
    }
    content = package.readAll();
    if (package.error() != QFileDevice::NoError) {
        report.result = FirmwarePackage::Check::Unreadable;
        report.error = package.errorString();
        // readAll() may have returned part of the file before the error; bytes() must not hand
        // that on.
        content.clear();
        return false;
    }
    report = FirmwarePackage::inspectBytes(content);
    if (!report.ok())
        return false;

    verdict = PackageChecksum::verifyBytes(file, content, givenSha256);
    if (!verdict.ok()) {
        result = Outcome::Checksum;
        return false;
    }
    signatureVerdict = PackageSignature::verifyBytes(file, content, keys);
    if (!signatureVerdict.ok()) {
        result = Outcome::Signature;
        return false;
    }
    result = Outcome::Ok;
    return true;
}

QString PackageCheck::describe() const
{
    switch (result) {
    case Outcome::Ok:
        break;
    case Outcome::Package:
        return FirmwarePackage::describe(report);
    case Outcome::Checksum:
        return PackageChecksum::describe(verdict);
    case Outcome::Signature:
        return PackageSignature::describe(signatureVerdict);
    }
    return QString();
}
