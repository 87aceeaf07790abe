/*
 * Builds a whole Windows icon file in memory and then writes it out in one go. Every image is
 * checked and encoded first, as PNG or as a bitmap by its size, because the directory at the front
 * needs each encoded length before it can be laid out. The encoded images follow the directory in
 * the same order. Any failure sets the error text, so that pointer must not be null, and returns
 * false.
 */
#include "IcoFile.h"

#include <QBuffer>
#include <QDataStream>
#include <QSaveFile>

namespace {

const quint16 kIconType = 1;          // resource type of an icon (2 would be a cursor)
const quint32 kHeaderSize = 6;        // reserved, type, image count
const quint32 kEntrySize = 16;        // one directory entry per image
const quint32 kBitmapHeaderSize = 40; // BITMAPINFOHEADER
// Windows reads a 256-pixel image stored as PNG; smaller ones as bitmaps,
// which every version reads.
const int kPngFromSize = 256;

// A bottom-up BGRA bitmap followed by its 1-bit transparency mask, the layout
// Windows reads for an icon image.
QByteArray bitmapImage(const QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    // One bit a pixel, each row padded to a multiple of four bytes: 16 pixels take 4 bytes, 48
    // take 8.
    const int maskStride = ((w + 31) / 32) * 4;
    const quint32 pixelBytes = quint32(w) * quint32(h) * 4;
    const quint32 maskBytes = quint32(maskStride) * quint32(h);

    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // The bitmap's height and size count the colour rows and the mask rows together.
    out << kBitmapHeaderSize << qint32(w) << qint32(2 * h) << quint16(1) << quint16(32)
        << quint32(0) << (pixelBytes + maskBytes) << qint32(0) << qint32(0) << quint32(0)
        << quint32(0);

    for (int y = h - 1; y >= 0; --y) {
        // This cast holds only for 32-bit pixels with plain alpha, which writeIcoFile() ensures by
        // converting first.
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            out << quint8(qBlue(row[x])) << quint8(qGreen(row[x])) << quint8(qRed(row[x]))
                << quint8(qAlpha(row[x]));
    }
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray bits(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: pixel 10 sets 0x20 in byte 1. Partly
            // transparent pixels stay unmarked and rely on their alpha byte.
            if (qAlpha(row[x]) == 0)
                bits[x / 8] = char(bits[x / 8] | (0x80 >> (x % 8)));
        }
        // Raw, because streaming a QByteArray with << would put its length in front.
        out.writeRawData(bits.constData(), bits.size());
    }
    return data;
}

QByteArray pngImage(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

bool writeIcoFile(const QList<QImage> &images, const QString &path, QString *error)
{
    QList<QByteArray> encoded;
    for (const QImage &source : images) {
        if (source.isNull() || source.width() != source.height() || source.width() > 256) {
            *error = QStringLiteral("icon images must be square, between 1 and 256 pixels");
            return false;
        }
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        encoded << (image.width() >= kPngFromSize ? pngImage(image) : bitmapImage(image));
        // pngImage() does not pass on the result of saving, so an empty array is what marks a
        // failure here.
        if (encoded.last().isEmpty()) {
            *error = QStringLiteral("cannot encode the %1-pixel image").arg(image.width());
            return false;
        }
    }
    if (encoded.isEmpty()) {
        *error = QStringLiteral("an icon needs at least one image");
        return false;
    }

    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << kIconType << quint16(encoded.size());
    // Offsets count from the start of the file: with three images the first one lies at 6 + 3 * 16
    // = 54.
    quint32 offset = kHeaderSize + kEntrySize * quint32(encoded.size());
    for (int i = 0; i < encoded.size(); ++i) {
        const int side = images.at(i).width();
        const quint8 stored = side == 256 ? 0 : quint8(side); // 0 stands for 256
        out << stored << stored << quint8(0) << quint8(0) << quint16(1) << quint16(32)
            << quint32(encoded.at(i).size()) << offset;
        offset += quint32(encoded.at(i).size());
    }
    for (const QByteArray &image : encoded)
        out.writeRawData(image.constData(), image.size());

    // QSaveFile replaces the target only on commit, so a failed write leaves an existing icon as
    // it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
