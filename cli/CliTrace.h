#pragma once

#include "cli/CommandLine.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <memory>

class PackageCheck;
class QObject;
class TraceSink;

// What vantrel-cli adds to a trace, for one gimbal and for several alike:
// where --trace may go, the head a support engineer reads first, and a
// trace that fails while the run goes on, told at once and again at the end.
namespace CliTrace {

// Checks path against the files the command line names (TraceTarget) and
// opens it. Once open, a record that cannot be written is told on err as
// soon as context's thread is free; the run goes on. Null with a sentence
// in *error when path may not or cannot take the trace.
std::shared_ptr<TraceSink> open(const QString &path, const CommandLine &commandLine, FILE *err,
                                QObject *context, QString *error);

// The head's events: the package as read (its path, SHA-256 and image sizes,
// "package /p/fw.bin, SHA-256 5e1c..., images x 600, y 520, z 100 bytes"),
// and the mode with the port and its settings ("mode single, port COM5,
// 115200 baud, 8N1, no flow control"; mode is single, fleet or station).
QString packageEvent(const QString &path, const QByteArray &bytes);
QString modeEvent(const QString &mode, const QString &portName);
// The package as check read it, for its head event, also when it could
// not be read: "package /p/fw.bin cannot be read: it is a directory".
QString packageEvent(const PackageCheck &check);

// For the run's last lines: the trace is incomplete, and why; empty when
// every record was written (or there is no trace).
QString incomplete(const std::shared_ptr<TraceSink> &trace);

} // namespace CliTrace
