/*
 * Turns a colon-separated fault text into a SimulatedGimbal::Fault, checking the fields from left
 * to right and stopping at the first one it refuses. The result is built in a local and copied to
 * *fault at the end, so a refused text leaves the caller's value as it was. *why is written on
 * refusal alone.
 */
#include "demo/FaultOption.h"

#include <QMap>
#include <QStringList>

namespace {

// gimbal-sim's defaults: a late answer's delay (and a flood's length) in
// ms, and what a wrong acknowledgement sends (0x12 0x11).
constexpr int DefaultLateMs = 2000;
const QByteArray DefaultWrongAck("\x12\x11", 2);

} // namespace

bool parseFaultOption(const QString &text, SimulatedGimbal::Fault *fault, QString *why)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3 && parts.size() != 4) {
        *why = QStringLiteral("a fault is AXIS:STEP[:BLOCK]:KIND");
        return false;
    }
    const int axis = QStringList{"x", "y", "z"}.indexOf(parts[0]);
    if (axis < 0) {
        *why = QStringLiteral("the axis is x, y or z");
        return false;
    }
    // The position in this list is cast to SimulatedGimbal::Step below, so its order must stay
    // that of the enumerators.
    const int step = QStringList{"sync", "erase", "block", "restart"}.indexOf(parts[1]);
    if (step < 0) {
        *why = QStringLiteral("the step is sync, erase, block or restart");
        return false;
    }
    SimulatedGimbal::Fault f;
    f.axis = axis;
    f.step = SimulatedGimbal::Step(step);
    // Without a block field this stays 1, which becomes block 0 below.
    int block = 1;
    if (parts.size() == 4) {
        bool ok = false;
        block = parts[2].toInt(&ok);
        if (f.step != SimulatedGimbal::Step::Block || !ok || block < 1) {
            *why = QStringLiteral("only the block step takes a block number (1 is the first)");
            return false;
        }
    }
    f.block = block - 1; // the model counts from 0
    const QMap<QString, SimulatedGimbal::FaultKind> kinds{
        {"silent", SimulatedGimbal::FaultKind::Silent},
        {"wrong-ack", SimulatedGimbal::FaultKind::WrongAck},
        {"late-ack", SimulatedGimbal::FaultKind::LateAck},
        {"half-ack", SimulatedGimbal::FaultKind::HalfAck},
        {"drop", SimulatedGimbal::FaultKind::DropLink},
        {"flood", SimulatedGimbal::FaultKind::Flood},
    };
    // The kind is the last field whether there are three or four: y:block:3:drop gives axis 1,
    // step index 2, block 2 and DropLink.
    if (!kinds.contains(parts.last())) {
        *why = QStringLiteral("the kind is silent, wrong-ack, late-ack, half-ack, drop or flood");
        return false;
    }
    f.kind = kinds.value(parts.last());
    f.ack = DefaultWrongAck;
    f.delayMs = DefaultLateMs;
    *fault = f;
    return true;
}
