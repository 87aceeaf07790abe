#pragma once

#include <QByteArray>
#include <QString>

// The SHA-256 a package is published with: given by the user, or in a file
// FILE.sha256 beside the package as sha256sum writes it ("HEX  NAME", "HEX
// *NAME" or "SHA256 (NAME) = HEX"). A checksum that cannot be read or makes
// no sense refuses the package as a wrong one does: it is never passed over.
class PackageChecksum
{
public:
    enum class Source {
        None,    // neither given nor beside the package
        Given,   // on the command line
        Sidecar, // in FILE.sha256
    };

    enum class Problem {
        None,
        Mismatch,          // the package's bytes have another SHA-256
        GivenMalformed,    // the given hash is not 64 hexadecimal digits
        SidecarUnreadable, // FILE.sha256 is there but cannot be read
        SidecarMalformed,  // FILE.sha256 holds no single valid checksum of the package
    };

    static constexpr int DigestBytes = 32;
    // A checksum file is a few lines; anything larger is not one.
    static constexpr qint64 MaxSidecarBytes = 64 * 1024;

    // What the package is expected to hash to, and from where.
    struct Expectation
    {
        Source source = Source::None;
        Problem problem = Problem::None;
        QByteArray digest; // DigestBytes raw bytes when found
        QString sidecar;   // the checksum file looked at, for messages
        QString detail;    // what is wrong with the checksum file

        bool ok() const { return problem == Problem::None; }
        bool hasDigest() const { return ok() && source != Source::None; }
    };

    // The outcome of a check of the package against its expectation.
    struct Verdict
    {
        Expectation expectation;
        Problem problem = Problem::None;
        QByteArray actual; // the package's digest

        bool ok() const { return problem == Problem::None; }
    };

    // package + ".sha256".
    static QString sidecarPath(const QString &package);

    // 64 hexadecimal digits in either case as 32 bytes; empty otherwise.
    static QByteArray parseDigest(const QString &hex);

    // The digest a checksum file's text lists for the file named fileName
    // (its last path component is compared). Comment and empty lines are
    // skipped; every other line must be a checksum line, and the lines that
    // name the file must agree. Empty, with why set, when there is none.
    static QByteArray digestFromSums(const QByteArray &text, const QString &fileName, QString *why);

    // The given hash when there is one, else the checksum file beside the
    // package when there is one, else none.
    static Expectation expected(const QString &package, const QString &given = QString());

    // The expectation and the digest of the package's bytes, already read
    // whole (PackageCheck), compared. A package with no checksum passes.
    static Verdict verifyBytes(const QString &package, const QByteArray &bytes,
                               const QString &given = QString());

    // A plain English phrase for a message about the package, e.g. "its
    // SHA-256 is 5e1c... but fw.bin.sha256 gives 9a0b..."; empty for a pass.
    static QString describe(const Verdict &verdict);
    // The phrase without the figures.
    static QString describe(Problem problem);

    // The line sha256sum writes for fileName: hexadecimal digest, two
    // spaces, the name, a newline.
    static QByteArray sumLine(const QByteArray &digest, const QString &fileName);
};
