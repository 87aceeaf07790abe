// A package against its published SHA-256: the checksum file's lines as
// sha256sum writes and reads them, the given hash over the file, the files
// that are refused, and the split that hashes what it cuts.

#include "FifoPackage.h"
#include "UpgradeTestData.h"
#include "upgrade/FirmwarePackage.h"
#include "upgrade/PackageChecksum.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Problem = PackageChecksum::Problem;
using Source = PackageChecksum::Source;
// Lets the enum travel in a QVariant, which the addColumn and QFETCH calls for these types need.
// The macro has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(PackageChecksum::Problem)
Q_DECLARE_METATYPE(PackageChecksum::Source)

using namespace upgradetest;

namespace {

// The constants down to Upper are each built from an earlier one, so their order matters: Digest
// hashes Package, Hex spells Digest, Upper recases Hex.
const QByteArray Package = package(pattern(700, 1), pattern(300, 2), pattern(500, 3));
const QByteArray Digest = QCryptographicHash::hash(Package, QCryptographicHash::Sha256);
const QByteArray Hex = Digest.toHex();
const QByteArray Upper = Hex.toUpper();
// A well-formed digest of other bytes: a row that uses it fails on the value, not on the form.
const QByteArray OtherHex = QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex();

} // namespace

// Qt Test calls each slot once per row of the _data slot that shares its name, so a case is added
// as a row there and not as a new slot.
class tst_PackageChecksum : public QObject
{
    Q_OBJECT
private slots:
    void sums_data();
    void sums();
    void verify_data();
    void verify();
    void sumLineReadsBack_data();
    void sumLineReadsBack();
    void splitHashesWhatItCuts_data();
    void splitHashesWhatItCuts();

private:
    // The package fw.bin with these bytes in a fresh folder; its path.
    QString writePackage(const QByteArray &bytes);

    // Held here so that the folder outlives writePackage: the tests go on to add a sidecar or cut
    // images in it. It is null until writePackage has run.
    std::unique_ptr<QTemporaryDir> dir;
};

// Replacing dir deletes the folder of the row before, so no sidecar is left over for the next one.
// A failure comes back as an empty path, since QVERIFY cannot be used in a function that returns a
// value; callers verify the path themselves.
QString tst_PackageChecksum::writePackage(const QByteArray &bytes)
{
    dir.reset(new QTemporaryDir);
    const QString path = dir->filePath("fw.bin");
    return dir->isValid() && writeFile(path, bytes) ? path : QString();
}

// An accepted row has a digest and an empty reason, a refused one an empty digest and the reason's
// full text.
void tst_PackageChecksum::sums_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("hex"); // empty: refused
    QTest::addColumn<QString>("why");

    // As sha256sum writes them, and what sha256sum -c reads besides.
    QTest::newRow("text mode") << Hex + "  fw.bin\n" << Hex << QString();
    // The asterisk is sha256sum's binary mark and no part of the name.
    QTest::newRow("binary mode") << Hex + " *fw.bin\n" << Hex << QString();
    QTest::newRow("tag") << "SHA256 (fw.bin) = " + Hex + "\n" << Hex << QString();
    // Hex is still expected: the digest comes back as raw bytes, and toHex spells those in lower
    // case.
    QTest::newRow("upper case") << Upper + "  fw.bin\n" << Hex << QString();
    QTest::newRow("no final newline") << Hex + "  fw.bin" << Hex << QString();
    // A carriage return left on the name would make it differ from fw.bin, and the file would seem
    // to list nothing for the package.
    QTest::newRow("CRLF") << Hex + "  fw.bin\r\n" << Hex << QString();
    QTest::newRow("one blank, tab") << Hex + " fw.bin\n" + Hex + "\tfw.bin\n" << Hex << QString();
    QTest::newRow("comments, empty lines, blanks before")
        << "# release 1.2\n\n  " + Hex + "  fw.bin\n\n"
        << Hex << QString();
    // Only the last part of a listed path counts: dist/v1/fw.bin serves for /some/where/fw.bin.
    QTest::newRow("made from another folder") << Hex + "  dist/v1/fw.bin\n" << Hex << QString();
    // fw.bin.old has a different sum, so matching names by their beginning would turn this row
    // into a conflict between two checksums.
    QTest::newRow("a list of several files")
        << OtherHex + "  notes.txt\n" + Hex + "  ./fw.bin\n" + OtherHex + "  fw.bin.old\n"
        << Hex << QString();
    // Repeats are compared as digests, not as text: the second line differs in case and in mode
    // but gives the same 32 bytes.
    QTest::newRow("the same sum twice") << Hex + "  fw.bin\n" + Upper + " *fw.bin\n"
                                        << Hex << QString();

    QTest::newRow("empty") << QByteArray() << QByteArray() << "it lists no checksum for fw.bin";
    QTest::newRow("comments only")
        << QByteArray("# nothing\n\n") << QByteArray() << "it lists no checksum for fw.bin";
    QTest::newRow("names another file") << Hex + "  firmware.bin\n"
                                        << QByteArray() << "it lists no checksum for fw.bin";
    // Windows file names do not tell case apart.
