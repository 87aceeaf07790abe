#pragma once

#include <QString>

// Which device a port name stands for, so that two names of one device
// (ttyACM0 and /dev/ttyACM0, pts/7 and /dev/pts/7, a symbolic link and its
// target, com3 and COM3) are seen as one port.
namespace PortIdentity {

// The device as the system knows it: POSIX, the absolute path with every
// link resolved (the path as written when nothing is there); Windows, the
// name in capitals without a \\.\ in front.
QString canonical(const QString &portName);

bool same(const QString &a, const QString &b);

// Where the device is plugged in, where the system says: on Linux its name
// in /dev/serial/by-path, else its device's path under /sys; on Windows the
// location Device Manager shows. Empty for a pseudo-terminal.
QString location(const QString &portName);

} // namespace PortIdentity
