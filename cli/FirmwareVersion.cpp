/*
 * Turns version text back into four numbers and orders two versions by them. compare() depends on
 * parse() refusing text with two readings, so a guess never decides which version is older.
 */
#include "cli/FirmwareVersion.h"

#include <QRegularExpression>

namespace {

// A byte as the gimbal's text writes it: decimal, no leading zero.
bool byteText(const QString &text, int *value)
{
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text.at(0) == QLatin1Char('0')))
        return false;
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value <= 255;
}

} // namespace

bool FirmwareVersion::parse(const QString &text, std::array<int, 4> *bytes)
{
    static const QRegularExpression shape(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch() || !byteText(m.captured(1), &(*bytes)[0]) ||
        !byteText(m.captured(2), &(*bytes)[1]))
        return false;
    const QString tail = m.captured(3);
    int splits = 0;
    // Tries each cut of the joined digits: 05 splits only into 0 and 5, while 111 gives two splits
    // and is refused. A single digit has no cut and is refused too.
    for (int at = 1; at < tail.size(); ++at) {
        int high = 0;
        int low = 0;
        if (byteText(tail.left(at), &high) && byteText(tail.mid(at), &low)) {
            ++splits;
            (*bytes)[2] = high;
            (*bytes)[3] = low;
        }
    }
    return splits == 1;
}

FirmwareVersion::Order FirmwareVersion::compare(const QString &a, const QString &b)
{
    // Equal texts need no parsing, so even 1.2.111 is the same as itself.
    if (a == b && !a.isEmpty())
        return Order::Same;
    std::array<int, 4> x{};
    std::array<int, 4> y{};
    if (!parse(a, &x) || !parse(b, &y))
        return Order::Unknown;
    return x < y ? Order::Older : x == y ? Order::Same : Order::Newer;
}
