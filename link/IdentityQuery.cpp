#include "link/IdentityQuery.h"

#include "link/CommandChannel.h"
#include "link/GimbalProtocol.h"
#include "link/LinkLog.h"
#include "link/StopFlag.h"
#include "port/SerialLink.h"

#include <QDeadlineTimer>

namespace {

// How long the gimbal gets to start answering an identity request.
constexpr int IdentityReplyTimeoutMs = 2000;
// Longest gap between two bytes of one reply frame before it is given up
// (the rest, if it comes later, completes through the next request's reading).
constexpr int FrameGapMs = 100;
// Upper bound on reading one identity reply, so a flooding gimbal cannot
// hold the query for ever.
constexpr int ReplyReadLimitMs = 1000;
// Pause before each identity request.
constexpr int CommandPauseMs = 1;

// One row per request in the order they are sent: the request's code and
// the debug line after its wait, the type of the reply it asks for, the
// reply's first debug line, the signal with its text and what the trace
// calls it.
struct IdentityRow
{
    quint8 request;
    const char *requestLabel;
    quint8 reply;
    const char *replyLabel;
    void (IdentityQuery::*report)(QString);
    const char *traceName;
};
const IdentityRow Identity[] = {
    {GimbalProtocol::CmdHardwareInfo, "\nhardware version:\n", GimbalProtocol::TypeHardware,
     "hardware", &IdentityQuery::hardwareInfo, "hardware information"},
    {GimbalProtocol::CmdFirmwareVersion, "\nfirmware version:\n", GimbalProtocol::TypeFirmware,
     "frimware", &IdentityQuery::firmwareVersion, "firmware version"},
    {GimbalProtocol::CmdSerialNumber, "\nSN:\n", GimbalProtocol::TypeSerialNumber, "SN",
     &IdentityQuery::serialNumber, "serial number"},
};

} // namespace

IdentityQuery::IdentityQuery(StopFlag &stop, QObject *parent) : QObject(parent), stop(stop) {}

IdentityQuery::Outcome IdentityQuery::run(SerialLink &link, const std::function<bool()> &linkUp)
{
    CommandChannel channel(&link, stop);
    // Reset once only: a frame cut between two requests is completed by the
    // bytes read for the next one.
    parser.reset();
    for (const IdentityRow &row : Identity) {
        if (!stop.pause(CommandPauseMs))
            return Outcome::Stopped;
        link.traceEvent(
            QStringLiteral("identity request %1 (%2)")
                .arg(CommandChannel::codeText(row.request), QLatin1String(row.traceName)));
        channel.send(row.request);
        if (!channel.awaitAnswer(IdentityReplyTimeoutMs))
            link.traceEvent(QStringLiteral("no reply within %1 ms").arg(IdentityReplyTimeoutMs));
        qCDebug(linkLog) << row.requestLabel;
        if (stop.isRaised())
            return Outcome::Stopped;
        if (!linkUp())
            return Outcome::NoLink;
        readReply(link);
    }
    return Outcome::Completed;
}

void IdentityQuery::readReply(SerialLink &link)
{
    const QDeadlineTimer limit(ReplyReadLimitMs, Qt::PreciseTimer);
    for (;;) {
        while (!stop.isRaised() && !limit.hasExpired() && link.bytesAvailable() > 0) {
            char c;
            if (!link.getChar(&c))
                break;
            const quint8 byte = quint8(c);
            parseReplyByte(link, byte);
            qCDebug(linkLog).nospace() << " " << unsigned(byte);
        }
        // USB-serial adapters often deliver a frame in pieces: wait briefly for
        // the rest instead of leaving it unread behind the last request.
        if (!parser.insideFrame() || stop.isRaised() || limit.hasExpired())
            return;
        if (!link.waitForByte(FrameGapMs))
            return;
    }
}

void IdentityQuery::parseReplyByte(SerialLink &link, quint8 byte)
{
    const bool awaitingType = parser.currentState() == ReplyParser::AwaitType;
    const bool complete = parser.feed(byte);
    if (awaitingType && parser.currentState() == ReplyParser::AwaitLength)
        replyText.clear();
    if (complete)
        handleReplyFrame(link);
}

void IdentityQuery::handleReplyFrame(SerialLink &link)
{
    for (const IdentityRow &row : Identity) {
        if (row.reply != parser.type())
            continue;
        qCDebug(linkLog) << row.replyLabel;
        replyText += parser.text();
        qCDebug(linkLog).noquote() << replyText;
        link.traceEvent(
            QStringLiteral("identity %1: %2").arg(QLatin1String(row.traceName), replyText));
        emit(this->*row.report)(replyText);
        qCDebug(linkLog) << "---";
        return;
    }
}
