#include "link/UpgradeSequence.h"

#include "link/CommandChannel.h"
#include "link/GimbalProtocol.h"
#include "link/LinkLog.h"
#include "link/StopFlag.h"
#include "port/SerialLink.h"
#include "port/TraceSink.h"
#include "upgrade/FirmwarePackage.h"
#include "upgrade/HeldFolder.h"
#include "upgrade/ImageFolder.h"
#include "upgrade/Orlenk_Uploader.h"
#include "upgrade/PackageChecksum.h"

#include <QCryptographicHash>
#include <QDir>
#include <cerrno>
#include <iterator>
#include <optional>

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

UpgradeSequence::UpgradeSequence(SerialLink *link, StopFlag &stop, TraceSink *trace,
                                 QObject *parent)
    : QObject(parent), link(link), stop(stop), trace(trace)
{
}

void UpgradeSequence::traceEvent(const QString &words)
{
    if (trace)
        trace->event(words);
}

std::optional<UpgradeFailure> UpgradeSequence::run(const QString &fileName, const QString &sha256,
                                                   const QByteArray &checked)
{
    traceEvent(QStringLiteral("upgrade ") + fileName);
    // Bytes the caller read and checked (PackageCheck) are only cut: their
    // checksum passed on those very bytes.
    const bool handed = !checked.isEmpty();
    // Private to this upgrade and gone before its end is reported, so
    // neither images of an earlier upgrade nor another user's files can be
    // flashed or overwritten, and whoever hears of the end finds nothing left.
    std::optional<HeldFolder> imageDir;
    auto fail = [this, &imageDir](const UpgradeFailure &failure) {
        imageDir.reset();
        traceEvent(QStringLiteral("upgrade failed ") + failure.describe());
        return std::optional<UpgradeFailure>(failure);
    };

    // Never in the working directory, where an unusable temporary location
    // would put it.
    QString problem;
    const QString folder = ImageFolder::base(&problem);
    if (!problem.isEmpty())
        qCDebug(linkLog).noquote() << "temporary location not used:" << problem;
    if (folder.isEmpty()) {
        qCDebug(linkLog) << "no temporary folder for the images";
        return fail(UpgradeFailure{-1, Step::Split});
    }
    imageDir.emplace(folder, HeldFolder::UpgradePrefix);
    if (!imageDir->isValid()) {
        qCDebug(linkLog).noquote() << "no image directory:" << imageDir->errorString();
        return fail(UpgradeFailure{-1, Step::Split});
    }

    // Else the published checksum as it is now, or the one the caller gave.
    const PackageChecksum::Expectation expectation =
        handed ? PackageChecksum::Expectation() : PackageChecksum::expected(fileName, sha256);
    if (!expectation.ok()) {
        qCDebug(linkLog).noquote()
            << "package refused:" << PackageChecksum::describe(expectation.problem);
        return fail(UpgradeFailure{-1, Step::Checksum, 0, int(expectation.problem)});
    }

    // One reading of the package checks it, hashes it and cuts it: the file
    // may have changed since the caller looked at it, and nothing broken may
    // reach the gimbal.
    FirmwarePackage package;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const FirmwarePackage::Report report =
        handed ? FirmwarePackage::writeImages(checked, imageDir->path())
               : package.splitIntoImages(fileName, imageDir->path(),
                                         expectation.hasDigest() ? &hash : nullptr);
    if (!report.ok()) {
        qCDebug(linkLog).noquote() << "package refused:" << FirmwarePackage::describe(report);
        return fail(packageFailure(report));
    }
    if (expectation.hasDigest() && hash.result() != expectation.digest) {
        qCDebug(linkLog).noquote() << "package refused: SHA-256" << hash.result().toHex()
                                   << "expected" << expectation.digest.toHex();
        return fail(UpgradeFailure{-1, Step::Checksum, 0, int(PackageChecksum::Problem::Mismatch)});
    }
    QString imagePaths[FirmwarePackage::AxisCount];
    for (int axis = 0; axis < FirmwarePackage::AxisCount; ++axis)
        imagePaths[axis] = imageDir->filePath(FirmwarePackage::imageFileName(axis));

    if (!link) {
        emit portUnavailable();
        return fail(UpgradeFailure{0, Step::Port, 0, Orlenk_Uploader::PortOrNameError});
    }
    if (link->isOpen())
        link->close();
    link->open(QIODevice::ReadWrite);
    if (!link->isOpen())
        emit portUnavailable(); // the uploader tries once more and decides

    Orlenk_Uploader uploader(link);
    connect(&uploader, &Orlenk_Uploader::upgradeProgressChanged, this,
            &UpgradeSequence::progressChanged);
    CommandChannel channel(link, stop);

    UpgradeFailure failure;
    // Axis command, the bootloader's start-up, then the image.
    auto upload = [&](int axis) {
        emit axisStarted(axis);
        traceEvent(QStringLiteral("%1: axis command %2")
                       .arg(FirmwarePackage::axisLetter(axis))
                       .arg(CommandChannel::codeText(GimbalProtocol::AxisCommand[axis])));
        channel.send(GimbalProtocol::AxisCommand[axis]);
        // On the wire before the pause, which is the bootloader's to start in.
        link->flush();
        if (!stop.pause(BootloaderStartMs)) {
            failure = UpgradeFailure{axis, Step::Stopped, 0, StoppedCode};
            return failure.code;
        }
        const int result = uploader.uploadImage(imagePaths[axis], axis);
        failure = uploader.failure();
        return result;
    };
    // Between two axes: the one before has completed, nothing of the next was sent.
    auto stoppedBefore = [&](int axis) { return fail(UpgradeFailure{axis, Step::Stopped, 0, 0}); };

    // Any result but 0 is a failure: a failed image read must not let the
    // sequence go on, nor end it without a word to the caller.
    const int rx = upload(0);
    qCDebug(linkLog) << "ret--->x " << rx;
    const bool settled = stop.pause(AxisGapMs);
    if (rx != Orlenk_Uploader::Success)
        return fail(failure);
    if (!settled)
        return stoppedBefore(1);

    const int ry = upload(1);
    if (ry != Orlenk_Uploader::Success)
        return fail(failure);
    qCDebug(linkLog) << "ret--->y " << ry;
    if (!stop.pause(AxisGapMs))
        return stoppedBefore(2);

    const int rz = upload(2);
    qCDebug(linkLog) << "ret--->z  " << rz;
    if (rz != Orlenk_Uploader::Success)
        return fail(failure);
    imageDir.reset();
    traceEvent(QStringLiteral("upgrade completed"));
    return std::nullopt;
}
