#pragma once

// Bytes, files and firmware packages for every test, written out here and
// not taken from the tool. Qt Core only.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QString>
#include <initializer_list>

namespace testdata {

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Bytes that differ from block to block and from image to image.
inline QByteArray pattern(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31 + seed * 97 + (i >> 8)) & 0xFF);
    return data;
}

// The SHA-256 of bytes as sha256sum prints it: 64 lower-case hex digits.
inline QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// The header of a package's part: byte 0, which carries nothing (not 0 by
// default, so that a reader that used it would be seen), then the image's
// length as 24 bits, big-endian.
inline QByteArray header(quint32 length, char first = 0x5A)
{
    QByteArray h(4, Qt::Uninitialized);
    h[0] = first;
    h[1] = char(length >> 16);
    h[2] = char(length >> 8);
    h[3] = char(length);
    return h;
}

// A part declaring its image's own length, or declared bytes.
inline QByteArray part(const QByteArray &image, int declared = -1)
{
    return header(quint32(declared < 0 ? image.size() : declared)) + image;
}

// A package: the x, y and z parts.
inline QByteArray package(const QByteArray &x, const QByteArray &y, const QByteArray &z)
{
    return part(x) + part(y) + part(z);
}

// An image file: 32-bit big-endian length and the bytes, as QDataStream writes them.
inline QByteArray imageFile(const QByteArray &image)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << image;
    return out;
}

} // namespace testdata
