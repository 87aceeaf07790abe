/*
 * Decides whether a trace may go to a path and opens it only then. refusal() looks first at the
 * files the run uses, then at Windows device names, then at what already stands at the path; the
 * first objection is returned as a phrase, and an empty string means consent. start() must ask it
 * before TraceSink::start(), because opening the trace empties an existing file.
 */
#include "port/TraceTarget.h"

#include "port/TraceSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace {

// Enough of a file to see whether its first line is a record.
constexpr qint64 HeadBytes = 4096;

#if defined(Q_OS_WIN)
constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseSensitive;
#endif

// The same file under two names: a link, a relative path, another spelling.
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo x(a);
    const QFileInfo y(b);
    // Needs no file on disk, so "out/../t.txt" and "t.txt" match even before either exists.
    if (QDir::cleanPath(x.absoluteFilePath())
            .compare(QDir::cleanPath(y.absoluteFilePath()), FileNameCase) == 0)
        return true;
    // canonicalFilePath() is empty for a missing file, so two different missing files would
    // compare equal below.
    if (!x.exists() || !y.exists())
        return false;
    if (x.canonicalFilePath().compare(y.canonicalFilePath(), FileNameCase) == 0)
        return true;
#if defined(Q_OS_UNIX)
    // A hard link has a canonical path of its own.
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
#else
    return false;
#endif
}

#if defined(Q_OS_WIN)
// Names Windows opens as devices in any folder, with any extension.
bool isDeviceName(const QString &path)
{
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Only the part before the first dot counts: "nul.tar.txt" gives "nul", which matches in any
    // case.
    const QString base = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0).trimmed();
    return device.match(base).hasMatch();
}
#endif

} // namespace

TraceTarget::TraceTarget(QList<InUse> inUse) : files(std::move(inUse)) {}

bool TraceTarget::looksLikeTrace(const QByteArray &text)
{
    // "12.345678 > 4F" matches; the second alternative admits a record with nothing after its
    // kind, with or without a carriage return.
    static const QRegularExpression record(QStringLiteral("^\\d+\\.\\d{6} [<>#]( |\\r?$)"));
    const int end = text.indexOf('\n');
    // Without a newline the whole text is judged, so a first line longer than HeadBytes still
    // passes by its start.
    return record.match(QString::fromUtf8(end < 0 ? text : text.left(end))).hasMatch();
}

QString TraceTarget::refusal(const QString &path) const
{
    for (const InUse &file : files) {
        if (!file.path.isEmpty() && sameFile(path, file.path))
            return QStringLiteral("it is %1 of this run").arg(file.role);
    }
#if defined(Q_OS_WIN)
    if (isDeviceName(path))
        return QStringLiteral("Windows opens that name as a device");
#endif
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("it is a folder");
    if (info.exists() && !info.isFile())
        return QStringLiteral("it is not a regular file (a FIFO, a device or a socket)");
    if (info.exists()) {
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly))
            return existing.errorString();
        const QByteArray head = existing.read(HeadBytes);
        // An empty file passes, since replacing it loses nothing.
        if (!head.isEmpty() && !looksLikeTrace(head))
            return QStringLiteral("it exists and is not a trace, so it is left as it is");
    }
    return QString();
}

std::shared_ptr<TraceSink> TraceTarget::start(const QString &path, const QStringList &arguments,
                                              QString *error) const
{
    const QString why = refusal(path);
    if (!why.isEmpty()) {
        *error = why;
        return nullptr;
    }
    return TraceSink::start(path, arguments, error);
}
