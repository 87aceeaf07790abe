/*
 * Runs the bootloader exchange one byte at a time. feed() gathers a request through its states; a
 * finish method then logs it and claims its fault through arrive(), updates the axis's image and
 * counts, and answers through acknowledge(). The current axis and the time of the request's first
 * byte are shared by these steps. Callers must ask listening() before they feed a byte, since
 * feed() itself does not look at the start-up time.
 */
#include "GimbalBootloader.h"

#include "GimbalOutput.h"
#include "SimWire.h"

#include <algorithm>

using namespace simwire;

namespace {

// Bits per byte on an 8N1 line, for pacing.
constexpr qint64 BitsPerByte = 10;

const char *const AxisNames[] = {"x", "y", "z"};

QString faultName(GimbalBootloader::FaultKind kind)
{
    using Kind = GimbalBootloader::FaultKind;
    switch (kind) {
    case Kind::None:
        return QString();
    case Kind::Silent:
        return QStringLiteral("silent");
    case Kind::WrongAck:
        return QStringLiteral("wrong-ack");
    case Kind::LateAck:
        return QStringLiteral("late-ack");
    case Kind::HalfAck:
        return QStringLiteral("half-ack");
    case Kind::DropLink:
        return QStringLiteral("drop");
    case Kind::Flood:
        return QStringLiteral("flood");
    }
    return QString();
}

bool validAxis(int axis)
{
    return axis >= 0 && axis < 3;
}

} // namespace

GimbalBootloader::GimbalBootloader(GimbalOutput &output) : output(output) {}

void GimbalBootloader::setFault(const Fault &f)
{
    fault = f;
    // Arms the new fault even if the one before it was used up.
    faultUsed = false;
}

void GimbalBootloader::setPacing(int baud)
{
    pacingBaud = std::max(0, baud);
}

void GimbalBootloader::setStartup(int ms)
{
    startupMs = std::max(0, ms);
}

void GimbalBootloader::setImageSink(ImageSink sink)
{
    imageSink = std::move(sink);
}

QByteArray GimbalBootloader::image(int a) const
{
    return validAxis(a) ? images[a] : QByteArray();
}

int GimbalBootloader::eraseCount(int a) const
{
    return validAxis(a) ? erases[a] : 0;
}

int GimbalBootloader::restartCount(int a) const
{
    return validAxis(a) ? restarts[a] : 0;
}

QString GimbalBootloader::axisName() const
{
    return QString::fromLatin1(AxisNames[axis]);
}

void GimbalBootloader::reset()
{
    axis = 0;
    readyNs = 0;
    commands.reset();
    state = State::Request;
    blockData.clear();
    // Images, erase counts and restart counts stay. Only the numbering starts over: the next block
    // is logged as block 1 even without an erase, and its data goes behind what the image already
    // holds.
    std::fill(std::begin(blocksSinceErase), std::end(blocksSinceErase), 0);
}

void GimbalBootloader::enter(int newAxis, qint64 atNs)
{
    axis = newAxis;
    state = State::Request;
    commands.reset();
    // Widened before the multiplication, as 3000 ms in nanoseconds no longer fits an int. With the
    // default of 30 ms, an axis command read at 1000 ms lets the bootloader listen from 1030 ms
    // on.
    readyNs = atNs + qint64(startupMs) * NsPerMs;
    output.log(atNs, QStringLiteral("axis ") + axisName() + QStringLiteral(": bootloader"));
}

