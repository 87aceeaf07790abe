#pragma once

// The host's end of the serial link to a simulated gimbal, with one axis's
// bootloader in charge, as the upgrade's axis command and pause leave it.

#include "UpgradeTestData.h"
#include "port/SerialLink.h"
#include "sim/SimulatedGimbal.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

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

// What an uploader test starts from: a folder for image files, a simulated
// gimbal and the host's open link to it.
class UploaderBench
{
public:
    bool startBench()
    {
        dir.reset(new QTemporaryDir);
        sim.reset(new SimulatedGimbal);
        if (!dir->isValid() || !sim->start())
            return false;
        link.reset(new SerialLink(sim->devicePath()));
        link->applySettings();
        return link->open(QIODevice::ReadWrite);
    }
    void stopBench()
    {
        link.reset();
        sim.reset();
        dir.reset();
    }
    // The image file of image in the folder; empty when it cannot be written.
    QString writeImage(const QByteArray &image, const QString &name = "m_x.bin")
    {
        const QString path = dir->filePath(name);
        return writeFile(path, imageFile(image)) ? path : QString();
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SimulatedGimbal> sim;
    std::unique_ptr<SerialLink> link;
};

} // namespace upgradetest
