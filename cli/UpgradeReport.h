#pragma once

#include "cli/GimbalRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// The record of a run, appended to a file a quality engineer opens later:
// JSON Lines (FILE.jsonl, one object a line) or CSV (FILE.csv, a header row
// when the file is new). Each record goes out whole in one write, flushed to
// the disk, under a lock file (FILE.lock) that runs appending to the same
// file take in turn, so neither a crash nor a second run leaves a broken or
// interleaved line.
class UpgradeReport
{
public:
    enum class Format { JsonLines, Csv };

    // The record's fields, in the order they are written.
    static QStringList fieldNames();
    static QByteArray jsonLine(const GimbalRecord &record);
    static QByteArray csvHeader();
    static QByteArray csvRow(const GimbalRecord &record);

    // Checks that the file can be appended to (creating it, empty, when it
    // does not exist) and its lock taken; false with a sentence in error().
    bool open(const QString &path);
    // Appends one record; false with a sentence in error().
    bool append(const GimbalRecord &record);

    QString path() const { return file; }
    QString error() const { return problem; }

private:
    // Runs write under the lock; false when the lock cannot be taken.
    bool underLock(const std::function<bool()> &write);

    QString file;
    Format format = Format::JsonLines;
    QString problem;
};
