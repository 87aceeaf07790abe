#pragma once

#include <QtGlobal>

// The gimbal's command protocol, as the tool speaks it. A command is three
// bytes written at once: the prefix and a code, with no length and no
// checksum. A reply is a frame: header, type, length L (payload + 1), L - 1
// payload bytes and their sum modulo 256. The axes' bootloaders speak a
// protocol of their own (Orlenk_Uploader).
namespace GimbalProtocol {

constexpr quint8 CommandPrefix[] = {0xBB, 0x66}; // starts every command, before its code

constexpr quint8 CmdHardwareInfo = 0x41;    // hardware information, answered by TypeHardware
constexpr quint8 CmdFirmwareVersion = 0x42; // firmware version, answered by TypeFirmware
constexpr quint8 CmdSerialNumber = 0x40;    // serial number, answered by TypeSerialNumber
constexpr quint8 CmdCalibrateImu = 0x22;    // starts the IMU calibration; any answer byte counts
// Hands axis 0 (x), 1 (y) or 2 (z) to its bootloader; nothing answers it.
constexpr quint8 AxisCommand[] = {0x13, 0x14, 0x15};

constexpr quint8 ReplyHeader = 0x55;      // starts every reply frame
constexpr quint8 TypeSerialNumber = 0xBD; // reply to CmdSerialNumber: Latin-1 text, zero-ended
constexpr quint8 TypeHardware = 0xBE;     // reply to CmdHardwareInfo: bytes shown as numbers
constexpr quint8 TypeFirmware = 0xBF;     // reply to CmdFirmwareVersion: four version bytes
constexpr int MaxReplyPayload = 38;       // payload bytes a reply frame may carry

// What returnMessage(int) reports once the IMU calibration's progress run
// has completed; the run steps every that many milliseconds.
constexpr int CalibrationCompleted = 49;
// Results that the window has texts for but that no request here produces.
constexpr int MechanicalCalibrationCompleted = 50;
constexpr int MotorCalibrationCompleted = 150;

} // namespace GimbalProtocol
