/*
 * Turns the text of a trace into timed records and plays the gimbal's part of it against a live
 * host. load() builds the script and the byte stream expected from the host, and begin() rewinds
 * both before a run. receive() then compares the host's bytes with that stream and notes when they
 * came, while take() walks the script, waiting at a write until its bytes have arrived and at a
 * read until its time. Times count from an anchor, the last write or output played, so a slow host
 * shifts the rest of the trace instead of making it late.
 */
#include "TraceReplay.h"

#include "SimWire.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>

namespace {

// "SECONDS KIND BODY": six decimals, one of > < #, hex bytes or words.
const QRegularExpression Time(QStringLiteral("^(\\d+)\\.(\\d{6})(?= |$)"));
// Looser than HexBytes, so that a wrong character and wrong spacing get messages of their own.
const QRegularExpression HexDigits(QStringLiteral("^[0-9A-Fa-f ]*$"));
const QRegularExpression HexBytes(QStringLiteral("^[0-9A-Fa-f]{2}( [0-9A-Fa-f]{2})*$"));
// The event the port layer writes when the device goes away.
const QString LinkLost = QStringLiteral("link lost");

// Microseconds in the trace's own form: 2000050 gives 2.000050.
QString seconds(qint64 us)
{
    return QStringLiteral("%1.%2").arg(us / 1000000).arg(us % 1000000, 6, 10, QLatin1Char('0'));
}

// One line as a record; false with what is wrong in *why.
bool parseRecord(const QByteArray &raw, TraceReplay::Record *record, QString *why)
{
    for (const char c : raw) {
        if ((quint8(c) < 0x20 && c != '\t') || c == '\x7f') {
            *why = QStringLiteral("it holds control bytes (not a text file)");
            return false;
        }
    }
    // Bytes that do not decode become replacement characters, so encoding the text again shows
    // them up.
    const QString line = QString::fromUtf8(raw);
    if (line.toUtf8() != raw) {
        *why = QStringLiteral("it is not UTF-8 text");
        return false;
    }
    const QRegularExpressionMatch time = Time.match(line);
    if (!time.hasMatch()) {
        *why = QStringLiteral("it does not start with SECONDS (six decimals) and a space");
        return false;
    }
    // The time's pattern only looks ahead at the space, so rest still begins with it: in " > bb
    // 66" the kind is at 1 and the body starts at 3.
    const QString rest = line.mid(time.capturedLength());
    if (rest.size() < 2 || !QStringLiteral("<>#").contains(rest.at(1))) {
        *why = QStringLiteral("no > (write), < (read) or # (event) after the time");
        return false;
    }
    const char kind = rest.at(1).toLatin1();
    if (rest.size() > 2 && rest.at(2) != QLatin1Char(' ')) {
        *why = QStringLiteral("no space after %1").arg(QLatin1Char(kind));
        return false;
    }
    const QString body = rest.mid(3);
    record->kind = kind;
    // Six decimals are whole microseconds: 1.250000 becomes 1250000.
    record->us = time.captured(1).toLongLong() * 1000000 + time.captured(2).toLongLong();
    // An event may have no words; a write or a read must have bytes.
    if (kind == '#') {
        record->words = body;
        return true;
    }
    // From the coarsest fault to the finest: "bb 6" has an odd number of digits, while "b b66" has
    // an even number and fails only on its spacing.
    if (body.isEmpty())
        *why = QStringLiteral("a %1 without bytes").arg(kind == '>' ? "write" : "read");
    else if (!HexDigits.match(body).hasMatch())
        *why = QStringLiteral("not hex bytes");
    else if (QString(body).remove(QLatin1Char(' ')).size() % 2 != 0)
        *why = QStringLiteral("odd number of hex digits");
    else if (!HexBytes.match(body).hasMatch())
        *why = QStringLiteral("hex bytes not two digits each with one space between");
    else {
        record->bytes = QByteArray::fromHex(body.toLatin1());
        return true;
    }
    return false;
}

} // namespace

bool TraceReplay::load(const QByteArray &text, QString *error)
{
    // What was loaded before goes first, even if the new text is then refused.
    script.clear();
    expected.clear();
    expectedEnd.clear();
    QList<QByteArray> lines = text.split('\n');
    // Whatever follows the last line break; may be a whole record.
    const bool lastUnended = !lines.last().isEmpty();
    // Text that ends in a line break splits into one empty piece too many.
    if (!lastUnended)
        lines.removeLast();
    QString cutShort;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray raw = lines.at(i);
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Blank lines are skipped but still counted, so the numbers in messages match the file.
        if (raw.isEmpty())
            continue;
        Record record;
        QString why;
        if (!parseRecord(raw, &record, &why)) {
            const QString message =
                QStringLiteral("line %1 is not a trace record: %2").arg(i + 1).arg(why);
            // A run killed in the middle of a write leaves its record cut short.
            if (lastUnended && i == lines.size() - 1) {
                cutShort = message;
                // The cut record is dropped and the load succeeds, provided at least one whole
                // record came before it.
                break;
            }
            *error = message;
            return false;
        }
        record.line = i + 1;
        // Equal times are fine. dueOf() and the order of play rely on times that do not fall.
        if (!script.isEmpty() && record.us < script.last().us) {
            *error = QStringLiteral("line %1: time goes backwards (%2 after %3)")
                         .arg(i + 1)
                         .arg(seconds(record.us), seconds(script.last().us));
            return false;
        }
        if (record.kind == '>')
            expected += record.bytes;
        script.append(record);
        // One entry per record, of whatever kind, so that it shares script's index: a write of 3
        // bytes, a read and a write of 2 give 3, 3, 5.
        expectedEnd.append(expected.size());
    }
    if (script.isEmpty()) {
        *error = cutShort.isEmpty() ? QStringLiteral("no records")
                                    : cutShort + QStringLiteral("; no records");
        return false;
    }
    return true;
}

