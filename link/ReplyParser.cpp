/*
 * Collects a reply frame byte by byte and words its payload. The state lives between calls of
 * feed(), so a frame may arrive in pieces; an unexpected type or length drops it and the search
 * for a header starts again. text() uses whatever type and payload were stored last, so it belongs
 * right after feed() returned true.
 */
#include "link/ReplyParser.h"

using namespace GimbalProtocol;

namespace {
// The length byte counts the payload plus one.
constexpr unsigned LengthOverhead = 1;
} // namespace

bool ReplyParser::feed(quint8 byte)
{
    switch (state) {
    case Idle:
        if (byte == ReplyHeader)
            state = AwaitType;
        return false;
    case AwaitType:
        if (byte == TypeSerialNumber || byte == TypeHardware || byte == TypeFirmware) {
            replyType = byte;
            state = AwaitLength;
        } else {
            state = Idle;
        }
        return false;
    case AwaitLength:
        // A length of 5 means 4 payload bytes. The upper bound keeps the writes in Payload inside
        // the array; a length of 0 or 1 would leave no payload and is refused.
        if (byte > LengthOverhead && byte - LengthOverhead <= unsigned(MaxPayload)) {
            payloadLength = byte - LengthOverhead;
            payloadCount = 0;
            checksum = 0;
            state = Payload;
        } else {
            payloadLength = 0;
            state = Idle;
        }
        return false;
    case Payload:
        payload[payloadCount] = byte;
        // The sum wraps at 256: 200 + 100 gives 44.
        checksum = quint8(checksum + byte);
        ++payloadCount;
        if (unsigned(payloadCount) == payloadLength)
            state = AwaitChecksum;
        return false;
    case AwaitChecksum:
        state = Idle;
        return byte == checksum;
    }
    return false;
}

QString ReplyParser::text() const
{
    switch (replyType) {
    case TypeFirmware:
        return firmwareText(payload);
    case TypeHardware:
        return hardwareText(payload, payloadSize());
    case TypeSerialNumber:
        return serialNumberText(payload, payloadSize());
    default:
        return QString();
    }
}

// p[3].p[2].p[1]p[0]: the gimbal's own way of writing its version, with no
// separator between the last two numbers.
QString ReplyParser::firmwareText(const quint8 *p)
{
    // Bytes 4, 3, 2, 1 in order of arrival read "1.2.34".
    return QString::number(p[3]) + QLatin1Char('.') + QString::number(p[2]) + QLatin1Char('.') +
           QString::number(p[1]) + QString::number(p[0]);
}

QString ReplyParser::hardwareText(const quint8 *p, int size)
{
    QString text;
    // Decimal without separator or padding: 1, 0, 12 becomes "1012".
    for (int i = 0; i < size; ++i)
        text += QString::number(p[i]);
    return text;
}

QString ReplyParser::serialNumberText(const quint8 *p, int size)
{
    int length = 0;
    // Ends at the first zero byte or at size, so no terminator is needed.
    while (length < size && p[length] != 0)
        ++length;
    return QString::fromLatin1(reinterpret_cast<const char *>(p), length);
}