#if defined(Q_OS_WIN)
    QTest::newRow("name differs in case") << Hex + "  FW.BIN\n" << Hex << QString();
#else
    QTest::newRow("name differs in case") << Hex + "  FW.BIN\n"
                                          << QByteArray() << "it lists no checksum for fw.bin";
#endif
    // Neither the first nor the last line wins; a contradiction refuses the file.
    QTest::newRow("two sums for the file")
        << Hex + "  fw.bin\n" + OtherHex + "  fw.bin\n"
        << QByteArray() << "it gives two different checksums for fw.bin";
    // The NUL is added as a one-byte array because a string literal would end at it. A name cut
    // there would read as fw.bin and be accepted.
    QTest::newRow("a NUL in the name") << Hex + "  fw.bin" + QByteArray(1, '\0') + ".old\n"
                                       << QByteArray() << "it lists no checksum for fw.bin";
    QTest::newRow("63 digits") << Hex.left(63) + "  fw.bin\n"
                               << QByteArray() << "line 1 is not a checksum line";
    // The extra digit stands where the separator belongs, so the line must not be read as 64
    // digits and a name starting with 0.
    QTest::newRow("65 digits") << Hex + "0  fw.bin\n"
                               << QByteArray() << "line 1 is not a checksum line";
    // The length is right, 63 digits and a g, so counting characters is not enough.
    QTest::newRow("not hexadecimal") << Hex.left(63) + "g  fw.bin\n"
                                     << QByteArray() << "line 1 is not a checksum line";
    QTest::newRow("no name") << Hex + "  \n" << QByteArray() << "line 1 is not a checksum line";
    QTest::newRow("hash alone") << Hex + "\n" << QByteArray() << "line 1 is not a checksum line";
    QTest::newRow("a bad line among good ones") << Hex + "  fw.bin\nsee the release notes\n"
                                                << QByteArray() << "line 2 is not a checksum line";
    QTest::newRow("tag without its hash")
        << QByteArray("SHA256 (fw.bin) = \n") << QByteArray() << "line 1 is not a checksum line";
    // Well formed except for its length: 32 digits where SHA-256 has 64.
    QTest::newRow("MD5 sized") << QByteArray("d41d8cd98f00b204e9800998ecf8427e  fw.bin\n")
                               << QByteArray() << "line 1 is not a checksum line";
}

void tst_PackageChecksum::sums()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, hex);
    QFETCH(QString, why);

    QString reason;
    // No file is made at this path; it supplies the name to look for, and the sums come from text
    // alone.
    const QByteArray digest = PackageChecksum::digestFromSums(text, "/some/where/fw.bin", &reason);
    QCOMPARE(digest.toHex(), hex);
    QCOMPARE(reason, why);
}

