#include "link/Worker.h"
#include "link/port/SerialLink.h"
#include "upgrade/FirmwarePackage.h"
#include "upgrade/Orlenk_Uploader.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>

namespace {

constexpr quint8 CommandHead1 = 0xBB; // first byte of every gimbal command
constexpr quint8 CommandHead2 = 0x66; // second byte of every gimbal command
// Puts axis 0, 1 or 2 into its bootloader.
constexpr quint8 AxisCommand[FirmwarePackage::AxisCount] = {0x13, 0x14, 0x15};

constexpr int BootloaderStartMs = 50; // the bootloader's start-up after the axis command
constexpr int AxisGapMs = 100;        // the restarted axis settles before the next command

} // namespace

void Worker::frimwareUpload(QString fileName)
{
    qDebug().noquote() << "frimwareUpload  fileName ---> " << fileName;

    auto fail = [this](int axis, const QString &step, int code) {
        emit upgradeFailed(axis, step, code);
        emit syncIsError(false);
        emit myFinished();
    };

    // Private to this upgrade and gone when it ends, so neither images of an
    // earlier upgrade nor another user's files can be flashed or overwritten.
    QTemporaryDir imageDir(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                               .filePath(QStringLiteral("vantrel-upgrade-XXXXXX")));
    if (!imageDir.isValid()) {
        qDebug().noquote() << "no image directory:" << imageDir.errorString();
        fail(-1, QStringLiteral("split"), 0);
        return;
    }

    // One reading of the package both checks it and cuts it: the file may
    // have changed since the window looked at it, and nothing broken may
    // reach the gimbal.
    delete firmwarePackage;
    firmwarePackage = new FirmwarePackage;
    const FirmwarePackage::Report report =
        firmwarePackage->splitIntoImages(fileName, imageDir.path());
    if (!report.ok()) {
        qDebug().noquote() << "package refused:" << FirmwarePackage::describe(report);
        if (report.result == FirmwarePackage::Check::ImagesNotWritten)
            fail(-1, QStringLiteral("split"), 0);
        else
            fail(report.axis, QStringLiteral("package"), int(report.result));
        return;
    }
    QString imagePaths[FirmwarePackage::AxisCount];
    for (int axis = 0; axis < FirmwarePackage::AxisCount; ++axis)
        imagePaths[axis] = imageDir.filePath(FirmwarePackage::imageFileName(axis));

    if (!serialPort) {
        emit gimbalIsWorkMode();
        fail(0, QStringLiteral("port"), Orlenk_Uploader::PortOrNameError);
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

    QString step;
    // Axis command, the bootloader's start-up, then the image.
    auto upload = [&](int axis) {
        const char command[] = {char(CommandHead1), char(CommandHead2), char(AxisCommand[axis])};
        serialPort->write(command, sizeof command);
        // On the wire before the pause, which is the bootloader's to start in.
        serialPort->flush();
        if (!pause(BootloaderStartMs)) {
            step = QStringLiteral("stopped");
            return -EINTR;
        }
        const int result = uploader.uploadImage(imagePaths[axis], axis);
        step = uploader.failedStep();
        return result;
    };
    auto stopped = [&](int axis) { fail(axis, QStringLiteral("stopped"), -EINTR); };

    // Any result but 0 is a failure: a failed image read must not let the
    // sequence go on, nor end it without a word to the window.
    const int rx = upload(0);
    qDebug() << "ret--->x " << rx;
    const bool settled = pause(AxisGapMs);
    if (rx != Orlenk_Uploader::Success)
        return fail(0, step, rx);
    if (!settled)
        return stopped(0);

    const int ry = upload(1);
    if (ry != Orlenk_Uploader::Success)
        return fail(1, step, ry);
    qDebug() << "ret--->y " << ry;
    if (!pause(AxisGapMs))
        return stopped(1);

    const int rz = upload(2);
    qDebug() << "ret--->z  " << rz;
    if (rz != Orlenk_Uploader::Success)
        return fail(2, step, rz);
    emit uploadIsOk(true);
}
