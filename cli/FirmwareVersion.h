#pragma once

#include <QString>
#include <array>

// A firmware version as the gimbal reports it: its reply's four bytes shown
// as p[3].p[2].p[1]p[0], the last two run together (1.2.05 is 1, 2, 0, 5).
class FirmwareVersion
{
public:
    enum class Order { Older, Same, Newer, Unknown };

    // The four bytes of text; false when text is no version or the last two
    // numbers can be read two ways (1.2.111: 1 and 11, or 11 and 1).
    static bool parse(const QString &text, std::array<int, 4> *bytes);
    // How a compares to b, byte by byte from the last reply byte (the one
    // shown first) to the first; Unknown when either cannot be read.
    static Order compare(const QString &a, const QString &b);
};
