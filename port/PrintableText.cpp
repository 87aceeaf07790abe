/*
 * Both functions share one escaping loop and differ only in whether a backslash is doubled; other
 * text passes through unchanged.
 */
#include "port/PrintableText.h"

namespace {

QString escaped(const QString &text, bool doubleBackslashes)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Two lowercase hex digits, zero-padded: a line feed becomes \x0a.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            shown += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (doubleBackslashes && c == QLatin1Char('\\'))
            shown += QStringLiteral("\\\\");
        else
            shown += c;
    }
    return shown;
}

} // namespace

QString printableText(const QString &text)
{
    return escaped(text, true);
}

QString oneLineText(const QString &text)
{
    return escaped(text, false);
}
