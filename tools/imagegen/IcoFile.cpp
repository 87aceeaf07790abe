#include "IcoFile.h"

#include <QDataStream>
#include <QImageWriter>
#include <QSaveFile>

namespace {

const quint16 kIconType = 1;           // resource type of an icon (2 would be a cursor)
const quint32 kDirectorySize = 6 + 16; // header plus one directory entry
const quint32 kBitmapHeaderSize = 40;  // BITMAPINFOHEADER

// Our own encoder, for Qt builds without the ico image plugin: the layout Windows reads,
// a bottom-up BGRA bitmap followed by its 1-bit transparency mask.
QByteArray encodeIco(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    const int maskStride = ((w + 31) / 32) * 4;
    const quint32 pixelBytes = quint32(w) * quint32(h) * 4;
    const quint32 maskBytes = quint32(maskStride) * quint32(h);

    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);

    out << quint16(0) << kIconType << quint16(1);
    out << quint8(w == 256 ? 0 : w) << quint8(h == 256 ? 0 : h) << quint8(0) << quint8(0);
    out << quint16(1) << quint16(32) << quint32(kBitmapHeaderSize + pixelBytes + maskBytes)
        << kDirectorySize;

    // The bitmap's height and size count the colour rows and the mask rows together.
    out << kBitmapHeaderSize << qint32(w) << qint32(2 * h) << quint16(1) << quint16(32)
        << quint32(0) << (pixelBytes + maskBytes) << qint32(0) << qint32(0) << quint32(0)
        << quint32(0);

    for (int y = h - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            out << quint8(qBlue(row[x])) << quint8(qGreen(row[x])) << quint8(qRed(row[x]))
                << quint8(qAlpha(row[x]));
    }
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray bits(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            if (qAlpha(row[x]) == 0)
                bits[x / 8] = char(bits[x / 8] | (0x80 >> (x % 8)));
        }
        out.writeRawData(bits.constData(), bits.size());
    }
    return data;
}

} // namespace

bool writeIcoFile(const QImage &image, const QString &path, QString *error)
{
    if (image.isNull() || image.width() > 256 || image.height() > 256) {
        *error = QStringLiteral("icon image must be between 1 and 256 pixels square");
        return false;
    }
    if (QImageWriter::supportedImageFormats().contains("ico")) {
        QImageWriter writer(path, "ico");
        if (writer.write(image.convertToFormat(QImage::Format_ARGB32)))
            return true;
        *error = writer.errorString();
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray data = encodeIco(image);
    if (file.write(data) != data.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
