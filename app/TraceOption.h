#pragma once

#include <QString>
#include <QStringList>

// The window's one option, --trace FILE (or --trace=FILE): the file that
// receives a trace of the link for a bug report. Nothing else on the command
// line is read.
namespace TraceOption {

// The file named by the last --trace among arguments (the program first);
// empty when there is none. *missing is set when a --trace names no file.
QString file(const QStringList &arguments, bool *missing);

} // namespace TraceOption
