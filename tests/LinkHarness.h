#pragma once

// Runs real Workers, made by their factory, on their real threads against
// simulated gimbals, and records what they report in the order they emit it.

#include "SimTestData.h"
#include "WorkerRecorder.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "sim/SimulatedGimbal.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace linktest {

// Bound for anything that should happen promptly; reaching it means a hang.
constexpr int PromptMs = workertest::WorkerRun::PromptMs;
// Bound for a scan over one silent gimbal (three identity time-outs of 2 s).
constexpr int SilentScanMs = 15000;

using simtest::command;

// The description of a port the scan tries.
const QString UsbName = QStringLiteral("USB Serial Device");

// The three identity requests, in the order the scan sends them.
inline QByteArray identityRequests()
{
    return command(0x41) + command(0x42) + command(0x40);
}

// Open descriptors of this process on path, the simulator's own end included.
inline int openHandles(const QString &path)
{
    int count = 0;
    const QFileInfoList fds = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System);
    for (const QFileInfo &fd : fds) {
        if (fd.symLinkTarget() == path)
            ++count;
    }
    return count;
}

// A started simulator with its default answers.
inline std::unique_ptr<SimulatedGimbal> startSim()
{
    auto sim = std::make_unique<SimulatedGimbal>();
    if (!sim->start())
        return nullptr;
    return sim;
}

using workertest::WorkerRun;

} // namespace linktest
