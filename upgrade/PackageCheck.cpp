#include "upgrade/PackageCheck.h"

#include <QFile>

PackageCheck::PackageCheck(const QString &path) : file(path) {}

void PackageCheck::setGivenSha256(const QString &hex)
{
    givenSha256 = hex;
}

bool PackageCheck::run()
{
    result = Outcome::Package;
    content.clear();
    report = FirmwarePackage::Report();
    verdict = PackageChecksum::Verdict();

    QFile package(file);
    if (!FirmwarePackage::openRegularFile(package, &report.error)) {
        report.result = FirmwarePackage::Check::Unreadable;
        return false;
    }
    content = package.readAll();
    if (package.error() != QFileDevice::NoError) {
        report.result = FirmwarePackage::Check::Unreadable;
        report.error = package.errorString();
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
    }
    return QString();
}
