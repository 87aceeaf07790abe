#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdio>

// vantrel-cli summary FILE: what a report (JSON Lines or CSV, of this
// version or an older one) says about the gimbals in it. A gimbal is known
// by its serial number; a record without one counts as a gimbal of its own.
class ReportSummary
{
public:
    using Record = QHash<QString, QString>;

    // The summary command: the text (or JSON) on out; 2 with a sentence on
    // err when the report cannot be read.
    static int print(const QString &path, bool json, FILE *out, FILE *err);

    // Reads the records of a report; false with a sentence in *error when
    // the file cannot be read. Lines that are no record are counted.
    bool read(const QString &path, QString *error);
    // The same from bytes; csv chooses the format.
    void readBytes(const QByteArray &bytes, bool csv);

    QStringList text() const;
    QByteArray json() const;

    int records() const { return rows.size(); }
    int gimbals() const;
    int unreadable() const { return broken; }
    // Records per result (ok, failed, stopped, skipped).
    QMap<QString, int> results() const;
    // Gimbals whose first record is ok (or skipped: already as expected).
    int firstPassOk() const;
    // Failed records per "axis step" (a dash for no axis).
    QMap<QString, int> failures() const;
    // Gimbals per firmware_after of their last record.
    QMap<QString, int> firmwareAfter() const;
    // Records per station and per batch.
    QMap<QString, int> perField(const QString &field) const;
    // Serial numbers with more than one record, and how many each has.
    QMap<QString, int> repeatedSerials() const;

private:
    // Each gimbal's records, in the order of the file.
    QList<QList<int>> byGimbal() const;

    QList<Record> rows;
    int broken = 0;
};
