#include "link/GimbalProtocol.h"
#include "link/LinkLog.h"
#include "link/Worker.h"
#include "port/SerialLink.h"
#include "port/TraceSink.h"
#include "upgrade/FirmwarePackage.h"
#include "upgrade/ImageFolder.h"
#include "upgrade/Orlenk_Uploader.h"
#include "upgrade/PackageChecksum.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <iterator>
#include <optional>
#include <utility>

namespace {

static_assert(std::size(GimbalProtocol::AxisCommand) == FirmwarePackage::AxisCount,
              "one axis command for each image of a package");

constexpr int BootloaderStartMs = 50; // the bootloader's start-up after the axis command
constexpr int AxisGapMs = 100;        // the restarted axis settles before the next command
constexpr int StoppedCode = -EINTR;   // a stop ends a step as an interrupted call would

using Step = UpgradeFailure::Step;

// The split's verdict as a failure: an image file that could not be written
// is the image folder's fault, anything else the package's.
UpgradeFailure packageFailure(const FirmwarePackage::Report &report)
{
    if (report.result == FirmwarePackage::Check::ImagesNotWritten)
        return UpgradeFailure{-1, Step::Split};
    return UpgradeFailure{report.axis, Step::Package, 0, int(report.result)};
}

} // namespace

void Worker::frimwareUpload(QString fileName)
{
    qCDebug(linkLog).noquote() << "frimwareUpload  fileName ---> " << fileName;

    traceEvent(QStringLiteral("upgrade ") + fileName);
    // Bytes the caller read and checked (PackageCheck) are only cut: their
    // checksum passed on those very bytes.
    const QByteArray checked = std::exchange(checkedBytes, QByteArray());
    const bool handed = std::exchange(checkedFile, QString()) == fileName && !checked.isEmpty();
    const QString signer = std::exchange(checkedSigner, QString());
    if (handed && !signer.isEmpty())
        traceEvent(QStringLiteral("package ") + signer);
    // Else the published checksum as it is now, or the one the caller gave.
    const QString given = std::exchange(upgradeSha256, QString());
    // Private to this upgrade and gone before its end is reported, so
    // neither images of an earlier upgrade nor another user's files can be
    // flashed or overwritten, and whoever hears of the end finds nothing left.
    std::optional<QTemporaryDir> imageDir;
    auto fail = [this, &imageDir](const UpgradeFailure &failure) {
        imageDir.reset();
        traceEvent(QStringLiteral("upgrade failed ") + failure.describe());
        emit upgradeFailed(failure);
        emit syncIsError(false);
        emit myFinished();
    };

    // Never in the working directory, where an unusable temporary location
    // would put it.
    QString problem;
    const QString folder = ImageFolder::base(&problem);
    if (!problem.isEmpty())
        qCDebug(linkLog).noquote() << "temporary location not used:" << problem;
    if (folder.isEmpty()) {
        qCDebug(linkLog) << "no temporary folder for the images";
        fail(UpgradeFailure{-1, Step::Split});
        return;
    }
    imageDir.emplace(QDir(folder).filePath(QStringLiteral("vantrel-upgrade-XXXXXX")));
    if (!imageDir->isValid()) {
        qCDebug(linkLog).noquote() << "no image directory:" << imageDir->errorString();
        fail(UpgradeFailure{-1, Step::Split});
        return;
    }

    // Else the published checksum as it is now, or the one the caller gave.
    const PackageChecksum::Expectation expectation =
        handed ? PackageChecksum::Expectation() : PackageChecksum::expected(fileName, given);
    if (!expectation.ok()) {
        qCDebug(linkLog).noquote()
            << "package refused:" << PackageChecksum::describe(expectation.problem);
        fail(UpgradeFailure{-1, Step::Checksum, 0, int(expectation.problem)});
        return;
    }

    // One reading of the package checks it, hashes it and cuts it: the file
    // may have changed since the window looked at it, and nothing broken may
    // reach the gimbal.
    delete firmwarePackage;
    firmwarePackage = new FirmwarePackage;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const FirmwarePackage::Report report =
        handed ? FirmwarePackage::writeImages(checked, imageDir->path())
               : firmwarePackage->splitIntoImages(fileName, imageDir->path(),
                                                  expectation.hasDigest() ? &hash : nullptr);
    if (!report.ok()) {
        qCDebug(linkLog).noquote() << "package refused:" << FirmwarePackage::describe(report);
        fail(packageFailure(report));
        return;
    }
    if (expectation.hasDigest() && hash.result() != expectation.digest) {
        qCDebug(linkLog).noquote() << "package refused: SHA-256" << hash.result().toHex()
                                   << "expected" << expectation.digest.toHex();
        fail(UpgradeFailure{-1, Step::Checksum, 0, int(PackageChecksum::Problem::Mismatch)});
        return;
    }
    QString imagePaths[FirmwarePackage::AxisCount];
    for (int axis = 0; axis < FirmwarePackage::AxisCount; ++axis)
        imagePaths[axis] = imageDir->filePath(FirmwarePackage::imageFileName(axis));

    if (!serialPort) {
        emit gimbalIsWorkMode();
        fail(UpgradeFailure{0, Step::Port, 0, Orlenk_Uploader::PortOrNameError});
        return;
    }
    if (serialPort->isOpen())
        serialPort->close();
    serialPort->open(QIODevice::ReadWrite);
    if (!serialPort->isOpen())
        emit gimbalIsWorkMode(); // the uploader tries once more and decides

    Orlenk_Uploader uploader(serialPort);
    connect(&uploader, &Orlenk_Uploader::upgradeProgressChanged, this,
            &Worker::upgradeProgressChanged);

    UpgradeFailure failure;
    // Axis command, the bootloader's start-up, then the image.
    auto upload = [&](int axis) {
        emit upgradeAxisStarted(axis);
        traceEvent(QStringLiteral("%1: axis command 0x%2")
                       .arg(FirmwarePackage::axisLetter(axis))
                       .arg(GimbalProtocol::AxisCommand[axis], 2, 16, QLatin1Char('0')));
        sendCommand(GimbalProtocol::AxisCommand[axis]);
        // On the wire before the pause, which is the bootloader's to start in.
        serialPort->flush();
        if (!pause(BootloaderStartMs)) {
            failure = UpgradeFailure{axis, Step::Stopped, 0, StoppedCode};
            return failure.code;
        }
        const int result = uploader.uploadImage(imagePaths[axis], axis);
        failure = uploader.failure();
        return result;
    };
    auto stopped = [&](int axis) { fail(UpgradeFailure{axis, Step::Stopped, 0, StoppedCode}); };

    // Any result but 0 is a failure: a failed image read must not let the
    // sequence go on, nor end it without a word to the window.
    const int rx = upload(0);
    qCDebug(linkLog) << "ret--->x " << rx;
    const bool settled = pause(AxisGapMs);
    if (rx != Orlenk_Uploader::Success)
        return fail(failure);
    if (!settled)
        return stopped(0);

    const int ry = upload(1);
    if (ry != Orlenk_Uploader::Success)
        return fail(failure);
    qCDebug(linkLog) << "ret--->y " << ry;
    if (!pause(AxisGapMs))
        return stopped(1);

    const int rz = upload(2);
    qCDebug(linkLog) << "ret--->z  " << rz;
    if (rz != Orlenk_Uploader::Success)
        return fail(failure);
    imageDir.reset();
    traceEvent(QStringLiteral("upgrade completed"));
    emit uploadIsOk(true);
}
