/*
 * Checks the parts of a fault's text from left to right and stops at the first bad one. The fault
 * is built in a local and copied out only at the end, so a failed parse sets the reason and leaves
 * the caller's fault as it was.
 */
#include "FaultPlan.h"

#include <QMap>
#include <QStringList>

QByteArray FaultPlan::defaultWrongAck()
{
    return QByteArray("\x12\x11", 2);
}

bool FaultPlan::parse(const QString &text, GimbalBootloader::Fault *fault, QString *why)
{
    using Step = GimbalBootloader::Step;
    using Kind = GimbalBootloader::FaultKind;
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
    const int step = QStringList{"sync", "erase", "block", "restart"}.indexOf(parts[1]);
    if (step < 0) {
        *why = QStringLiteral("the step is sync, erase, block or restart");
        return false;
    }
    GimbalBootloader::Fault f;
    f.axis = axis;
    // The names above stand in the order of the Step enum, so the index converts directly: "block"
    // has index 2, which is Step::Block.
    f.step = Step(step);
    // Without a number the first block is meant, index 0 in the model; the other steps ignore it.
    int block = 1;
    if (parts.size() == 4) {
        bool ok = false;
        block = parts[2].toInt(&ok);
        if (f.step != Step::Block || !ok || block < 1) {
            *why = QStringLiteral("only the block step takes a block number (1 is the first)");
            return false;
        }
    }
    f.block = block - 1; // the model counts from 0
    const QMap<QString, Kind> kinds{
        {"silent", Kind::Silent},    {"wrong-ack", Kind::WrongAck}, {"late-ack", Kind::LateAck},
        {"half-ack", Kind::HalfAck}, {"drop", Kind::DropLink},      {"flood", Kind::Flood},
    };
    if (!kinds.contains(parts.last())) {
        *why = QStringLiteral("the kind is silent, wrong-ack, late-ack, half-ack, drop or flood");
        return false;
    }
    f.kind = kinds.value(parts.last());
    f.ack = defaultWrongAck();
    f.delayMs = DefaultLateMs;
    *fault = f;
    return true;
}
