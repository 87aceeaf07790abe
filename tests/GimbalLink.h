#pragma once

// A simulated gimbal behind a symbolic link, the port name a Worker is given.
// Removing the link makes the port vanish for good, where a freed
// pseudo-terminal number may go to another test at once.

#include "sim/SimulatedGimbal.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace gimballink {

// Unique: the port's lock file is named after it.
inline QString linkNameIn(const QTemporaryDir &dir)
{
    return dir.filePath(QFileInfo(dir.path()).fileName() + "-gimbal");
}

// Starts the simulator (again) and points the link at its device. A link
// dropped by a fault loses its name before the device goes, so a reopen
// cannot reach a pseudo-terminal another program got meanwhile.
inline bool plugIn(SimulatedGimbal &sim, const QString &linkName)
{
    sim.setLogger([linkName](const QString &line) {
        if (line.contains(QLatin1String("[fault: drop]")))
            QFile::remove(linkName);
    });
    if (!sim.start())
        return false;
    QFile::remove(linkName);
    return QFile::link(sim.devicePath(), linkName);
}

inline void unplug(SimulatedGimbal &sim, const QString &linkName)
{
    QFile::remove(linkName);
    sim.dropLink();
}

} // namespace gimballink
