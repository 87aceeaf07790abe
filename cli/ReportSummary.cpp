/*
 * Reads a report into rows of field names and texts, then counts them in several ways for a
 * printed summary or one JSON object. print() drives it: read() picks the format, readBytes()
 * fills rows and the count of broken lines, and text() or json() computes the figures from these
 * two. The counts work either on single records or on gimbals, which byGimbal() forms by grouping
 * row numbers under a serial number. Nothing is cached, so the figures follow whatever was read
 * last.
 */
#include "cli/ReportSummary.h"

#include "cli/CliText.h"
#include "cli/Console.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Shown for an empty value in the lists.
const QString NoValue = QStringLiteral("-");
// The first characters CSV cells get a quote mark before, against formulas.
const QString FormulaStarts = QStringLiteral("=+-@\t\r");

// Splits CSV text into rows of cells: quoted cells may hold commas, quotes
// ("") and line breaks.
QList<QStringList> csvRows(const QString &text)
{
    // any tells a blank line from a row whose only cell is empty: a blank line yields no row,
    // while a line holding just "" yields one with an empty cell.
    QList<QStringList> out;
    QStringList row;
    QString cell;
    bool quoted = false;
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // A doubled quote inside quotes stands for one: "a""b" gives a"b. This test must come
            // before the one for a closing quote.
            if (c == QLatin1Char('"') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
            any = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // A CR LF pair is one line break; a lone CR or LF ends a row as well.
            if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            if (any || !cell.isEmpty()) {
                row << cell;
                out << row;
            }
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    if (any || !cell.isEmpty()) {
        row << cell;
        out << row;
    }
    return out;
}

// A cell as it was before the guard against formulas.
QString unguarded(const QString &cell)
{
    // Undoes the mark csvField() sets: '=1 becomes =1, while 'abc keeps its quote mark because a
    // is no formula start.
    if (cell.size() >= 2 && cell.at(0) == QLatin1Char('\'') && FormulaStarts.contains(cell.at(1)))
        return cell.mid(1);
    return cell;
}

QString orDash(const QString &text)
{
    return text.isEmpty() ? NoValue : text;
}

bool passed(const QString &result)
{
    return result == QLatin1String("ok") || result == QLatin1String("skipped");
}

// "  name  count" lines, the names in one column.
QStringList table(const QMap<QString, int> &counts)
{
    // The dash for an empty name counts in the width too. With the names ok and failed the width
    // is 6, and the counts start 8 characters after the indent.
    int width = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        width = qMax(width, orDash(it.key()).size());
    QStringList lines;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        lines << QStringLiteral("  ") + orDash(it.key()).leftJustified(width + 2) +
                     QString::number(it.value());
    if (lines.isEmpty())
        lines << QStringLiteral("  none");
    return lines;
}

QJsonObject jsonCounts(const QMap<QString, int> &counts)
{
    QJsonObject object;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QString percent(int part, int whole)
{
    // No gimbals means no yield, and the test also prevents a division by zero; 7 of 8 gives 87.5
    // %.
    return whole == 0 ? NoValue : QStringLiteral("%1 %").arg(100.0 * part / whole, 0, 'f', 1);
}

} // namespace

int ReportSummary::print(const QString &path, bool json, FILE *out, FILE *err)
{
    ReportSummary summary;
    QString error;
    // Only an unreadable file gives 2; broken lines inside it are reported in the summary, and the
    // result stays 0.
    if (!summary.read(path, &error)) {
        CliText::writeLine(err, error);
        return 2;
    }
    if (json)
        Console::write(out, QString::fromUtf8(summary.json()));
    else
        CliText::writeLine(out, summary.text().join(QLatin1Char('\n')));
    return 0;
}

bool ReportSummary::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the report %1: %2.").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // By its first byte: a JSON object, or a CSV header.
    const bool csv = path.endsWith(QLatin1String(".csv")) ||
                     (!bytes.trimmed().startsWith('{') && !bytes.trimmed().isEmpty());
    // An empty file without the .csv ending is taken as JSON Lines and gives no records.
    readBytes(bytes, csv);
    return true;
}

void ReportSummary::readBytes(const QByteArray &bytes, bool csv)
{
    rows.clear();
    broken = 0;
    if (!csv) {
        // Each line is parsed by itself, so one cut short costs only that record.
        for (const QByteArray &line : bytes.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            QJsonParseError problem;
            const QJsonDocument document = QJsonDocument::fromJson(line, &problem);
            if (problem.error != QJsonParseError::NoError || !document.isObject()) {
                ++broken;
                continue;
            }
            Record record;
            const QJsonObject object = document.object();
            // Values become text so that both formats fill the same kind of record: 12.5 turns
            // into "12.5", and a value that is neither number nor string, such as null, into an
            // empty text.
            for (auto it = object.begin(); it != object.end(); ++it)
                record.insert(it.key(), it.value().isDouble()
                                            ? QString::number(it.value().toDouble())
                                            : it.value().toString());
            rows << record;
        }
        return;
    }
    const QList<QStringList> table = csvRows(QString::fromUtf8(bytes));
    if (table.isEmpty())
        return;
    const QStringList header = table.first();
    for (const QStringList &cells : table.mid(1)) {
        // Cells are matched to names by position, so a row with more or fewer cells than the
        // header cannot be assigned and counts as broken.
        if (cells.size() != header.size()) {
            ++broken;
            continue;
        }
        Record record;
        // The header of the file itself names the cells, so reports with other or reordered
        // columns are read too; a field they lack later reads as empty.
        for (int i = 0; i < header.size(); ++i)
            record.insert(header.at(i), unguarded(cells.at(i)));
        rows << record;
    }
}

