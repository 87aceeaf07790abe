#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>

class QCryptographicHash;
class QFile;

// A firmware package: three parts x, y, z, each a 4-byte header (byte 0
// ignored, bytes 1..3 a big-endian 24-bit length) and that many image bytes.
class FirmwarePackage
{
public:
    enum class Check {
        Ok,
        Unreadable,       // the file cannot be opened or read
        TruncatedHeader,  // the package ends inside one of the three headers
        TruncatedImage,   // a declared image reaches past the end
        EmptyImage,       // a part declares no bytes
        ImagesNotWritten, // the split could not write an image file
    };

    static constexpr int HeaderSize = 4;
    static constexpr int AxisCount = 3;

    // The outcome of a check with the figures a message needs.
    struct Report
    {
        Check result = Check::Ok;
        int axis = -1;        // the part at fault, -1 when none
        quint32 declared = 0; // its declared image length
        qint64 present = 0;   // bytes of its header or image that exist
        QString error;        // why the file cannot be read or an image written

        bool ok() const { return result == Check::Ok; }
    };

    // Checks a package before anything goes to the gimbal: the verdict, the
    // part at fault and its figures, which describe() turns into a plain
    // English sentence, e.g. "the y image is declared as 4096 bytes but the
    // file ends after 100". Anything but a regular file (a pipe, a device, a
    // directory) is unreadable and is never opened: reading it could block.
    static Report inspect(const QString &fileName);
    static Report inspectBytes(const QByteArray &package);
    static QString describe(const Report &report);
    // The sentence without the figures.
    static QString describe(Check result, int axis);

    // The three images of a package in memory, in the order x, y, z; the
    // images are cut as the split cuts them (a short part keeps what exists).
    static std::array<QByteArray, AxisCount> images(const QByteArray &package);

    // Reads the package once and writes the three image files "m_x.bin",
    // "m_y.bin" and "m_z.bin" into directory: a 32-bit big-endian length
    // (0xFFFFFFFF for an empty part) and the image bytes, as QDataStream
    // writes a QByteArray. Returns inspect()'s verdict on the bytes it read,
    // or ImagesNotWritten when those passed but a file was not written
    // completely; ok() means the images are the package's and may be
    // flashed. A package that fails its check still gets the images it
    // holds; an unreadable one gets none. With hash, every byte of the file
    // that was read, to its end, is added to it: the bytes cut are the bytes
    // hashed.
    Report splitIntoImages(const QString &fileName, const QString &directory,
                           QCryptographicHash *hash = nullptr);
    // The same for a package already read (and checked, PackageCheck): its
    // bytes are cut and written, the file is not read again.
    static Report writeImages(const QByteArray &package, const QString &directory);

    // Opens file for reading unless it is anything but a regular file (a
    // pipe, a device, a directory): opening or reading those could block.
    // False with why set when it is refused or does not open.
    static bool openRegularFile(QFile &file, QString *why);

    static QString imageFileName(int axis); // "m_x.bin", "m_y.bin", "m_z.bin"
    // The axis of a part by its index (0 x, 1 y, 2 z), as files and
    // messages name it; '?' for any other index.
    static QChar axisLetter(int axis);
};
