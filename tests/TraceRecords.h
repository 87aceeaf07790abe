#pragma once

// A trace file read back as a person checking it would: every line a whole
// record in the documented format, the times never going back.

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

namespace tracetest {

struct Record
{
    qint64 us = 0;
    char kind = 0;
    QByteArray bytes; // of a '>' or '<' record
    QString words;    // of a '#' record
};

// False, with the reason in *why, unless text is nothing but whole records.
inline bool parse(const QByteArray &text, QVector<Record> *records, QString *why)
{
    static const QRegularExpression line(QStringLiteral("^(\\d+)\\.(\\d{6}) ([<>#]) (.+)$"));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{2}( [0-9A-F]{2})*$"));
    records->clear();
    if (!text.isEmpty() && !text.endsWith('\n')) {
        *why = QStringLiteral("the last line is cut short");
        return false;
    }
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    for (int i = 0; !text.isEmpty() && i < lines.size(); ++i) {
        const QString l = QString::fromUtf8(lines.at(i));
        const QRegularExpressionMatch m = line.match(l);
        Record r;
        if (m.hasMatch()) {
            r.us = m.captured(1).toLongLong() * 1000000 + m.captured(2).toLongLong();
            r.kind = m.captured(3).at(0).toLatin1();
        }
        if (!m.hasMatch() || (r.kind != '#' && !hex.match(m.captured(4)).hasMatch())) {
            *why = QStringLiteral("line %1 is no record: %2").arg(i + 1).arg(l.left(80));
            return false;
        }
        if (!records->isEmpty() && r.us < records->last().us) {
            *why = QStringLiteral("line %1 goes back in time").arg(i + 1);
            return false;
        }
        if (r.kind == '#')
            r.words = m.captured(4);
        else
            r.bytes = QByteArray::fromHex(m.captured(4).toLatin1());
        records->append(r);
    }
    return true;
}

inline bool readFile(const QString &path, QVector<Record> *records, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    return parse(file.readAll(), records, why);
}

// The bytes of every record of one kind, in order.
inline QByteArray bytesOf(const QVector<Record> &records, char kind)
{
    QByteArray all;
    for (const Record &r : records) {
        if (r.kind == kind)
            all += r.bytes;
    }
    return all;
}

inline QStringList eventsOf(const QVector<Record> &records)
{
    QStringList words;
    for (const Record &r : records) {
        if (r.kind == '#')
            words << r.words;
    }
    return words;
}

} // namespace tracetest
