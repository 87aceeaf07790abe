#include "upgrade/Orlenk_Uploader.h"

#include "port/SerialLink.h"
#include "upgrade/FirmwarePackage.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <cerrno>
#include <limits>

namespace {

// The uploader's debug lines; vantrel-cli turns them off.
Q_LOGGING_CATEGORY(upgradeLog, "vantrel.upgrade")

constexpr char SyncRequest = 0x21;    // synchronise with the bootloader
constexpr char EraseRequest = 0x23;   // erase the axis's flash
constexpr char ProgramRequest = 0x27; // program one block: count byte and data follow
constexpr char RestartRequest = 0x30; // leave the bootloader and run the new firmware
constexpr char EndOfCommand = 0x20;   // closes every request
constexpr char AckFirst = 0x12;       // first byte of the acknowledgement
constexpr char AckSecond = 0x10;      // second byte of the acknowledgement

constexpr unsigned SyncTimeoutMs = 10000;      // per acknowledgement byte of a sync
constexpr unsigned EraseTimeoutMs = 30000;     // per acknowledgement byte of an erase
constexpr unsigned BlockTimeoutMs = 1000;      // per acknowledgement byte of a block
constexpr int DrainQuietMs = 1;                // the input counts as drained after this silence
constexpr qint64 DrainLimitMs = SyncTimeoutMs; // a gimbal that never pauses is drained no longer

constexpr int MaxBlockBytes = 512; // data bytes in one program block
constexpr int ImageHeaderSize = 4; // the length field that starts an image file

// The block as it goes out in one write: request, count, data, end.
constexpr int BlockFrameBytes = 2 + MaxBlockBytes + 1;

// A negated system error number; errno 0 would read as success.
int negatedErrno(int savedErrno)
{
    return savedErrno > 0 ? -savedErrno : -EIO;
}

} // namespace

Orlenk_Uploader::Orlenk_Uploader(SerialLink *port, QObject *parent) : QObject(parent), port(port) {}

Orlenk_Uploader::~Orlenk_Uploader() = default;

int Orlenk_Uploader::readReplyByte(char *byte, unsigned timeoutMs)
{
    // The wait ends early on a lost link or a stop; both count as no answer.
    if (!port->waitForByte(int(timeoutMs)))
        return AckTimeout;
    if (port->read(byte, 1) != 1)
        return AckTimeout;
    return Success;
}

int Orlenk_Uploader::sendByte(quint8 value)
{
    const char byte = char(value);
    return sendBytes(&byte, 1);
}

int Orlenk_Uploader::sendBytes(const char *data, int count)
{
    errno = 0;
    if (port->write(data, count) != count)
        return negatedErrno(errno);
    if (!port->flush())
        return negatedErrno(errno);
    return Success;
}

int Orlenk_Uploader::checkInSync(unsigned timeoutMs)
{
    char first = 0;
    char second = 0;
    int r = readReplyByte(&first, timeoutMs);
    if (r != Success)
        return r;
    r = readReplyByte(&second, timeoutMs);
    if (r != Success)
        return r;
    return first == AckFirst && second == AckSecond ? Success : WrongAck;
}

int Orlenk_Uploader::synchronize()
{
    QElapsedTimer drainTime;
    drainTime.start();
    char discard[256];
    while (drainTime.elapsed() < DrainLimitMs && port->waitForByte(DrainQuietMs))
        port->read(discard, sizeof discard);

    const char request[] = {SyncRequest, EndOfCommand};
    port->traceEvent(stepName("sync"));
    sendBytes(request, sizeof request);
    return checkInSync(SyncTimeoutMs);
}

int Orlenk_Uploader::eraseFlash()
{
    const char request[] = {EraseRequest, EndOfCommand};
    port->traceEvent(stepName("erase"));
    sendBytes(request, sizeof request);
    return checkInSync(EraseTimeoutMs);
}

int Orlenk_Uploader::restartTarget()
{
    const char request[] = {RestartRequest, EndOfCommand};
    port->traceEvent(stepName("restart"));
    sendBytes(request, sizeof request);
    return Success;
}

QString Orlenk_Uploader::stepName(const char *step) const
{
    return FirmwarePackage::axisLetter(currentAxis) + QStringLiteral(": ") + QLatin1String(step);
}

