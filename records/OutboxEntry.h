#pragma once

#include <QByteArray>
#include <QString>

// One record waiting in the outbox: its key (sent as Idempotency-Key), the
// URL it goes to, and the record itself, a JSON object kept byte for byte as
// the report wrote it. On disk one line:
//   {"id":KEY,"url":URL,"record":RECORD}
class OutboxEntry
{
public:
    QString id;
    QString url;
    QByteArray record;

    // The entry's line, newline included.
    QByteArray line() const;
    // Reads a line written by line(); false for anything else (a line cut
    // by a power failure, a hand edit), which is then never sent.
    static bool parse(const QByteArray &line, OutboxEntry *entry);
};