// A request has arrived: takes its fault, if it has one, and logs both. A
// fault that drops the link does it here, before the request takes effect.
GimbalBootloader::FaultKind GimbalBootloader::arrive(Step step, int block, qint64 atNs,
                                                     const QString &what)
{
    FaultKind kind = FaultKind::None;
    // The block index matters for the block step alone. A fault that does not match stays armed
    // for a later request.
    if (!faultUsed && fault.kind != FaultKind::None && fault.axis == axis && fault.step == step &&
        (step != Step::Block || fault.block == block)) {
        faultUsed = true;
        kind = fault.kind;
    }
    QString line = axisName() + QStringLiteral(": ") + what;
    if (kind != FaultKind::None)
        line += QStringLiteral(" [fault: ") + faultName(kind) + QLatin1Char(']');
    output.log(atNs, line);
    // This also discards answers still pending for earlier requests.
    if (kind == FaultKind::DropLink)
        output.dropLink();
    return kind;
}

qint64 GimbalBootloader::pacedDue(qint64 atNs, int requestBytes, int answerBytes) const
{
    if (pacingBaud <= 0)
        return atNs;
    // A two-byte request with a two-byte answer is 40 bits, so at 9600 baud the answer is due
    // about 4.17 ms after the request's first byte. If the request was read later than that, the
    // time of reading wins.
    return std::max(atNs, requestStartNs + (requestBytes + answerBytes) * BitsPerByte *
                                               NsPerSecond / pacingBaud);
}

// Sends the acknowledgement of a request, or what the fault that arrive()
// took puts in its place.
void GimbalBootloader::acknowledge(FaultKind kind, qint64 atNs, int requestBytes)
{
    const QByteArray ack(1, char(AckFirst));
    const QByteArray fullAck = ack + char(AckSecond);
    switch (kind) {
    case FaultKind::None:
        output.send(pacedDue(atNs, requestBytes, fullAck.size()), fullAck);
        break;
    case FaultKind::Silent:
    case FaultKind::DropLink:
        break;
    case FaultKind::WrongAck:
        output.send(pacedDue(atNs, requestBytes, fault.ack.size()), fault.ack);
        break;
    case FaultKind::LateAck:
        // The delay runs from when the request was read, so it is not added to the pacing: the
        // later of the two times counts.
        output.send(std::max(pacedDue(atNs, requestBytes, fullAck.size()),
                             atNs + qint64(fault.delayMs) * NsPerMs),
                    fullAck);
        break;
    case FaultKind::HalfAck:
        output.send(pacedDue(atNs, requestBytes, ack.size()), ack);
        break;
    case FaultKind::Flood:
        // No answer bytes are counted, so the noise starts once the request alone could have
        // crossed the line. It lasts at least 1 ns, because a duration of 0 would mark an ordinary
        // answer.
        output.flood(pacedDue(atNs, requestBytes, 0),
                     std::max<qint64>(1, qint64(fault.delayMs) * NsPerMs));
        break;
    }
}

bool GimbalBootloader::feed(quint8 b, qint64 atNs, bool last)
{
    switch (state) {
    case State::Request:
        return request(b, atNs);
    case State::AwaitEnd:
        // Set before the byte is judged, so that a byte which does not close the request can start
        // a new one through request().
        state = State::Request;
        if (b != EndOfCommand) {
            output.log(atNs, axisName() + QStringLiteral(": request ") + hexByte(pendingRequest) +
                                 QStringLiteral(" not closed"));
            return request(b, atNs);
        }
        if (pendingRequest == RequestSync)
            finishSync(atNs);
        else if (pendingRequest == RequestErase)
            finishErase(atNs);
        else
            return finishRestart(atNs);
        break;
    case State::Count:
        blockWords = b;
        blockData.clear();
        state = State::Data;
        break;
    case State::Data: {
        blockData.append(char(b));
        // The announced words and the closing byte. Up to MaxExtraBytes more are accepted and kept
        // as data.
        const int least = blockWords * WordSize + 1;
        const int most = least + MaxExtraBytes;
        // The host writes a block at once: a 0x20 with nothing behind it ends the block.
        if (b == EndOfCommand && blockData.size() >= least && (blockData.size() >= most || last)) {
            state = State::Request;
            finishBlock(atNs);
        } else if (blockData.size() >= most) {
            // The greatest length was reached without a closing 0x20. The image and the block
            // numbering stay as they are, and the host gets no answer.
            state = State::Request;
            output.log(atNs, axisName() + QStringLiteral(": malformed block dropped"));
        }
        break;
    }
    }
    return true;
}