int Orlenk_Uploader::failAt(int axis, UpgradeFailure::Step step, int code, int block)
{
    lastFailure = UpgradeFailure{axis, step, block, code};
    return code;
}

int Orlenk_Uploader::programFlash(quint32 imageSize, int axis)
{
    qCDebug(upgradeLog, "program:%d", axis);
    imageFile.seek(ImageHeaderSize);
    quint32 sent = 0;
    if (imageSize == 0)
        return Success;

    char block[BlockFrameBytes];
    char *const data = block + 2;
    int blockNumber = 0;
    while (sent < imageSize) {
        const int n = int(qMin<quint32>(imageSize - sent, MaxBlockBytes));
        errno = 0;
        const qint64 got = imageFile.read(data, n);
        const int readErrno = errno;
        if (got != n)
            qCDebug(upgradeLog) << "count != (int)n";
        ++blockNumber;
        if (got < 0)
            return failAt(axis, UpgradeFailure::Step::ImageRead, negatedErrno(readErrno));
        // The file has shrunk since its size was taken: the image on the
        // gimbal would be incomplete, so this is no success.
        if (got == 0)
            return failAt(axis, UpgradeFailure::Step::ImageRead, -ENODATA);
        sent += quint32(got);

        block[0] = ProgramRequest;
        block[1] = char(quint8(got / 4)); // whole 32-bit words only
        data[got] = EndOfCommand;
        port->traceEvent(stepName("block %1 (%2 bytes)").arg(blockNumber).arg(got));
        sendBytes(block, int(got) + 3);

        const int r = checkInSync(BlockTimeoutMs);
        if (r != Success)
            return failAt(axis, UpgradeFailure::Step::Block, r, blockNumber);

        const double done = double(sent) / double(imageSize);
        switch (axis) {
        case 0:
            emit upgradeProgressChanged(1 + int(56 * done));
            break;
        case 1:
            emit upgradeProgressChanged(57 + int(20 * done));
            break;
        case 2:
            // Ends at exactly 100: the window must not show completion early.
            emit upgradeProgressChanged(77 + int(23 * done));
            break;
        default:
            break;
        }
    }
    return Success;
}

int Orlenk_Uploader::uploadImage(const QString &fileName, int axis)
{
    using Step = UpgradeFailure::Step;
    lastFailure = UpgradeFailure();
    currentAxis = axis;
    if (!port)
        return failAt(axis, Step::Port, PortOrNameError);
    if (!port->isOpen()) {
        port->open(QIODevice::ReadWrite);
        if (!port->isOpen())
            return failAt(axis, Step::Port, PortOrNameError);
    }

    int r = synchronize();
    if (r != Success)
        return failAt(axis, Step::Sync, r);
    qCDebug(upgradeLog) << "sync success:" << axis;

    if (!fileName.endsWith(QLatin1String(".bin"), Qt::CaseSensitive))
        return failAt(axis, Step::Name, PortOrNameError);
    if (imageFile.isOpen())
        imageFile.close();
    imageFile.setFileName(fileName);
    if (!imageFile.open(QIODevice::ReadOnly))
        return failAt(axis, Step::ImageOpen, FileOpenError);
    // A file shorter than its length field holds no image at all; its size
    // would wrap to about 4 GB.
    const qint64 fileSize = imageFile.size();
    if (fileSize < ImageHeaderSize ||
        fileSize - ImageHeaderSize > qint64(std::numeric_limits<quint32>::max())) {
        imageFile.close();
        return failAt(axis, Step::ImageOpen, FileOpenError);
    }
    const quint32 imageSize = quint32(fileSize - ImageHeaderSize);
    qCDebug(upgradeLog) << "fw_size :" << imageSize << axis;

    qCDebug(upgradeLog) << "Begin erase" << axis;
    r = eraseFlash();
    if (r != Success) {
        failAt(axis, Step::Erase, r);
    } else {
        qCDebug(upgradeLog) << "erase success" << axis;
        qCDebug(upgradeLog) << "Begin program" << axis;
        r = programFlash(imageSize, axis);
        if (r == Success)
            restartTarget();
    }

    // Once the erase was asked for, the image has done its work either way.
    imageFile.close();
    qCDebug(upgradeLog).noquote() << "Deleting" << imageFile.fileName();
    imageFile.remove();
    return r;
}