// Starts a run from the first record, with startNs standing for trace time 0. The loaded script is
// kept, so a trace can be played again.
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
    // Only the first difference counts; what the host sends after it is ignored.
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
            difference = log.last();
            break;
        }
        if (b != quint8(expected.at(int(matched)))) {
            // The record that holds the byte the trace expected.
            const int at = int(std::upper_bound(expectedEnd.cbegin(), expectedEnd.cend(), matched) -
                               expectedEnd.cbegin());
            const Record &record = script.at(at);
            // With ends 3, 3, 5 and 3 bytes matched, the search passes the read that shares the 3
            // and finds the second write; its byte is 3 - (5 - 2) + 1 = 1.
            const qint64 inRecord = matched - (expectedEnd.at(at) - record.bytes.size()) + 1;
            log << QStringLiteral("replay: the host's byte %1 differs: %2 where line %3 of the "
                                  "trace has %4 (its byte %5); no more answers")
                       .arg(number)
                       .arg(simwire::hexByte(b))
                       .arg(record.line)
                       .arg(simwire::hexByte(quint8(expected.at(int(matched)))))
                       .arg(inRecord);
            hostDiffered = true;
            difference = log.last();
            break;
        }
        ++matched;
    }
    // Pairs of bytes matched so far and the time they were read. Counts only rise, which the
    // binary search in arrivalOf() needs.
    if (arrivals.isEmpty() || arrivals.last().first < matched)
        arrivals.append(qMakePair(matched, atNs));
    return log;
}

// When the host's first count bytes were complete, or Never if they are not yet.
qint64 TraceReplay::arrivalOf(qint64 count) const
{
    if (count == 0)
        return anchorNs;
    const auto it =
        std::lower_bound(arrivals.cbegin(), arrivals.cend(), count,
                         [](const QPair<qint64, qint64> &a, qint64 n) { return a.first < n; });
    // With 2 bytes matched at one read and 5 at the next, a count of 3 gives the second read's
    // time.
    return it == arrivals.cend() ? Never : it->second;
}

bool TraceReplay::isHangUp(const Record &record)
{
    return record.kind == '#' && record.words == LinkLost;
}

qint64 TraceReplay::dueOf(const Record &record) const
{
    // The trace's gap since the anchor, in nanoseconds: an anchor at 1000000 us and a record at
    // 1250000 us put it 250 ms after anchorNs.
    return anchorNs + std::max<qint64>(0, record.us - anchorUs) * 1000;
}

QVector<TraceReplay::Output> TraceReplay::take(qint64 nowNs, QStringList *log)
{
    QVector<Output> out;
    while (next < script.size() && !hostDiffered && !ended) {
        const Record &record = script.at(next);
        if (record.kind == '>') {
            const qint64 arrived = arrivalOf(expectedEnd.at(next));
            // Later records wait too, even if their time has passed: an answer must not overtake
            // the write it follows.
            if (arrived == Never)
                break;
            // A host that sent ahead does not pull the anchor back before the last output.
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
            // The due time, not nowNs, so that a late call does not add its delay to the following
            // gaps.
            anchorNs = due;
            anchorUs = record.us;
            if (output.hangUp) {
                *log
                    << QStringLiteral("line %1: %2; hanging up").arg(record.line).arg(record.words);
                // Stops the walk here; records after a hang-up are not played.
                ended = true;
            }
        } else {
            *log << QStringLiteral("line %1: %2").arg(record.line).arg(record.words);
        }
        ++next;
    }
    // Setting ended keeps this line from being logged again on the next call.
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
    // No clock can release a write; it waits for receive() to match its bytes.
    if (record.kind == '>')
        return Never;
    if (record.kind == '<' || isHangUp(record))
        return dueOf(record);
    return anchorNs; // an event, passed at once
}

// Looks for a differing byte first, then for missing bytes, then for records left unplayed, so the
// earliest cause is the one reported.
QString TraceReplay::verdict() const
{
    if (hostDiffered)
        return difference;
    if (matched < expected.size()) {
        const int at = int(std::upper_bound(expectedEnd.cbegin(), expectedEnd.cend(), matched) -
                           expectedEnd.cbegin());
        return QStringLiteral("replay: the host sent %1 of the trace's %2 bytes; line %3 of the "
                              "trace has the next (%4)")
            .arg(matched)
            .arg(expected.size())
            .arg(script.at(at).line)
            .arg(simwire::hexByte(quint8(expected.at(int(matched)))));
    }
    // The host sent all its bytes but the run stopped before the rest was due. next is still
    // inside the script, since take() sets ended when it reaches the end.
    if (!ended)
        return QStringLiteral("replay: ended before line %1 of the trace was played")
            .arg(script.at(next).line);
    return QString();
}
