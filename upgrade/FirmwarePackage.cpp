#include "upgrade/FirmwarePackage.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

namespace {

// The split's debug lines; vantrel-cli turns them off.
Q_LOGGING_CATEGORY(packageLog, "vantrel.package")

using Check = FirmwarePackage::Check;

struct Cut
{
    FirmwarePackage::Report report; // the first fault found
    std::array<QByteArray, FirmwarePackage::AxisCount> images;
};

// Fewer than size bytes only at the end of the device; -1 on a read error.
// What was read goes into hash, when there is one.
qint64 readUpTo(QIODevice &in, char *data, qint64 size, QCryptographicHash *hash)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 got = in.read(data + total, size - total);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    if (hash)
        hash->addData(QByteArray::fromRawData(data, int(total)));
    return total;
}

void note(Cut &cut, Check result, int axis, quint32 declared, qint64 present)
{
    if (cut.report.result != Check::Ok)
        return;
    cut.report.result = result;
    cut.report.axis = axis;
    cut.report.declared = declared;
    cut.report.present = present;
}

// Reads the package strictly forward. A part that ends early keeps what was
// there; once a header is incomplete, it and the parts after it stay null.
Cut cutPackage(QIODevice &in, bool logLengths, QCryptographicHash *hash = nullptr)
{
    Cut cut;
    for (int axis = 0; axis < FirmwarePackage::AxisCount; ++axis) {
        char header[FirmwarePackage::HeaderSize];
        const qint64 headerBytes = readUpTo(in, header, sizeof header, hash);
        if (headerBytes < 0) {
            cut.report = {Check::Unreadable, axis, 0, 0, in.errorString()};
            return cut;
        }
        if (headerBytes < FirmwarePackage::HeaderSize) {
            note(cut, Check::TruncatedHeader, axis, 0, headerBytes);
            break;
        }
        // Byte 0 of the header carries nothing.
        const quint32 length = quint32(quint8(header[1])) << 16 | quint32(quint8(header[2])) << 8 |
                               quint32(quint8(header[3]));
        if (logLengths)
            qCDebug(packageLog) << length;

        QByteArray image(int(length), Qt::Uninitialized);
        const qint64 got = readUpTo(in, image.data(), length, hash);
        if (got < 0) {
            cut.report = {Check::Unreadable, axis, length, 0, in.errorString()};
            return cut;
        }
        if (got == 0)
            image = QByteArray(); // a null array streams as the 0xFFFFFFFF marker
        else
            image.truncate(int(got));
        cut.images[axis] = image;

        if (length == 0) {
            note(cut, Check::EmptyImage, axis, 0, 0);
        } else if (got < length) {
            note(cut, Check::TruncatedImage, axis, length, got);
        }
    }
    // The bytes after the third part are never used, but they are the file's.
    if (hash) {
        char rest[16 * 1024];
        qint64 got;
        while ((got = readUpTo(in, rest, sizeof rest, hash)) == qint64(sizeof rest)) {
        }
        if (got < 0)
            cut.report = {Check::Unreadable, -1, 0, 0, in.errorString()};
    }
    return cut;
}

bool openPackage(QFile &file, FirmwarePackage::Report &report)
{
    if (FirmwarePackage::openRegularFile(file, &report.error))
        return true;
    report.result = Check::Unreadable;
    return false;
}

// The cut's images as "m_x.bin", "m_y.bin" and "m_z.bin" in directory; the
// cut's verdict, or ImagesNotWritten when it passed and a file was not
// written completely.
FirmwarePackage::Report writeCut(const Cut &cut, const QString &directory)
{
    FirmwarePackage::Report report = cut.report;
    const QDir dir(directory);
    for (int axis = 0; axis < FirmwarePackage::AxisCount; ++axis) {
        QSaveFile out(dir.filePath(FirmwarePackage::imageFileName(axis)));
        if (out.open(QIODevice::WriteOnly)) {
            QDataStream stream(&out);
            stream << cut.images[axis];
            if (stream.status() != QDataStream::Ok)
                out.cancelWriting();
            if (out.commit())
                continue;
        }
        if (report.ok()) {
            report.result = Check::ImagesNotWritten;
            report.axis = axis;
            report.error = out.errorString();
        }
    }
    return report;
}

} // namespace

