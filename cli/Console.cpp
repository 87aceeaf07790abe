/*
 * Writes text to a stream by one of two routes: wide characters straight to a Windows console,
 * UTF-8 bytes to anything else. A single handle lookup makes that choice for both
 * isWindowsConsole() and write().
 */
#include "cli/Console.h"

#include <QByteArray>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#endif

namespace {

#if defined(Q_OS_WIN)
HANDLE consoleOf(FILE *stream)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console, so a redirected stream gives null here and takes
    // the UTF-8 route.
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}
#endif

} // namespace

bool Console::isWindowsConsole(FILE *stream)
{
#if defined(Q_OS_WIN)
    return consoleOf(stream) != nullptr;
#else
    Q_UNUSED(stream)
    return false;
#endif
}

void Console::write(FILE *stream, const QString &text)
{
#if defined(Q_OS_WIN)
    if (HANDLE console = consoleOf(stream)) {
        // What the C library still holds goes first.
        std::fflush(stream);
        const auto *chars = reinterpret_cast<const wchar_t *>(text.utf16());
        DWORD left = DWORD(text.size());
        // WriteConsoleW may take fewer characters than offered, so the rest is offered again. A
        // failed call or a count of zero ends the loop, which could otherwise run forever.
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(console, chars, left, &written, nullptr) || written == 0)
                break;
            chars += written;
            left -= written;
        }
        return;
    }
#endif
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString Console::sentence(const QString &text)
{
    QString ended = text;
    // Windows' messages may come with their line end.
    while (!ended.isEmpty() && ended.back().isSpace())
        ended.chop(1);
    if (ended.endsWith(QLatin1Char('.')) || ended.endsWith(QChar(0x3002)))
        return ended;
    // Text that is empty or only spaces comes out as a lone full stop.
    return ended + QLatin1Char('.');
}
