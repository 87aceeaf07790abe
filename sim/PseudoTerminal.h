#pragma once

// What the simulated gimbal and the replay of a trace share on POSIX: a raw
// pseudo-terminal and the steady clock they stamp bytes with.

#include <QString>
#include <QtGlobal>

namespace pty {

// Opens a pseudo-terminal, raw before any host opens it so that nothing is
// echoed back or translated, the master non-blocking, both ends closed on
// exec; false (nothing left open) on failure.
bool openRaw(int *master, int *slave, QString *slavePath);

// The steady clock in nanoseconds.
qint64 nowNs();

// Closes fd if open and marks it closed.
void closeFd(int &fd);

} // namespace pty