void tst_PackageChecksum::verify_data()
{
    // Null and empty differ here: null makes no sidecar, while QByteArray("") makes one of zero
    // bytes. The words in angle brackets make something other than a regular file.
    QTest::addColumn<QByteArray>("sidecar"); // null: none; "<dir>", "<dangling>", "<pipe>"
    QTest::addColumn<QString>("given");
    QTest::addColumn<Source>("source");
    QTest::addColumn<Problem>("problem");
    QTest::addColumn<QString>("phrase"); // {dir}: the package's folder

    const QString given = QString::fromLatin1(Hex);
    const QString wrong = QString::fromLatin1(OtherHex);
    const QByteArray goodLine = Hex + "  fw.bin\n";
    const QByteArray wrongLine = OtherHex + "  fw.bin\n";
    // The actual hash comes first, the expected one second. The folder stays a placeholder because
    // verify() makes a new one for each row.
    const QString mismatch =
        QStringLiteral("its SHA-256 is %1, but {dir}/fw.bin.sha256 gives %2").arg(given, wrong);

    // A package without a checksum is no problem in itself; Source::None tells it apart from one
    // that was compared and matched.
    QTest::newRow("no checksum") << QByteArray() << QString() << Source::None << Problem::None
                                 << QString();
    QTest::newRow("sidecar matches")
        << goodLine << QString() << Source::Sidecar << Problem::None << QString();
    QTest::newRow("sidecar in upper case")
        << Upper + "  fw.bin\n"
        << QString() << Source::Sidecar << Problem::None << QString();
    QTest::newRow("sidecar mismatches")
        << wrongLine << QString() << Source::Sidecar << Problem::Mismatch << mismatch;
    // This is what sha256sum -c prints, not what it reads.
    QTest::newRow("sidecar malformed")
        << QByteArray("fw.bin: OK\n") << QString() << Source::Sidecar << Problem::SidecarMalformed
        << "its checksum file {dir}/fw.bin.sha256 cannot be used: line 1 is not a checksum line";
    QTest::newRow("sidecar empty")
        << QByteArray("") << QString() << Source::Sidecar << Problem::SidecarMalformed
        << "its checksum file {dir}/fw.bin.sha256 cannot be used: it "
           "lists no checksum for fw.bin";
    // The good line's 73 bytes put the file just over the limit. The rest is one long comment, so
    // a reader that stopped at the limit would find a valid sum and accept it; the size alone must
    // refuse it.
    QTest::newRow("sidecar too large")
        << goodLine + QByteArray("#").repeated(PackageChecksum::MaxSidecarBytes) << QString()
        << Source::Sidecar << Problem::SidecarMalformed
        << "its checksum file {dir}/fw.bin.sha256 cannot be used: it is larger than 64 KiB";
    QTest::newRow("sidecar is a folder")
        << QByteArray("<dir>") << QString() << Source::Sidecar << Problem::SidecarUnreadable
        << "its checksum file {dir}/fw.bin.sha256 cannot be read: it is a directory";
#if defined(Q_OS_UNIX)
    // The link is there although its target is not, so this must be reported as an unreadable
    // sidecar and not pass as "no checksum".
    QTest::newRow("sidecar is a dangling link")
        << QByteArray("<dangling>") << QString() << Source::Sidecar << Problem::SidecarUnreadable
        << "its checksum file {dir}/fw.bin.sha256 cannot be read: No such file or directory";
    // Opening a pipe to read waits until something opens it to write, so its kind has to be found
    // out before any open.
    QTest::newRow("sidecar is a pipe")
        << QByteArray("<pipe>") << QString() << Source::Sidecar << Problem::SidecarUnreadable
        << "its checksum file {dir}/fw.bin.sha256 cannot be read: it is not a regular file";
#endif

    QTest::newRow("given matches")
        << QByteArray() << given << Source::Given << Problem::None << QString();
    QTest::newRow("given in upper case")
        << QByteArray() << given.toUpper() << Source::Given << Problem::None << QString();
    QTest::newRow("given mismatches")
        << QByteArray() << wrong << Source::Given << Problem::Mismatch
        << QStringLiteral("its SHA-256 is %1, but the SHA-256 given is %2").arg(given, wrong);
    // A malformed given hash is an error of its own; it is neither dropped nor compared.
    QTest::newRow("given malformed")
        << QByteArray() << given.left(63) << Source::Given << Problem::GivenMalformed
        << "the SHA-256 given is not 64 hexadecimal digits";
    // The given hash is the user's word over the file's: the file is not read.
    QTest::newRow("given over a wrong sidecar")
        << wrongLine << given << Source::Given << Problem::None << QString();
    QTest::newRow("given over a malformed sidecar")
        << QByteArray("garbage") << given << Source::Given << Problem::None << QString();
    QTest::newRow("given over an unreadable sidecar")
        << QByteArray("<dir>") << given << Source::Given << Problem::None << QString();
    // The sidecar would have matched, but it does not rescue a wrong given hash.
    QTest::newRow("wrong given over a right sidecar")
        << goodLine << wrong << Source::Given << Problem::Mismatch
        << QStringLiteral("its SHA-256 is %1, but the SHA-256 given is %2").arg(given, wrong);
}

