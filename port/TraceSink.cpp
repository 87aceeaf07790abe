#include "port/TraceSink.h"

#include "port/PrintableText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QVector>
#include <algorithm>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Characters a file name may not hold on one of the systems we run on.
const QString NotInFileNames = QStringLiteral("<>:\"/\\|?*");

// An argument that is empty or holds a blank in quotes, so the words of the
// command line can be told apart.
QString quoted(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')))
        return argument;
    return QLatin1Char('"') + argument + QLatin1Char('"');
}

int lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

// A port's name as parts of a path, "." and empty parts left out
// ("\\\\.\\COM10" gives COM10, "/dev/ttyUSB1" dev and ttyUSB1).
QStringList pathParts(const QString &portName)
{
    QStringList parts;
    for (const QString &part : portName.split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
        if (!part.isEmpty() && part != QLatin1String("."))
            parts << part;
    }
    return parts;
}

// The last depth parts, joined, as a file name may hold them.
QString fileNamePart(const QStringList &parts, int depth)
{
    QString name = parts.mid(std::max(0, int(parts.size()) - depth)).join(QLatin1Char('-'));
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || NotInFileNames.contains(c))
            c = QLatin1Char('_');
    }
    return name.isEmpty() ? QStringLiteral("port") : name;
}

QString withName(const QString &file, const QString &name)
{
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name (".trace") or sits in a folder's name is no extension.
    if (dot > lastSeparator(file) + 1)
        return file.left(dot) + QLatin1Char('-') + name + file.mid(dot);
    return file + QLatin1Char('-') + name;
}

// Each system words a missing folder its own way ("No such file or
// directory", "Path not found"); the user reads one sentence everywhere.
QString missingFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.absoluteDir().exists())
        return QString();
    return QStringLiteral("the folder %1 does not exist")
        .arg(QDir::toNativeSeparators(info.absolutePath()));
}

} // namespace

TraceSink::TraceSink() = default;

TraceSink::~TraceSink() = default;

bool TraceSink::open(const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex);
    file.setFileName(path);
    filePath = path;
    failed.clear();
    openError.clear();
    notRegular = false;
    // Unbuffered: each record reaches the system in one write as it happens.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
#if defined(Q_OS_UNIX)
    // Looked at through the descriptor it is opened with, so that what was
    // checked is what is written; O_NONBLOCK lets a FIFO without a reader fail.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        notRegular = true;
        return false;
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        const int savedErrno = errno;
        openError = missingFolder(path);
        if (openError.isEmpty())
            openError = QString::fromLocal8Bit(std::strerror(savedErrno));
        return false;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        notRegular = true;
        return false;
    }
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        !file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        openError = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        notRegular = true;
        return false;
    }
    if (!file.open(mode | QIODevice::Truncate)) {
        openError = missingFolder(path);
        return false;
    }
#endif
    clock.start();
    return true;
}

QString TraceSink::errorString() const
{
    if (notRegular)
        return QStringLiteral("it is not a regular file (a FIFO, a device, a socket or a folder)");
    if (!openError.isEmpty())
        return openError;
    return file.errorString();
}

void TraceSink::setFailureHandler(FailureHandler handler)
{
    std::lock_guard<std::mutex> lock(mutex);
    onFailure = std::move(handler);
}

QString TraceSink::failure() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return failed;
}

QString TraceSink::fileName() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return filePath;
}

std::shared_ptr<TraceSink> TraceSink::start(const QString &path, const QStringList &arguments,
                                            QString *error)
{
    auto trace = std::make_shared<TraceSink>();
    if (!trace->open(path)) {
        if (error)
            *error = trace->errorString();
        return nullptr;
    }
    trace->event(QStringLiteral("start ") +
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    trace->event(QCoreApplication::applicationName() + QLatin1Char(' ') +
                 QCoreApplication::applicationVersion());
    trace->event(QStringLiteral("system %1, %2 %3, %4")
                     .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                          QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture()));
    trace->event(QStringLiteral("Qt %1 (built with %2)")
                     .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)));
    QStringList words;
    for (const QString &argument : arguments)
        words << quoted(argument);
    trace->event(QStringLiteral("command line ") + words.join(QLatin1Char(' ')));
    return trace;
}

void TraceSink::sent(const char *data, qint64 size)
{
    if (size > 0)
        write('>', QByteArray(data, int(size)).toHex(' ').toUpper());
}

void TraceSink::received(const char *data, qint64 size)
{
    if (size > 0)
        write('<', QByteArray(data, int(size)).toHex(' ').toUpper());
}

void TraceSink::event(const QString &words)
{
    write('#', oneLineText(words).toUtf8());
}

void TraceSink::write(char kind, const QByteArray &body)
{
    FailureHandler tell;
    QString why;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!file.isOpen() || !failed.isEmpty())
            return;
        // Read under the lock, so the times in the file never go back.
        const qint64 us = clock.nsecsElapsed() / 1000;
        const QByteArray line = QByteArray::number(us / 1000000) + '.' +
                                QByteArray::number(us % 1000000).rightJustified(6, '0') + ' ' +
                                kind + ' ' + body + '\n';
        // A write cut short by a full disk says why only when tried again.
        qint64 done = 0;
        while (done < line.size()) {
            const qint64 n = file.write(line.constData() + done, line.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        if (done == line.size())
            return;
        // A trace that cannot be written any more (a full disk) must not stop
        // the upgrade it records, but must not pass for a whole one either.
        failed = file.error() == QFileDevice::NoError
                     ? QStringLiteral("a record was written only in part")
                     : file.errorString();
        why = failed;
        tell = onFailure;
    }
    if (tell)
        tell(why);
}

QStringList TraceSink::filesForPorts(const QString &file, const QStringList &portNames)
{
    QVector<QStringList> parts;
    for (const QString &port : portNames)
        parts << pathParts(port);
    QVector<int> depth(portNames.size(), 1);
    // Deeper where two ports end alike, until they differ or run out of parts.
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (int i = 0; i < parts.size(); ++i) {
            for (int j = i + 1; j < parts.size(); ++j) {
                if (fileNamePart(parts[i], depth[i])
                        .compare(fileNamePart(parts[j], depth[j]), Qt::CaseInsensitive) != 0)
                    continue;
                for (const int k : {i, j}) {
                    if (depth[k] < parts[k].size()) {
                        ++depth[k];
                        deeper = true;
                    }
                }
            }
        }
    }
    // Case does not tell two files apart everywhere.
    QStringList files;
    QSet<QString> taken;
    for (int i = 0; i < parts.size(); ++i) {
        const QString name = fileNamePart(parts[i], depth[i]);
        QString path = withName(file, name);
        for (int n = 2; taken.contains(path.toLower()); ++n)
            path = withName(file, name + QLatin1Char('-') + QString::number(n));
        taken.insert(path.toLower());
        files << path;
    }
    return files;
}

void TraceSink::nameByPort(PortNamer portNamer)
{
    std::lock_guard<std::mutex> lock(mutex);
    namer = std::move(portNamer);
}

void TraceSink::portOpened(const QString &portName)
{
    FailureHandler tell;
    QString why;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!namer || !file.isOpen() || !failed.isEmpty())
            return;
        const QString target = namer(portName);
        namer = nullptr;
        // Closed for the move: Windows renames no open file.
        file.close();
        if (QFile::rename(filePath, target))
            filePath = target;
        file.setFileName(filePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        failed = file.errorString();
        why = failed;
        tell = onFailure;
    }
    if (tell)
        tell(why);
}
