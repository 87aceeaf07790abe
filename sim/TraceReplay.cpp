#include "TraceReplay.h"

#include "SimWire.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>

namespace {

// "SECONDS KIND BODY": six decimals, one of > < #, hex bytes or words.
const QRegularExpression RecordLine(QStringLiteral("^(\\d+)\\.(\\d{6}) ([<>#])(?: (.*))?$"));
const QRegularExpression HexBytes(QStringLiteral("^[0-9A-Fa-f]{2}( [0-9A-Fa-f]{2})*$"));
// The event the port layer writes when the device goes away.
const QString LinkLost = QStringLiteral("link lost");

} // namespace

bool TraceReplay::load(const QByteArray &text, QString *error)
{
    script.clear();
    expected.clear();
    expectedEnd.clear();
    QList<QByteArray> lines = text.split('\n');
    // Whatever follows the last line end was cut short.
    lines.removeLast();
    for (int i = 0; i < lines.size(); ++i) {
        QString line = QString::fromUtf8(lines.at(i));
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch m = RecordLine.match(line);
        const QString body = m.captured(4);
        const char kind = m.hasMatch() ? m.captured(3).at(0).toLatin1() : 0;
        if (!m.hasMatch() || (kind != '#' && !HexBytes.match(body).hasMatch())) {
            *error = QStringLiteral("line %1 is not a trace record").arg(i + 1);
            return false;
        }
        Record record;
        record.line = i + 1;
        record.kind = kind;
        record.us = m.captured(1).toLongLong() * 1000000 + m.captured(2).toLongLong();
        if (kind == '#')
            record.words = body;
        else
            record.bytes = QByteArray::fromHex(body.toLatin1());
        if (kind == '>')
            expected += record.bytes;
        script.append(record);
        expectedEnd.append(expected.size());
    }
    return true;
}

void TraceReplay::begin(qint64 startNs)
{
    next = 0;
    matched = 0;
    hostDiffered = false;
    ended = false;
    arrivals.clear();
    anchorNs = startNs;
    anchorUs = 0;
}

QStringList TraceReplay::receive(const QByteArray &bytes, qint64 atNs)
{
    QStringList log;
    if (hostDiffered)
        return log;
    for (const char c : bytes) {
        const quint8 b = quint8(c);
        const qint64 number = matched + 1;
        if (matched >= expected.size()) {
            log << QStringLiteral("replay: the host's byte %1 (%2) is one more than the trace "
                                  "holds; no more answers")
                       .arg(number)
                       .arg(simwire::hexByte(b));
            hostDiffered = true;
            break;
        }
        if (b != quint8(expected.at(int(matched)))) {
            // The record that holds the byte the trace expected.
            const int at = int(std::upper_bound(expectedEnd.cbegin(), expectedEnd.cend(), matched) -
                               expectedEnd.cbegin());
            const Record &record = script.at(at);
            const qint64 inRecord = matched - (expectedEnd.at(at) - record.bytes.size()) + 1;
            log << QStringLiteral("replay: the host's byte %1 differs: %2 where line %3 of the "
                                  "trace has %4 (its byte %5); no more answers")
                       .arg(number)
                       .arg(simwire::hexByte(b))
                       .arg(record.line)
                       .arg(simwire::hexByte(quint8(expected.at(int(matched)))))
                       .arg(inRecord);
            hostDiffered = true;
            break;
        }
        ++matched;
    }
    if (arrivals.isEmpty() || arrivals.last().first < matched)
        arrivals.append(qMakePair(matched, atNs));
    return log;
}

qint64 TraceReplay::arrivalOf(qint64 count) const
{
    if (count == 0)
        return anchorNs;
    const auto it =
        std::lower_bound(arrivals.cbegin(), arrivals.cend(), count,
                         [](const QPair<qint64, qint64> &a, qint64 n) { return a.first < n; });
    return it == arrivals.cend() ? Never : it->second;
}

bool TraceReplay::isHangUp(const Record &record)
{
    return record.kind == '#' && record.words == LinkLost;
}

qint64 TraceReplay::dueOf(const Record &record) const
{
    return anchorNs + std::max<qint64>(0, record.us - anchorUs) * 1000;
}

QVector<TraceReplay::Output> TraceReplay::take(qint64 nowNs, QStringList *log)
{
    QVector<Output> out;
    while (next < script.size() && !hostDiffered && !ended) {
        const Record &record = script.at(next);
        if (record.kind == '>') {
            const qint64 arrived = arrivalOf(expectedEnd.at(next));
            if (arrived == Never)
                break;
            anchorNs = std::max(anchorNs, arrived);
            anchorUs = record.us;
        } else if (record.kind == '<' || isHangUp(record)) {
            const qint64 due = dueOf(record);
            if (due > nowNs)
                break;
            Output output;
            output.bytes = record.bytes;
            output.hangUp = isHangUp(record);
            out.append(output);
            anchorNs = due;
            anchorUs = record.us;
            if (output.hangUp) {
                *log
                    << QStringLiteral("line %1: %2; hanging up").arg(record.line).arg(record.words);
                ended = true;
            }
        } else {
            *log << QStringLiteral("line %1: %2").arg(record.line).arg(record.words);
        }
        ++next;
    }
    if (next == script.size() && !ended && !hostDiffered) {
        ended = true;
        *log << QStringLiteral("replay: end of the trace");
    }
    return out;
}

qint64 TraceReplay::nextDueNs() const
{
    if (hostDiffered || ended || next >= script.size())
        return Never;
    const Record &record = script.at(next);
    if (record.kind == '>')
        return Never;
    if (record.kind == '<' || isHangUp(record))
        return dueOf(record);
    return anchorNs; // an event, passed at once
}
