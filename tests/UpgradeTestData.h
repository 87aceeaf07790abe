#pragma once

// Packages, image files and expected wire bytes for the upgrade tests.

#include "TestData.h"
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

using testdata::bytes;
using testdata::header;
using testdata::imageFile;
using testdata::package;
using testdata::part;
using testdata::pattern;
using testdata::readFile;
using testdata::sha256Hex;
using testdata::writeFile;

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
