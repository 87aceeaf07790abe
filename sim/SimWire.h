#pragma once

// The simulator's own copy of the wire bytes, kept apart from the tool's on
// purpose: the two must not agree by construction.

#include <QString>
#include <QtGlobal>

namespace simwire {

// Command protocol: 0xBB 0x66 code.
constexpr quint8 CommandFirst = 0xBB;
constexpr quint8 CommandSecond = 0x66;
constexpr quint8 CodeSerialNumber = 0x40;
constexpr quint8 CodeHardware = 0x41;
constexpr quint8 CodeFirmware = 0x42;
constexpr quint8 CodeCalibrate = 0x22; // any answer
constexpr quint8 CodeAxisX = 0x13;     // 0x13, 0x14, 0x15: bootloader of x, y, z
constexpr quint8 CodeAxisZ = 0x15;

// Reply frames: 0x55 type length payload checksum.
constexpr quint8 FrameHeader = 0x55;
constexpr quint8 TypeSerialNumber = 0xBD;
constexpr quint8 TypeHardware = 0xBE;
constexpr quint8 TypeFirmware = 0xBF;

// Bootloader requests, each closed by EndOfCommand, and its acknowledgement.
constexpr quint8 RequestSync = 0x21;
constexpr quint8 RequestErase = 0x23;
constexpr quint8 RequestProgram = 0x27;
constexpr quint8 RequestRestart = 0x30;
constexpr quint8 EndOfCommand = 0x20;
constexpr quint8 AckFirst = 0x12;
constexpr quint8 AckSecond = 0x10;

// A program block: the count byte counts whole words, up to three bytes more may follow.
constexpr int WordSize = 4;
constexpr int MaxExtraBytes = 3;

// The simulator's clock runs in nanoseconds.
constexpr qint64 NsPerSecond = 1000000000;
constexpr qint64 NsPerMs = 1000000;

// A byte as the simulator's log lines show it: 0x2a.
inline QString hexByte(quint8 b)
{
    return QStringLiteral("0x%1").arg(b, 2, 16, QLatin1Char('0'));
}

} // namespace simwire
