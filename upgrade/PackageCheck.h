#pragma once

#include "upgrade/FirmwarePackage.h"
#include "upgrade/PackageChecksum.h"
#include "upgrade/PackageSignature.h"
#include "upgrade/TrustedKeys.h"

#include <QByteArray>
#include <QString>

// Everything a package must pass before any of it goes to a gimbal, done on
// one reading of the file: its sizes, its published SHA-256, then its
// signature FILE.minisig against the trusted keys. The bytes
// checked are handed on, so that what is flashed is what was checked,
// whatever happens to the file afterwards.
class PackageCheck
{
public:
    enum class Outcome {
        Ok,
        Package,   // the file cannot be read, or its sizes are wrong
        Checksum,  // its published SHA-256 is wrong, unusable or does not match
        Signature, // its signature is missing where required, unusable or does not verify
    };

    explicit PackageCheck(const QString &path);

    // A SHA-256 (hexadecimal) the user gave: it stands in for FILE.sha256.
    void setGivenSha256(const QString &hex);
    // The keys a signature may be by, and whether one is required; without
    // them any signature is refused and none is required.
    void setTrustedKeys(const TrustedKeys &keys);

    // Reads the package once and checks it; true when it may be flashed.
    bool run();

    Outcome outcome() const { return result; }
    bool ok() const { return result == Outcome::Ok; }
    // A plain English phrase on why the package is refused; empty for a pass.
    QString describe() const;

    const QString &path() const { return file; }
    // The bytes read and checked; empty when the file could not be read.
    const QByteArray &bytes() const { return content; }
    const FirmwarePackage::Report &sizes() const { return report; }
    // Its actual digest is set whenever the package's sizes passed.
    const PackageChecksum::Verdict &checksum() const { return verdict; }
    // Set once the checksum passed.
    const PackageSignature::Verdict &signature() const { return signatureVerdict; }

private:
    QString file;
    QString givenSha256;
    TrustedKeys keys;
    Outcome result = Outcome::Package;
    QByteArray content;
    FirmwarePackage::Report report;
    PackageChecksum::Verdict verdict;
    PackageSignature::Verdict signatureVerdict;
};
