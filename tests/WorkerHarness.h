#pragma once

// A real Worker on its own thread, connected to a simulated gimbal through a
// pseudo-terminal, with a private temporary location and a record of what
// the Worker tells the window.

#include "GimbalLink.h"
#include "WorkerRecorder.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "sim/SimulatedGimbal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>
#include <mutex>

namespace upgradetest {

class WorkerHarness
{
public:
    // The temporary location is redirected so the Worker's image files can be
    // watched; call before anything else makes temporary files.
    // throughLink: the Worker is given a symbolic link to the simulator's
    // device, which a test can remove to make the port vanish for good (a
    // freed pseudo-terminal number may go to another test at once).
    bool start(bool throughLink = false)
    {
        if (!sandbox.isValid())
            return false;
        qputenv("TMPDIR", QFile::encodeName(sandbox.path()));
        if (QDir::tempPath() != sandbox.path())
            return false;
        sim.reset(new SimulatedGimbal);
        if (!sim->start())
            return false;
        QString path = sim->devicePath();
        if (throughLink) {
            devicePath = gimballink::linkNameIn(files);
            if (!QFile::link(path, devicePath))
                return false;
            path = devicePath;
        }
        PortList::setProvider([path] { return QList<PortEntry>{{path, "USB Serial"}}; });

        recorder.start();
        // Looked at on the Worker's thread while it reports the end, before
        // anyone could hear of it: whoever acts on the end must find the
        // images gone already.
        auto look = [this] {
            const QStringList now = presentNow();
            std::lock_guard<std::mutex> lock(endMutex);
            atEnd = now;
        };
        QObject::connect(worker, &Worker::uploadIsOk, worker, look, Qt::DirectConnection);
        QObject::connect(worker, &Worker::myFinished, worker, look, Qt::DirectConnection);
        return true;
    }

    void stop()
    {
        QVERIFY(recorder.letGo(15000));
        PortList::setProvider({});
        sim.reset();
        qunsetenv("TMPDIR");
    }

    void upgrade(const QString &fileName)
    {
        QMetaObject::invokeMethod(worker, "onUploader", Qt::QueuedConnection,
                                  Q_ARG(QString, fileName));
    }

    // Whatever the Worker left in the temporary location, now or when it
    // last reported an upgrade's end.
    QStringList leftovers() const
    {
        QStringList found = presentNow();
        std::lock_guard<std::mutex> lock(endMutex);
        for (const QString &name : atEnd)
            if (!found.contains(name))
                found << name;
        return found;
    }

    QStringList presentNow() const
    {
        return QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir files; // packages, outside the watched location
    QString devicePath;  // the link given to the Worker, if any
    QTemporaryDir sandbox;
    std::unique_ptr<SimulatedGimbal> sim;
    workertest::WorkerRun recorder{false};
    QPointer<Worker> &worker = recorder.worker;
    QPointer<QThread> &thread = recorder.thread;

private:
    // Not QMutex: the thread sanitizer cannot see into the system's Qt.
    mutable std::mutex endMutex;
    QStringList atEnd;
};

} // namespace upgradetest