// Opening a pipe waits for a writer and reading a device may never end, so
// anything but a regular file is refused before the open, and a sequential
// device that got past the look after it.
bool FirmwarePackage::openRegularFile(QFile &file, QString *why)
{
    const QFileInfo info(file.fileName());
    QString refusal;
    if (info.exists() && !info.isFile())
        refusal = info.isDir() ? QStringLiteral("it is a directory")
                               : QStringLiteral("it is not a regular file");
    else if (!file.open(QIODevice::ReadOnly))
        refusal = file.errorString();
    else if (file.isSequential())
        refusal = QStringLiteral("it is not a regular file");
    if (refusal.isEmpty())
        return true;
    file.close();
    *why = refusal;
    return false;
}

FirmwarePackage::Report FirmwarePackage::inspect(const QString &fileName)
{
    QFile file(fileName);
    Report report;
    if (!openPackage(file, report))
        return report;
    return cutPackage(file, false).report;
}

FirmwarePackage::Report FirmwarePackage::inspectBytes(const QByteArray &package)
{
    QBuffer buffer;
    buffer.setData(package);
    buffer.open(QIODevice::ReadOnly);
    return cutPackage(buffer, false).report;
}

QString FirmwarePackage::describe(Check result, int axis)
{
    const QChar a = axisLetter(axis);
    switch (result) {
    case Check::Ok:
        return QStringLiteral("the package holds three complete images");
    case Check::Unreadable:
        return QStringLiteral("the file cannot be read");
    case Check::TruncatedHeader:
        return QStringLiteral("the file ends inside the header of the %1 part").arg(a);
    case Check::TruncatedImage:
        return QStringLiteral("the %1 image reaches past the end of the file").arg(a);
    case Check::EmptyImage:
        return QStringLiteral("the %1 part declares an empty image").arg(a);
    case Check::ImagesNotWritten:
        return QStringLiteral("the %1 image file cannot be written").arg(a);
    }
    return QString();
}

QString FirmwarePackage::describe(const Report &report)
{
    const QChar a = axisLetter(report.axis);
    switch (report.result) {
    case Check::Unreadable:
        if (report.error.isEmpty())
            break;
        return QStringLiteral("the file cannot be read: %1").arg(report.error);
    case Check::ImagesNotWritten:
        if (report.error.isEmpty())
            break;
        return QStringLiteral("the %1 image file cannot be written: %2").arg(a, report.error);
    case Check::TruncatedHeader:
        if (report.present == 0)
            return QStringLiteral("the file ends before the header of the %1 part").arg(a);
        return QStringLiteral("the file ends inside the header of the %1 part, after %2 of its %3 "
                              "bytes")
            .arg(a)
            .arg(report.present)
            .arg(HeaderSize);
    case Check::TruncatedImage:
        return QStringLiteral("the %1 image is declared as %2 bytes but the file ends after %3")
            .arg(a)
            .arg(report.declared)
            .arg(report.present);
    default:
        break;
    }
    return describe(report.result, report.axis);
}

std::array<QByteArray, FirmwarePackage::AxisCount>
FirmwarePackage::images(const QByteArray &package)
{
    QBuffer buffer;
    buffer.setData(package);
    buffer.open(QIODevice::ReadOnly);
    return cutPackage(buffer, false).images;
}

FirmwarePackage::Report FirmwarePackage::splitIntoImages(const QString &fileName,
                                                         const QString &directory,
                                                         QCryptographicHash *hash)
{
    QFile package(fileName);
    Report report;
    if (!openPackage(package, report))
        return report;
    const Cut cut = cutPackage(package, true, hash);
    package.close();
    // Nothing is written from a package that could not be read to its end.
    if (cut.report.result == Check::Unreadable)
        return cut.report;
    return writeCut(cut, directory);
}

FirmwarePackage::Report FirmwarePackage::writeImages(const QByteArray &package,
                                                     const QString &directory)
{
    QBuffer buffer;
    buffer.setData(package);
    buffer.open(QIODevice::ReadOnly);
    return writeCut(cutPackage(buffer, true), directory);
}

QChar FirmwarePackage::axisLetter(int axis)
{
    return axis >= 0 && axis < AxisCount ? QChar("xyz"[axis]) : QChar('?');
}

QString FirmwarePackage::imageFileName(int axis)
{
    switch (axis) {
    case 0:
        return QStringLiteral("m_x.bin");
    case 1:
        return QStringLiteral("m_y.bin");
    case 2:
        return QStringLiteral("m_z.bin");
    }
    return QString();
}
