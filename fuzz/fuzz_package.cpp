// libFuzzer target: any file as a firmware package, through the check, the
// in-memory cut and the split into image files. Each result is compared with
// a plain reading of the format: three parts of a 4-byte header (byte 0
// ignored, a 24-bit big-endian length) and that many bytes.

#include "upgrade/FirmwarePackage.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

// The abort is what makes libFuzzer stop and save the input as a crash.
[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "fuzz_package: %s\n", what);
    abort();
}

void require(bool condition, const char *what)
{
    if (!condition)
        fail(what);
}

using Check = FirmwarePackage::Check;

// What a correct reading must give. Without a fault, result stays Ok and axis -1, the values the
// report is compared with.
struct Expected
{
    Check result = Check::Ok;
    int axis = -1;
    std::array<QByteArray, 3> images;
    std::array<bool, 3> present{}; // the part's header was read
};

// Walks the three parts and notes the first fault only, but reads on after it so that later images
// are compared too. Take 00 00 00 02 AA BB 00 00 00 05 CC: the first image is AA BB, the second is
// cut to CC and noted as TruncatedImage on axis 1, and the third finds no bytes left, which
// changes the verdict no more.
Expected readPlainly(const QByteArray &p)
{
    Expected e;
    auto note = [&e](Check c, int axis) {
        if (e.result == Check::Ok) {
            e.result = c;
            e.axis = axis;
        }
    };
    qint64 at = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (p.size() - at < 4) {
            note(Check::TruncatedHeader, axis);
            break;
        }
        // Each byte goes through quint8 because char may be signed, and FF would otherwise spread
        // into the higher bits. 01 02 03 gives 66051.
        const quint32 length = quint32(quint8(p[int(at + 1)])) << 16 |
                               quint32(quint8(p[int(at + 2)])) << 8 |
                               quint32(quint8(p[int(at + 3)]));
        at += 4;
        const qint64 got = std::min<qint64>(length, p.size() - at);
        // A part with no bytes is a null array, not just an empty one: the null-ness is compared
        // later, and QDataStream writes the two differently.
        e.images[axis] = got > 0 ? p.mid(int(at), int(got)) : QByteArray();
        e.present[axis] = true;
        at += got;
        if (length == 0) {
            note(Check::EmptyImage, axis);
        } else if (got < qint64(length)) {
            note(Check::TruncatedImage, axis);
        }
    }
    return e;
}

// A 32-bit big-endian length and the bytes, so AA BB becomes 00 00 00 02 AA BB; a null array
// becomes the length FF FF FF FF alone.
QByteArray imageFileBytes(const QByteArray &image)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << image;
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One folder for the whole process, made at the first call and shared by all runs.
QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        fail("no temporary directory");
    return dir;
}

// The split writes one debug line per part; at thousands of runs a second
// they would only slow the fuzzer down.
void dropDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropDebug);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray package(reinterpret_cast<const char *>(data), int(size));
    const Expected expected = readPlainly(package);

    const FirmwarePackage::Report report = FirmwarePackage::inspectBytes(package);
    require(report.result == expected.result, "check result differs from the format");
    require(report.axis == expected.axis, "check names the wrong part");
    require(!FirmwarePackage::describe(report).isEmpty(), "no description");
    require(!FirmwarePackage::describe(report.result, report.axis).isEmpty(),
            "no short description");

    const std::array<QByteArray, 3> images = FirmwarePackage::images(package);
    qint64 used = 0;
    for (int a = 0; a < 3; ++a) {
        require(images[a] == expected.images[a], "an image differs from the format");
        require(images[a].isNull() == expected.images[a].isNull(), "image null-ness differs");
        // A header that was read counts its 4 bytes even when its image is empty.
        used += expected.present[a] ? 4 + images[a].size() : 0;
    }
    require(used <= qint64(size), "images and headers exceed the input");
    if (report.result == Check::Ok) {
        for (int a = 0; a < 3; ++a)
            require(!images[a].isEmpty(), "a checked package has an empty image");
        // 12 is the three 4-byte headers. Bytes after the third part are allowed, hence "at most"
        // and not "equal".
        require(12 + images[0].size() + images[1].size() + images[2].size() <= qint64(size),
                "a checked package does not fit its file");
    }

    // The split writes what the cut gave, as QDataStream writes a QByteArray.
    const QDir dir(workDir().path());
    const QString file = dir.filePath(QStringLiteral("package.bin"));
    {
        // The inner block closes the file, and so flushes it, before the splitter opens it.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(package) != package.size())
            fail("cannot write the package file");
    }
    FirmwarePackage splitter;
    const FirmwarePackage::Report split = splitter.splitIntoImages(file, dir.path());
    require(split.result == report.result && split.axis == report.axis,
            "split verdict differs from the check");
    for (int a = 0; a < 3; ++a) {
        const QString path = dir.filePath(FirmwarePackage::imageFileName(a));
        require(readAll(path) == imageFileBytes(expected.images[a]), "image file differs");
        // Removed so that an image left by this input cannot pass for one that a later split
        // failed to write.
        QFile::remove(path);
    }
    QFile::remove(file);
    return 0;
}
