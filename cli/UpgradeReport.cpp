/*
 * Turns records into JSON lines or CSV rows and appends them to a report that several runs may
 * share. open() settles the path and format and refuses an unsuitable target early; append() then
 * takes a lock file for each record, examines the target again and adds the bytes. writeAside()
 * builds its bytes the same way but takes no lock. fieldNames() and values() describe one record
 * in parallel lists, and both formats are built from that pair. A failure leaves its sentence in
 * problem or in the caller's error text.
 */
#include "cli/UpgradeReport.h"

#include "records/DiskSync.h"
#include "records/JsonText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>

namespace {

// The one field written as a JSON number.
const QString NumberField = QStringLiteral("seconds");
// Longest header line read back; this version's is a few hundred bytes.
constexpr qint64 MaxHeaderBytes = 64 * 1024;

// The values of a record, in the order of fieldNames().
QStringList values(const GimbalRecord &r)
{
    // Paired with fieldNames() by index alone: a field added, removed or moved here must change
    // there at the same place, or values appear under wrong names and jsonLine() writes the wrong
    // one as a bare number.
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
            r.recordId,
            r.station,
            r.operatorName,
            r.batch,
            r.command,
            r.portLocation,
            r.expectedFirmware,
            GimbalRecord::verifiedName(r.verified),
            r.duplicateSerial ? QStringLiteral("yes") : QStringLiteral("no"),
            r.signedBy};
}

QString csvField(QString text)
{
    // A cell that begins like a formula would be run by a spreadsheet; the
    // texts come partly from the gimbal.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The mark goes in before the quoting, so it ends up inside the quotes: =A,1 becomes "'=A,1".
    // A plain -5 becomes '-5, and the summary takes the mark off again when it reads.
    if (!text.isEmpty() && formulaStarts.contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
    return text;
}

QString joined(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

// The first line of a file (without its line break) and whether it ended;
// the file's last byte.
struct Edges
{
    QByteArray firstLine;
    bool firstLineEnded = false;
    char lastByte = '\n';
};

bool readEdges(const QString &path, Edges *edges, QString *error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    const QByteArray head = in.read(MaxHeaderBytes);
    const int end = head.indexOf('\n');
    edges->firstLineEnded = end >= 0;
    edges->firstLine = end >= 0 ? head.left(end) : head;
    if (edges->firstLine.endsWith('\r'))
        edges->firstLine.chop(1);
    // An empty file keeps the default line break as its last byte, so nothing needs to be closed
    // off before the first record.
    if (in.size() > 0 && in.seek(in.size() - 1))
        in.getChar(&edges->lastByte);
    return true;
}

// The bytes of records for a file that already holds size bytes ending in
// lastByte.
QByteArray recordBytes(UpgradeReport::Format format, const QList<GimbalRecord> &records,
                       qint64 size, char lastByte)
{
    // A CSV file of size 0 gets header and rows; one of 120 bytes ending in x gets a line break
    // and rows. The two cases exclude each other, since one needs size above 0 and the other size
    // 0.
    QByteArray bytes;
    const bool csv = format == UpgradeReport::Format::Csv;
    // A line cut short (a power cut) is left as it is; ours starts afresh.
    if (size > 0 && lastByte != '\n')
        bytes = csv ? QByteArray("\r\n") : QByteArray("\n");
    if (csv && size == 0)
        bytes += UpgradeReport::csvHeader();
    for (const GimbalRecord &record : records)
        bytes += csv ? UpgradeReport::csvRow(record) : UpgradeReport::jsonLine(record);
    return bytes;
}

// Appends bytes whole and synced; a part of them (a full disk) is taken back.
bool appendSynced(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile out(path);
    // Asked before open(), which creates a missing file.
    const bool existed = out.exists();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = out.errorString();
        return false;
    }
    // The length to go back to, so that a failed write leaves no half record for the next one to
    // follow.
    const qint64 before = out.size();
    if (out.write(bytes) != bytes.size() || !DiskSync::file(out)) {
        *error = out.errorString();
        out.resize(before);
        return false;
    }
    // A new file also needs its entry in the folder on disk to survive a power cut.
    if (!existed)
        DiskSync::folderOf(path);
    return true;
}

} // namespace

QStringList UpgradeReport::fieldNames()
{
    return {"time",
            "tool_version",
            "package",
            "package_sha256",
            "port",
            "port_description",
            "serial",
            "hardware",
            "firmware_before",
            "firmware_after",
            "result",
            "failure",
            "failure_axis",
            "failure_step",
            "seconds",
            "record_id",
            "station",
            "operator",
            "batch",
            "command",
            "port_location",
            "expected_firmware",
            "verified",
            "duplicate_serial",
            "signed_by"};
}

