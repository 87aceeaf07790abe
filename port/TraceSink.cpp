#include "port/TraceSink.h"

#include "port/PrintableText.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <algorithm>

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

} // namespace

TraceSink::TraceSink() = default;

TraceSink::~TraceSink() = default;

bool TraceSink::open(const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex);
    file.setFileName(path);
    // Unbuffered: each record reaches the system in one write as it happens.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    clock.start();
    return true;
}

QString TraceSink::errorString() const
{
    return file.errorString();
}

QString TraceSink::fileName() const
{
    return file.fileName();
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
    std::lock_guard<std::mutex> lock(mutex);
    if (!file.isOpen())
        return;
    // Read under the lock, so the times in the file never go back.
    const qint64 us = clock.nsecsElapsed() / 1000;
    const QByteArray line = QByteArray::number(us / 1000000) + '.' +
                            QByteArray::number(us % 1000000).rightJustified(6, '0') + ' ' + kind +
                            ' ' + body + '\n';
    // A trace that cannot be written any more (a full disk) must not stop
    // the upgrade it records.
    file.write(line);
}

QString TraceSink::fileForPort(const QString &file, const QString &portName)
{
    QString name = portName.mid(lastSeparator(portName) + 1);
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || NotInFileNames.contains(c))
            c = QLatin1Char('_');
    }
    if (name.isEmpty())
        name = QStringLiteral("port");
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name (".trace") or sits in a folder's name is no extension.
    if (dot > lastSeparator(file) + 1)
        return file.left(dot) + QLatin1Char('-') + name + file.mid(dot);
    return file + QLatin1Char('-') + name;
}
