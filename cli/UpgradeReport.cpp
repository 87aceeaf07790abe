#include "cli/UpgradeReport.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// How long a record waits for another run to finish writing its own.
constexpr int LockWaitMs = 10000;

// The values of a record, in the order of fieldNames(); seconds is a number.
QStringList values(const GimbalRecord &r)
{
    return {r.time,
            r.toolVersion,
            r.package,
            r.packageSha256,
            r.port,
            r.portDescription,
            r.serial,
            r.hardware,
            r.firmwareBefore,
            r.firmwareAfter,
            GimbalRecord::resultName(r.result),
            r.failure,
            r.failureAxis,
            r.failureStep,
            QString::number(r.seconds, 'f', 1),
            r.recordId};
}

QString jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

QString csvField(QString text)
{
    // A cell that begins like a formula would be run by a spreadsheet; the
    // texts come partly from the gimbal.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
    return text;
}

// Hands what was written to the disk, not only to the system.
bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#if defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

QStringList UpgradeReport::fieldNames()
{
    return {"time",           "tool_version", "package",
            "package_sha256", "port",         "port_description",
            "serial",         "hardware",     "firmware_before",
            "firmware_after", "result",       "failure",
            "failure_axis",   "failure_step", "seconds",
            "record_id"};
}

QByteArray UpgradeReport::jsonLine(const GimbalRecord &record)
{
    const QStringList names = fieldNames();
    const QStringList fields = values(record);
    QStringList members;
    for (int i = 0; i < names.size(); ++i) {
        const bool number = names.at(i) == QLatin1String("seconds");
        members << jsonString(names.at(i)) + QLatin1Char(':') +
                       (number ? fields.at(i) : jsonString(fields.at(i)));
    }
    return (QLatin1Char('{') + members.join(QLatin1Char(',')) + QStringLiteral("}\n")).toUtf8();
}

QByteArray UpgradeReport::csvHeader()
{
    return (fieldNames().join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray UpgradeReport::csvRow(const GimbalRecord &record)
{
    QStringList cells;
    for (const QString &field : values(record))
        cells << csvField(field);
    return (cells.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

bool UpgradeReport::underLock(const std::function<bool()> &write)
{
    QLockFile lock(file + QStringLiteral(".lock"));
    if (!lock.tryLock(LockWaitMs)) {
        problem = lock.error() == QLockFile::LockFailedError
                      ? QStringLiteral("another program holds the lock %1.lock").arg(file)
                      : QStringLiteral("the lock %1.lock cannot be made").arg(file);
        return false;
    }
    return write();
}

bool UpgradeReport::open(const QString &path)
{
    file = path;
    format = path.endsWith(QLatin1String(".csv")) ? Format::Csv : Format::JsonLines;
    problem.clear();
    // Opening a pipe or a device could block or write where no record belongs.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        problem = QStringLiteral("Cannot write the report %1: it is not a regular file.").arg(path);
        return false;
    }
    const bool ok = underLock([this] {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Append))
            return true;
        problem = out.errorString();
        return false;
    });
    if (!ok)
        problem = QStringLiteral("Cannot write the report %1: %2.").arg(path, problem);
    return ok;
}

bool UpgradeReport::append(const GimbalRecord &record)
{
    const bool ok = underLock([&] {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
            problem = out.errorString();
            return false;
        }
        const qint64 before = out.size();
        QByteArray bytes;
        if (format == Format::Csv) {
            // Decided under the lock, so two new runs write one header.
            if (before == 0)
                bytes = csvHeader();
            bytes += csvRow(record);
        } else {
            bytes = jsonLine(record);
        }
        if (out.write(bytes) != bytes.size() || !syncToDisk(out)) {
            problem = out.errorString();
            // A part of a record (a full disk) goes again.
            out.resize(before);
            return false;
        }
        return true;
    });
    if (!ok)
        problem = QStringLiteral("Cannot write the record of %1 to the report %2: %3.")
                      .arg(record.port, file, problem);
    return ok;
}