QByteArray UpgradeReport::jsonLine(const GimbalRecord &record)
{
    // Joined by hand to keep the fields in the order of fieldNames(); a QJsonObject would sort
    // them by name. Seconds go in bare, as "seconds":12.5, the rest as quoted strings.
    const QStringList names = fieldNames();
    const QStringList fields = values(record);
    QByteArrayList members;
    for (int i = 0; i < names.size(); ++i) {
        const bool number = names.at(i) == NumberField;
        members << JsonText::string(names.at(i)) + ':' +
                       (number ? fields.at(i).toUtf8() : JsonText::string(fields.at(i)));
    }
    return '{' + members.join(',') + "}\n";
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

UpgradeReport::Format UpgradeReport::formatOf(const QString &path)
{
    // Case counts: report.CSV is taken as JSON Lines.
    return path.endsWith(QLatin1String(".csv")) ? Format::Csv : Format::JsonLines;
}

QString UpgradeReport::headerDifference(const QByteArray &headerLine)
{
    const QStringList ours = fieldNames();
    QStringList theirs;
    for (const QByteArray &name : headerLine.split(','))
        theirs << QString::fromUtf8(name.trimmed());
    if (theirs == ours)
        return QString();
    QStringList missing;
    QStringList extra;
    for (const QString &name : ours) {
        if (!theirs.contains(name))
            missing << name;
    }
    for (const QString &name : qAsConst(theirs)) {
        if (!ours.contains(name))
            extra << (name.isEmpty() ? QStringLiteral("an empty name") : name);
    }
    QStringList clauses;
    if (!missing.isEmpty())
        clauses << QStringLiteral("it lacks %1").arg(joined(missing));
    if (!extra.isEmpty())
        clauses
            << QStringLiteral("it has %1, which this version does not write").arg(joined(extra));
    // The same names in a different order, such as package before time, leave both lists empty;
    // rows added under that header would put values in wrong columns.
    if (clauses.isEmpty())
        clauses << QStringLiteral("its fields stand in another order");
    return QStringLiteral("its header is not the one this version writes (%1)")
        .arg(clauses.join(QStringLiteral("; ")));
}

bool UpgradeReport::open(const QString &path)
{
    file = path;
    kind = formatOf(path);
    problem.clear();
    const auto refuse = [this](const QString &why) {
        problem = QStringLiteral("Cannot write the report %1: %2.").arg(file, why);
        return false;
    };
    const QFileInfo info(path);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    if (!info.absoluteDir().exists())
        return refuse(QStringLiteral("the folder %1 does not exist").arg(folder));
    // Opening a pipe or a device could block or write where no record belongs.
    if (info.exists() && !info.isFile())
        return refuse(QStringLiteral("it is not a regular file"));
    QString why;
    // Appending nothing creates a missing file and shows that it can be opened for writing,
    // without touching the records in it.
    if (!appendSynced(path, QByteArray(), &why))
        return refuse(why);
    if (kind == Format::Csv) {
        // A new, empty CSV file has no ended line and passes; recordBytes() writes its header with
        // the first record.
        Edges edges;
        if (!readEdges(path, &edges, &why))
            return refuse(why);
        // A header still being written by another run is checked again at
        // each record, under the lock.
        if (edges.firstLineEnded) {
            const QString difference = headerDifference(edges.firstLine);
            if (!difference.isEmpty())
                return refuse(difference + QStringLiteral("; give a new file"));
        }
    }
    return true;
}

UpgradeReport::Outcome UpgradeReport::append(const GimbalRecord &record, int lockWaitMs)
{
    problem.clear();
    QLockFile lock(lockPath());
    // Only a lock whose owner has ended is taken over: a live run may hold it
    // as long as it likes, and then records wait.
    lock.setStaleLockTime(0);
    const auto fail = [&](const QString &why) {
        problem = QStringLiteral("Cannot write the record of %1 to the report %2: %3.")
                      .arg(record.port, file, why);
        return Outcome::Failed;
    };
    if (!lock.tryLock(lockWaitMs)) {
        // Held by someone else is not an error: problem stays empty and the caller tries again.
        // Other lock errors, such as a folder without write permission, fail the record.
        if (lock.error() == QLockFile::LockFailedError)
            return Outcome::Locked;
        return fail(QStringLiteral("the lock %1 cannot be made in its folder").arg(lockPath()));
    }
    // Everything about the file is looked up under the lock, since another run may have written to
    // it or it may have been replaced after open(). Two runs on an empty CSV file thus cannot both
    // see size 0 and write two headers.
    const QFileInfo info(file);
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("it is no longer a regular file"));
    Edges edges;
    QString why;
    const qint64 size = info.exists() ? info.size() : 0;
    if (size > 0 && !readEdges(file, &edges, &why))
        return fail(why);
    if (kind == Format::Csv && size > 0) {
        // A complete header without its line break passes too; recordBytes() then adds the break.
        const QString difference = headerDifference(edges.firstLine);
        if (!difference.isEmpty())
            return fail(difference);
    }
    if (!appendSynced(file, recordBytes(kind, {record}, size, edges.lastByte), &why))
        return fail(why);
    return Outcome::Written;
}

bool UpgradeReport::writeAside(const QString &path, Format format,
                               const QList<GimbalRecord> &records, QString *error)
{
    // A new file starts with the CSV header, so it is readable as a report by itself. If the file
    // already holds records, these are added after them, and its header is not compared.
    const QFileInfo info(path);
    Edges edges;
    const qint64 size = info.exists() ? info.size() : 0;
    if (size > 0 && !readEdges(path, &edges, error))
        return false;
    return appendSynced(path, recordBytes(format, records, size, edges.lastByte), error);
}
