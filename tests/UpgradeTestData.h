#pragma once

// Packages, image files and expected wire bytes for the upgrade tests.

#include "upgrade/UpgradeFailure.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QStringList>
#include <QtTest>
#include <mutex>

// A failure that differs from the expected one shows its fields and its sentence.
inline char *toString(const UpgradeFailure &failure)
{
    return QTest::toString(QStringLiteral("[axis %1, step %2, block %3, code %4] %5")
                               .arg(failure.axis)
                               .arg(int(failure.step))
                               .arg(failure.block)
                               .arg(failure.code)
                               .arg(failure.describe()));
}

namespace upgradetest {

inline QByteArray header(quint32 length, char first = 0)
{
    QByteArray h(4, Qt::Uninitialized);
    h[0] = first;
    h[1] = char(length >> 16);
    h[2] = char(length >> 8);
    h[3] = char(length);
    return h;
}

// Bytes that differ from block to block and from image to image.
inline QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
    return bytes;
}

inline QByteArray part(const QByteArray &image)
{
    return header(quint32(image.size())) + image;
}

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

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The first `blocks` program-block requests of an image, written out by hand
// from the protocol: 0x27, whole words in the block, the data, 0x20.
inline QByteArray blockRequests(const QByteArray &image, int blocks = -1)
{
    QByteArray wire;
    for (int at = 0, n = 0; at < image.size() && n != blocks; at += 512, ++n) {
        const QByteArray data = image.mid(at, 512);
        wire += char(0x27);
        wire += char(data.size() / 4);
        wire += data;
        wire += char(0x20);
    }
    return wire;
}

// Everything a successful upload of one image sends after the drain.
inline QByteArray uploadRequests(const QByteArray &image)
{
    return bytes({0x21, 0x20, 0x23, 0x20}) + blockRequests(image) + bytes({0x30, 0x20});
}

inline QByteArray axisCommand(int axis)
{
    return bytes({0xBB, 0x66, 0x13 + axis});
}

// Collects debug lines, from any thread, while it lives.
class DebugCapture
{
public:
    DebugCapture()
    {
        std::lock_guard<std::mutex> locker(mutex());
        store().clear();
        previous = qInstallMessageHandler(&DebugCapture::handler);
    }
    ~DebugCapture() { qInstallMessageHandler(previous); }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> locker(mutex());
        return store();
    }

private:
    // Not QMutex: the thread sanitizer cannot see into the system's Qt.
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &store()
    {
        static QStringList s;
        return s;
    }
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        if (type != QtDebugMsg)
            return;
        std::lock_guard<std::mutex> locker(mutex());
        store() << msg;
    }
    QtMessageHandler previous;
};

} // namespace upgradetest
