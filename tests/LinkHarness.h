#pragma once

// Runs real Workers, made by their factory, on their real threads against
// simulated gimbals, and records what they report in the order they emit it.

#include "SimTestData.h"
#include "WorkerRecorder.h"
#include "link/Worker.h"
#include "link/port/PortList.h"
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
constexpr int PromptMs = 5000;
// Bound for a scan over one silent gimbal (three identity time-outs of 2 s).
constexpr int SilentScanMs = 15000;

using simtest::command;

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

// A recorder that sees the progress values among the other reports, with the
// Worker it records.
class WorkerRun : public workertest::WorkerRecorder
{
public:
    WorkerRun() { progressInEvents = true; }

    QPointer<Worker> worker;
    QPointer<QThread> thread;

    ~WorkerRun() { finish(); }

    // Creates the Worker with its factory, connects before starting, starts.
    Worker *start()
    {
        Worker *w = Worker::createWorker();
        attach(w);
        worker = w;
        thread = w->thread();
        w->thread()->start(QThread::InheritPriority);
        return w;
    }

    // True once every call queued to the Worker before this one has run and
    // everything it emitted meanwhile has been recorded.
    bool waitIdle(int timeoutMs = PromptMs)
    {
        return workertest::waitIdle(worker.data(), this, timeoutMs);
    }

    // Runs a slot on the worker thread, as the window's queued signals do.
    void invoke(const char *member)
    {
        QMetaObject::invokeMethod(worker, member, Qt::QueuedConnection);
    }

    // The window's way of letting a Worker go: the relayed DeleteWorkerObject.
    void release() { invoke("DeleteWorkerObject"); }

    // Ends the Worker and its thread; true when both are gone.
    bool finish(int timeoutMs = PromptMs)
    {
        if (worker) {
            worker->requestStop();
            release();
        }
        return QTest::qWaitFor([&] { return worker.isNull() && thread.isNull(); }, timeoutMs);
    }
};

} // namespace linktest
