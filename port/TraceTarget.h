#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class TraceSink;

// Where a run's --trace may go, looked at before any byte is written
// anywhere: never over a file the run reads or writes (the package, its
// checksum file, the report, a port), never over an existing file that is
// not a trace, never into a FIFO, a device, a socket or a folder. An
// existing trace is replaced.
class TraceTarget
{
public:
    // A file the run uses, and what it is to the run ("the firmware package").
    struct InUse
    {
        QString path;
        QString role;
    };

    explicit TraceTarget(QList<InUse> inUse = {});

    // Empty when path may take a trace; else why not, as a phrase that
    // follows "Cannot write the trace FILE: ".
    QString refusal(const QString &path) const;

    // refusal(), then TraceSink::start(); null with the phrase in *error.
    std::shared_ptr<TraceSink> start(const QString &path, const QStringList &arguments,
                                     QString *error) const;

    // True when text begins as a trace does: a record on its first line.
    static bool looksLikeTrace(const QByteArray &text);

private:
    QList<InUse> files;
};
