#pragma once

#include "cli/GimbalRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The record of a run, appended to a file a quality engineer opens later:
// JSON Lines (FILE.jsonl, one object a line) or CSV (FILE.csv, one header
// row). Each record goes out whole in one write and is synced to the disk,
// under a lock file (FILE.lock) that runs appending to the same file take in
// turn, so neither a crash nor a second run leaves a broken or interleaved
// line. Blocking: RecordWriter calls it on a thread of its own.
class UpgradeReport
{
public:
    enum class Format { JsonLines, Csv };
    enum class Outcome { Written, Locked, Failed };

    // The record's fields, in the order they are written.
    static QStringList fieldNames();
    static QByteArray jsonLine(const GimbalRecord &record);
    static QByteArray csvHeader();
    static QByteArray csvRow(const GimbalRecord &record);
    static Format formatOf(const QString &path);
    // How a CSV header line (without its line break) differs from the one
    // this version writes, as a clause; empty when it is the same.
    static QString headerDifference(const QByteArray &headerLine);

    // Checks, before anything is sent to a gimbal, that records can go to
    // path: its folder exists, it is a regular file or can be made one
    // (empty), and a CSV's header is this version's. Takes no lock: another
    // run holding it delays records, it does not refuse the run. False with
    // a sentence in error().
    bool open(const QString &path);
    // One attempt at appending record: the lock within lockWaitMs, then the
    // record whole and synced. Locked when another program kept the lock;
    // Failed with a sentence in error().
    Outcome append(const GimbalRecord &record, int lockWaitMs);

    // Writes records to a file of their own beside the report (format as
    // the report's), synced; false with the reason in *error.
    static bool writeAside(const QString &path, Format format, const QList<GimbalRecord> &records,
                           QString *error);

    QString path() const { return file; }
    Format format() const { return kind; }
    QString error() const { return problem; }
    QString lockPath() const { return file + QStringLiteral(".lock"); }

private:
    QString file;
    Format kind = Format::JsonLines;
    QString problem;
};
