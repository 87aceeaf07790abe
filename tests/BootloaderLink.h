#pragma once

// The host's end of the serial link to a simulated gimbal, with one axis's
// bootloader in charge, as the upgrade's axis command and pause leave it.

#include "UpgradeTestData.h"
#include "link/port/SerialLink.h"
#include "sim/SimulatedGimbal.h"

#include <QtTest>

namespace upgradetest {

// Sends the axis command and waits out the bootloader's start-up; the
// simulator's record then starts empty.
inline bool enterBootloader(SerialLink &link, SimulatedGimbal &sim, int axis)
{
    const QByteArray command = axisCommand(axis);
    if (link.write(command) != command.size() || !link.flush())
        return false;
    if (!QTest::qWaitFor([&] { return sim.received() == command; }))
        return false;
    sim.clearReceived();
    QTest::qWait(SimulatedGimbal::DefaultBootloaderStartupMs + 10);
    return true;
}

// Sends a byte that starts no request and waits until the simulator has it:
// whatever the host sent before it has arrived by then. The simulator's
// record ends with that byte.
inline bool sentBytesArrived(SerialLink &link, SimulatedGimbal &sim)
{
    const char marker = char(0xFF);
    const int before = sim.received().size();
    if (link.write(&marker, 1) != 1 || !link.flush())
        return false;
    return QTest::qWaitFor([&] {
        const QByteArray received = sim.received();
        return received.size() > before && received.endsWith(marker);
    });
}

} // namespace upgradetest
