// libFuzzer target: any byte stream through the reply parser. Beyond "no
// crash, no read past a buffer", every byte is checked against a small model
// of the frame rules, and every completed frame against the input it came from.

#include "link/ReplyParser.h"

#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "fuzz_replyparser: %s\n", what);
    abort();
}

void require(bool condition, const char *what)
{
    if (!condition)
        fail(what);
}

bool knownType(quint8 b)
{
    return b == GimbalProtocol::TypeSerialNumber || b == GimbalProtocol::TypeHardware ||
           b == GimbalProtocol::TypeFirmware;
}

// The frame rules as a table: 0x55, type, length 2..39, length - 1 payload
// bytes, their sum modulo 256.
struct Model
{
    // These fields carry over from byte to byte; length, count and sum mean something only from an
    // accepted length byte on.
    ReplyParser::State state = ReplyParser::Idle;
    int length = 0;
    int count = 0;
    quint8 sum = 0;

    // Takes one byte and returns true only for a checksum that matches. After the header and a
    // known type, 03 10 20 30 completes a frame: length becomes 2, the payload 10 20 sums to 30,
    // and the last byte equals it.
    bool feed(quint8 b)
    {
        switch (state) {
        case ReplyParser::Idle:
            state = b == GimbalProtocol::ReplyHeader ? ReplyParser::AwaitType : ReplyParser::Idle;
            return false;
        case ReplyParser::AwaitType:
            // A refused byte is dropped, not tried again as the header of a new frame.
            state = knownType(b) ? ReplyParser::AwaitLength : ReplyParser::Idle;
            return false;
        case ReplyParser::AwaitLength:
            // The length byte counts one more than the payload, so 2 means a single payload byte,
            // and 0 and 1 are refused.
            if (b >= 2 && b <= ReplyParser::MaxPayload + 1) {
                length = b - 1;
                count = 0;
                sum = 0;
                state = ReplyParser::Payload;
            } else {
                state = ReplyParser::Idle;
            }
            return false;
        case ReplyParser::Payload:
            sum = quint8(sum + b);
            if (++count == length)
                state = ReplyParser::AwaitChecksum;
            return false;
        case ReplyParser::AwaitChecksum:
            // Back to Idle whether or not the sum matches; a wrong one just ends the frame without
            // completing it.
            state = ReplyParser::Idle;
            return b == sum;
        }
        return false;
    }
};

// Checks the shape of the text for a frame just completed, by its type; the bytes themselves are
// compared by the caller.
void checkText(const ReplyParser &parser)
{
    // Accepts 1.12.05, for example, but not 1.12.5, since the last group needs two digits.
    static const QRegularExpression firmware(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{2,6}$"));
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    const QString text = parser.text();
    switch (parser.type()) {
    case GimbalProtocol::TypeFirmware:
        require(firmware.match(text).hasMatch(), "firmware text malformed");
        break;
    case GimbalProtocol::TypeHardware:
        require(digits.match(text).hasMatch(), "hardware text is not all digits");
        // A byte is at most 255, so it adds three digits at most.
        require(text.size() <= 3 * parser.payloadSize(), "hardware text too long");
        break;
    case GimbalProtocol::TypeSerialNumber:
        require(text.size() <= parser.payloadSize(), "serial number longer than its payload");
        require(!text.contains(QChar(0)), "serial number holds a zero");
        break;
    default:
        fail("frame of unknown type completed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Parser and model live through the whole input, so leftovers of a broken frame are tested
    // against the frame that follows.
    ReplyParser parser;
    Model model;
    for (size_t i = 0; i < size; ++i) {
        const bool complete = parser.feed(data[i]);
        const bool expected = model.feed(data[i]);
        require(complete == expected, "frame completion differs from the frame rules");
        // Compared after every byte, so a difference shows at the byte that causes it and not at
        // the end of a frame.
        require(parser.currentState() == model.state, "state differs from the frame rules");
        require(parser.insideFrame() == (model.state != ReplyParser::Idle), "insideFrame wrong");
        if (!complete)
            continue;
        // The frame must be the last L + 3 bytes of the input, checksum included.
        const int n = parser.payloadSize();
        require(n >= 1 && n <= ReplyParser::MaxPayload, "payload size out of range");
        // i is the checksum's index, and n payload bytes, the length, the type and the header lie
        // before it. The check also keeps the unsigned subtraction below from wrapping. With n = 2
        // and i = 5 the frame starts at 0.
        require(i >= size_t(n) + 3, "frame longer than the input so far");
        const size_t first = i - size_t(n) - 3;
        require(data[first] == GimbalProtocol::ReplyHeader, "frame does not start with its header");
        require(data[first + 1] == parser.type(), "frame type differs from the input");
        require(data[first + 2] == n + 1, "frame length differs from the input");
        quint8 sum = 0;
        for (int k = 0; k < n; ++k) {
            require(parser.payloadBytes()[k] == data[first + 3 + size_t(k)],
                    "payload differs from the input");
            sum = quint8(sum + data[first + 3 + size_t(k)]);
        }
        require(sum == data[i], "frame accepted with a wrong checksum");
        checkText(parser);
    }
    // The helpers take any payload; the firmware one reads four bytes.
    if (size >= 4)
        ReplyParser::firmwareText(data);
    // Capped at the longest payload a frame can carry; an empty input calls both helpers with 0.
    const int n = int(std::min<size_t>(size, ReplyParser::MaxPayload));
    // The results are dropped: these calls are there to show a crash or a read past the input.
    ReplyParser::hardwareText(data, n);
    ReplyParser::serialNumberText(data, n);
    return 0;
}
