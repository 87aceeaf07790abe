#pragma once

#include <QString>
#include <cstdio>

// What vantrel-cli tells its user, in any language the file names and system
// messages come in: on a Windows console through the console's wide-character
// call, whatever its code page; to a file, a pipe or a POSIX terminal as UTF-8.
class Console
{
public:
    // Writes text to stream (stdout or stderr) and flushes it.
    static void write(FILE *stream, const QString &text);
    // Whether stream is a Windows console (always false elsewhere).
    static bool isWindowsConsole(FILE *stream);

    // Ends a sentence whose last words may be a system message, which often
    // ends with a full stop of its own: "." or, in Chinese, "。".
    static QString sentence(const QString &text);
};
