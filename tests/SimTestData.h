#pragma once

// Bytes a host writes to the simulated gimbal, and the faults it can be told
// to have, for every test that drives it. The bytes are written out from the
// protocol here, not taken from the tool or the simulator.

#include "TestData.h"
#include "sim/GimbalModel.h"

#include <QByteArray>

namespace simtest {

using Fault = GimbalModel::Fault;
using FaultKind = GimbalModel::FaultKind;
using Step = GimbalModel::Step;

// A command of the gimbal's command protocol: 0xBB 0x66 code.
inline QByteArray command(quint8 code)
{
    return QByteArray("\xBB\x66", 2) + char(code);
}

// One program-block request: 0x27, the whole words in data, data, 0x20.
inline QByteArray block(const QByteArray &data)
{
    return QByteArray(1, '\x27') + char(quint8(data.size() / 4)) + data + '\x20';
}

using testdata::pattern;

// A bootloader fault in one expression: at block (0 is the first after the
// erase) for Step::Block, ack for WrongAck, delayMs for LateAck and Flood.
inline Fault fault(int axis, Step step, FaultKind kind, int block = 0,
                   const QByteArray &ack = QByteArray(), int delayMs = 0)
{
    Fault f;
    f.axis = axis;
    f.step = step;
    f.kind = kind;
    f.block = block;
    f.ack = ack;
    f.delayMs = delayMs;
    return f;
}

} // namespace simtest