QList<QList<int>> ReportSummary::byGimbal() const
{
    // Holds row numbers, in the order each serial number first appears: the serials A, none, A, B
    // give {0, 2}, {1}, {3}. No inner list is ever empty, which the callers' first() and last()
    // rely on.
    QList<QList<int>> gimbals;
    QHash<QString, int> index;
    for (int i = 0; i < rows.size(); ++i) {
        const QString serial = rows.at(i).value(QStringLiteral("serial"));
        if (serial.isEmpty()) {
            gimbals << QList<int>{i};
            continue;
        }
        auto it = index.find(serial);
        if (it == index.end()) {
            // The position the new list is about to get, so this must come before the append.
            index.insert(serial, gimbals.size());
            gimbals << QList<int>{i};
        } else {
            gimbals[*it] << i;
        }
    }
    return gimbals;
}

int ReportSummary::gimbals() const
{
    return byGimbal().size();
}

QMap<QString, int> ReportSummary::results() const
{
    QMap<QString, int> counts;
    for (const Record &record : rows)
        ++counts[record.value(QStringLiteral("result"))];
    return counts;
}

int ReportSummary::firstPassOk() const
{
    int count = 0;
    // passed() adds 1 or 0. A gimbal that failed first and was ok later does not count.
    for (const QList<int> &gimbal : byGimbal())
        count += passed(rows.at(gimbal.first()).value(QStringLiteral("result")));
    return count;
}

QMap<QString, int> ReportSummary::failures() const
{
    QMap<QString, int> counts;
    for (const Record &record : rows) {
        if (record.value(QStringLiteral("result")) != QLatin1String("failed"))
            continue;
        ++counts[orDash(record.value(QStringLiteral("failure_axis"))) + QLatin1Char(' ') +
                 orDash(record.value(QStringLiteral("failure_step")))];
    }
    return counts;
}

QMap<QString, int> ReportSummary::firmwareAfter() const
{
    QMap<QString, int> counts;
    // Last means last in the file; the time field is not compared.
    for (const QList<int> &gimbal : byGimbal())
        ++counts[rows.at(gimbal.last()).value(QStringLiteral("firmware_after"))];
    return counts;
}

QMap<QString, int> ReportSummary::perField(const QString &field) const
{
    QMap<QString, int> counts;
    // A record without the field counts under the empty name, which table() shows as a dash and
    // jsonCounts() keeps empty.
    for (const Record &record : rows)
        ++counts[record.value(field)];
    return counts;
}

QMap<QString, int> ReportSummary::repeatedSerials() const
{
    QMap<QString, int> counts;
    for (const QList<int> &gimbal : byGimbal()) {
        const QString serial = rows.at(gimbal.first()).value(QStringLiteral("serial"));
        if (!serial.isEmpty() && gimbal.size() > 1)
            counts.insert(serial, gimbal.size());
    }
    return counts;
}

QStringList ReportSummary::text() const
{
    QStringList lines;
    const int count = gimbals();
    lines << QStringLiteral("%1 records of %2 gimbals").arg(records()).arg(count);
    if (broken > 0)
        lines << QStringLiteral("%1 lines are no whole record and were left out").arg(broken);
    QStringList counts;
    const QMap<QString, int> byResult = results();
    for (auto it = byResult.cbegin(); it != byResult.cend(); ++it)
        counts << QStringLiteral("%1 %2").arg(it.value()).arg(orDash(it.key()));
    lines << QStringLiteral("Results: ") +
                 (counts.isEmpty() ? QStringLiteral("none") : counts.join(QStringLiteral(", ")));
    const int first = firstPassOk();
    // The percent text goes in first; its % sign is followed by a space, so the later arg() calls
    // do not take it for a place marker.
    lines << QStringLiteral("First-pass yield: %1 (%2 of %3 gimbals ok at their first record)")
                 .arg(percent(first, count))
                 .arg(first)
                 .arg(count);
    lines << QStringLiteral("Failures by axis and step:") << table(failures());
    lines << QStringLiteral("Gimbals by firmware after (their last record):")
          << table(firmwareAfter());
    lines << QStringLiteral("Records by station:") << table(perField(QStringLiteral("station")));
    lines << QStringLiteral("Records by batch:") << table(perField(QStringLiteral("batch")));
    lines << QStringLiteral("Serial numbers seen more than once:") << table(repeatedSerials());
    return lines;
}

QByteArray ReportSummary::json() const
{
    QJsonObject object;
    object.insert(QStringLiteral("records"), records());
    object.insert(QStringLiteral("gimbals"), gimbals());
    object.insert(QStringLiteral("unreadable_lines"), broken);
    object.insert(QStringLiteral("results"), jsonCounts(results()));
    const int count = gimbals();
    QJsonObject firstPass;
    firstPass.insert(QStringLiteral("ok"), firstPassOk());
    firstPass.insert(QStringLiteral("gimbals"), count);
    // A fraction here, not a percentage: 7 of 8 gives 0.875. With no gimbals it is 0, where text()
    // shows a dash.
    firstPass.insert(QStringLiteral("yield"), count == 0 ? 0.0 : double(firstPassOk()) / count);
    object.insert(QStringLiteral("first_pass"), firstPass);
    object.insert(QStringLiteral("failures"), jsonCounts(failures()));
    object.insert(QStringLiteral("firmware_after"), jsonCounts(firmwareAfter()));
    object.insert(QStringLiteral("stations"), jsonCounts(perField(QStringLiteral("station"))));
    object.insert(QStringLiteral("batches"), jsonCounts(perField(QStringLiteral("batch"))));
    object.insert(QStringLiteral("repeated_serials"), jsonCounts(repeatedSerials()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}