void tst_PackageChecksum::verify()
{
    QFETCH(QByteArray, sidecar);
    QFETCH(QString, given);
    QFETCH(Source, source);
    QFETCH(Problem, problem);
    QFETCH(QString, phrase);

    const QString path = writePackage(Package);
    QVERIFY(!path.isEmpty());
    // Where a publisher puts it: beside the package, the package's name and ".sha256".
    const QString sidecarPath = path + ".sha256";
#if defined(Q_OS_UNIX)
    // Declared out here so that the pipe lasts through verifyBytes and can be asked afterwards
    // whether a reader came.
    std::unique_ptr<FifoPackage> pipe;
    if (sidecar == "<pipe>") {
        pipe.reset(new FifoPackage(sidecarPath));
        QVERIFY(pipe->isValid());
    } else if (sidecar == "<dangling>") {
        // Nothing ever creates "gone", which leaves the link dangling.
        QVERIFY(QFile::link(dir->filePath("gone"), sidecarPath));
    }
#endif
    // Outside the #if, so that the folder rows run on every platform. The test for '<' below keeps
    // a placeholder from being written out as a sidecar's text.
    if (sidecar == "<dir>")
        QVERIFY(QDir().mkdir(sidecarPath));
    else if (!sidecar.isNull() && !sidecar.startsWith('<'))
        QVERIFY(writeFile(sidecarPath, sidecar));

    // The package's bytes are handed over in memory; the path leads to the sidecar and appears in
    // the messages.
    const PackageChecksum::Verdict verdict = PackageChecksum::verifyBytes(path, Package, given);
    QCOMPARE(verdict.expectation.source, source);
    QCOMPARE(verdict.problem, problem);
    QCOMPARE(verdict.ok(), problem == Problem::None);
    QCOMPARE(PackageChecksum::describe(verdict), phrase.replace("{dir}", dir->path()));
    // The row without a checksum is left out, so this test does not settle what actual holds when
    // there was nothing to compare with.
    if (problem == Problem::None && source != Source::None)
        QCOMPARE(verdict.actual, Digest);
#if defined(Q_OS_UNIX)
    if (pipe)
        QVERIFY2(!pipe->readerWasBlocked(), "the pipe was opened");
#endif
}

void tst_PackageChecksum::sumLineReadsBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain") << "fw.bin" << Hex + "  fw.bin\n";
    // The name goes into the line as UTF-8, and its blanks need no quoting: the name runs to the
    // end of the line.
    QTest::newRow("blanks and non-ASCII")
        << "Vantrel 固件 1.2.bin" << Hex + "  " + QString("Vantrel 固件 1.2.bin").toUtf8() + "\n";
#if defined(Q_OS_UNIX)
    // sha256sum escapes these and marks the line with a backslash.
    QTest::newRow("backslash and line break") << "a\\b\nc.bin"
                                              << "\\" + Hex + "  a\\\\b\\nc.bin\n";
#endif
}

// The written line is compared with a fixed text before it is read back; a round trip alone would
// pass if writer and reader shared the same mistake.
void tst_PackageChecksum::sumLineReadsBack()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, line);

    QCOMPARE(PackageChecksum::sumLine(Digest, name), line);
    QString why;
    QCOMPARE(PackageChecksum::digestFromSums(line, name, &why), Digest);
    QCOMPARE(why, QString());
}

void tst_PackageChecksum::splitHashesWhatItCuts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");

    QTest::newRow("package") << Package << true;
    // The 70000 bytes belong to no image, but a published sum covers the whole file, so the split
    // has to hash them too.
    QTest::newRow("bytes after z count") << Package + QByteArray(70000, '\x5A') << true;
    // The last image is 9 bytes short, so the split fails; the hash must still cover all the bytes
    // that are there.
    QTest::newRow("broken package") << Package.left(Package.size() - 9) << false;
}

void tst_PackageChecksum::splitHashesWhatItCuts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);

    const QString path = writePackage(bytes);
    QVERIFY(!path.isEmpty());
    // A hash object adds up whatever it is fed, so each row starts with a new one.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    FirmwarePackage firmwarePackage;
    // The images are cut into the folder that holds the package itself.
    const FirmwarePackage::Report report =
        firmwarePackage.splitIntoImages(path, dir->path(), &hash);
    QCOMPARE(report.ok(), ok);
    // Checked whether or not the split succeeded, against a hash taken separately over the same
    // bytes in memory.
    QCOMPARE(hash.result().toHex(),
             QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QTEST_GUILESS_MAIN(tst_PackageChecksum)
#include "tst_packagechecksum.moc"