// The first byte of a request, or of a command: an axis command here is a
// host that retries or moves on without a restart.
bool GimbalBootloader::request(quint8 b, qint64 atNs)
{
    // The framer sees the byte first, so one that belongs to a command is not taken for a request.
    switch (commands.feed(b)) {
    case CommandFramer::Result::Partial:
        return true;
    case CommandFramer::Result::Code:
        if (b >= CodeAxisX && b <= CodeAxisZ)
            enter(b - CodeAxisX, atNs);
        else
            output.log(atNs, axisName() + QStringLiteral(": ignored command ") + hexByte(b));
        return true;
    case CommandFramer::Result::Other:
        break;
    }
    requestStartNs = atNs;
    if (b == RequestSync || b == RequestErase || b == RequestRestart) {
        pendingRequest = b;
        state = State::AwaitEnd;
    } else if (b == RequestProgram) {
        state = State::Count;
    } else {
        output.log(atNs, axisName() + QStringLiteral(": ignored ") + hexByte(b));
    }
    return true;
}

void GimbalBootloader::finishSync(qint64 atNs)
{
    // arrive() has to run first, since the fault it returns decides the answer. The 2 counts the
    // request byte and its closing byte.
    acknowledge(arrive(Step::Sync, 0, atNs, QStringLiteral("sync")), atNs, 2);
}

void GimbalBootloader::finishErase(qint64 atNs)
{
    const FaultKind kind = arrive(Step::Erase, 0, atNs, QStringLiteral("erase"));
    if (kind == FaultKind::DropLink)
        return;
    // Done for the remaining faults too: with a silent fault the axis is erased, and the host just
    // does not hear of it.
    images[axis].clear();
    ++erases[axis];
    blocksSinceErase[axis] = 0;
    acknowledge(kind, atNs, 2);
}

void GimbalBootloader::finishBlock(qint64 atNs)
{
    // The closing 0x20 is not part of the image.
    const QByteArray data = blockData.left(blockData.size() - 1);
    const int index = blocksSinceErase[axis];
    // Logged from 1, as the tool and its traces count blocks.
    const FaultKind kind =
        arrive(Step::Block, index, atNs,
               QStringLiteral("block %1 (%2 bytes)").arg(index + 1).arg(data.size()));
    if (kind == FaultKind::DropLink)
        return;
    // Stored whatever becomes of the answer, so a host that repeats an unanswered block without an
    // erase adds its data a second time.
    images[axis].append(data);
    ++blocksSinceErase[axis];
    // Request byte, count byte, data and closing byte: 256 bytes of data are paced as 259.
    acknowledge(kind, atNs, 1 + 1 + data.size() + 1);
}

bool GimbalBootloader::finishRestart(qint64 atNs)
{
    const FaultKind kind = arrive(Step::Restart, 0, atNs,
                                  QStringLiteral("restart, %1 bytes").arg(images[axis].size()));
    // A silent restart is one the bootloader ignored: it stays in charge.
    if (kind == FaultKind::DropLink || kind == FaultKind::Silent)
        return true;
    // Kept before the count goes up: whoever sees the restart finds the image.
    if (imageSink) {
        const QString why = imageSink(axis, images[axis]);
        // A failed save is only logged; the restart still counts and goes ahead.
        if (!why.isEmpty())
            output.log(atNs, axisName() + QStringLiteral(": cannot save image: ") + why);
    }
    ++restarts[axis];
    // A restart without a fault is not acknowledged, so None becomes Silent here. Kinds such as
    // late-ack or half-ack do send something.
    acknowledge(kind == FaultKind::None ? FaultKind::Silent : kind, atNs, 2);
    return false;
}
