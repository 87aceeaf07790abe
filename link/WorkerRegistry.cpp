#include "link/Worker.h"

#include "link/LinkLog.h"
#include "port/TraceSink.h"

#include <QDeadlineTimer>
#include <QList>
#include <QThread>
#include <mutex>

// The Workers' factories and the registry of their threads: how a Worker
// comes to live on a thread of its own and how all of them are ended.

namespace {

// The threads of all live Workers, so the application can stop them before
// it ends. Never destroyed: a thread finishing during exit may still use it.
struct Registry
{
    struct Entry
    {
        Worker *worker;
        QThread *thread;
    };
    std::mutex mutex;
    QList<Entry> entries;
};

Registry &registry()
{
    static Registry *instance = new Registry;
    return *instance;
}

// What setTraceForNewWorkers() was given.
struct NewWorkersTrace
{
    std::mutex mutex;
    std::shared_ptr<TraceSink> trace;
};

NewWorkersTrace &newWorkersTrace()
{
    static NewWorkersTrace instance;
    return instance;
}

} // namespace

void Worker::leaveRegistry(Worker *worker)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> locker(r.mutex);
    for (Registry::Entry &entry : r.entries) {
        if (entry.worker == worker)
            entry.worker = nullptr;
    }
}

Worker *Worker::createWorker()
{
    QThread *thread = new QThread;
    Worker *worker = new Worker;
    worker->moveToThread(thread);

    connect(thread, &QThread::started, worker, &Worker::openSerialPortConnect1);
    wire(worker, thread);
    return worker;
}

Worker *Worker::createWorkerFor(const QString &portName, bool queryIdentity)
{
    QThread *thread = new QThread;
    Worker *worker = new Worker;
    worker->givenPort = portName;
    worker->queryGivenPort = queryIdentity;
    worker->moveToThread(thread);

    connect(thread, &QThread::started, worker, &Worker::openGivenPort);
    wire(worker, thread);
    return worker;
}

void Worker::setTraceForNewWorkers(std::shared_ptr<TraceSink> trace)
{
    NewWorkersTrace &t = newWorkersTrace();
    std::lock_guard<std::mutex> locker(t.mutex);
    t.trace = std::move(trace);
}

// The factories' wiring after the thread's start: stop, deletion, the
// Worker's own relays, the trace for new Workers, and the registry of live
// threads.
void Worker::wire(Worker *worker, QThread *thread)
{
    {
        NewWorkersTrace &t = newWorkersTrace();
        std::lock_guard<std::mutex> locker(t.mutex);
        worker->trace = t.trace;
    }
    connect(worker, &Worker::DeleteWorkerObject, thread, &QThread::quit);
    connect(worker, &Worker::DeleteWorkerObject, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &Worker::doTest, worker, &Worker::setTestProcessBar);
    connect(worker, &Worker::doUpload, worker, &Worker::frimwareUpload);

    {
        Registry &r = registry();
        std::lock_guard<std::mutex> locker(r.mutex);
        r.entries.append(Registry::Entry{worker, thread});
    }
    // Runs on the finishing thread, before the thread object can be deleted.
    connect(
        thread, &QThread::finished, thread,
        [thread] {
            Registry &r = registry();
            std::lock_guard<std::mutex> locker(r.mutex);
            for (int i = r.entries.size() - 1; i >= 0; --i) {
                if (r.entries.at(i).thread == thread)
                    r.entries.removeAt(i);
            }
        },
        Qt::DirectConnection);
}

// Must run on the thread that created the Workers (the window's): the thread
// objects are deleted there, and not while this waits.
void Worker::shutdownAll(int timeoutMs)
{
    QList<QThread *> threads;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> locker(r.mutex);
        for (const Registry::Entry &entry : qAsConst(r.entries)) {
            // A Worker whose destructor has begun has already cleared its entry.
            if (entry.worker) {
                entry.worker->requestStop();
                // Deleted on its own thread as that thread ends, closing its port.
                entry.worker->deleteLater();
            }
            entry.thread->quit();
            threads.append(entry.thread);
        }
    }
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    for (QThread *thread : qAsConst(threads)) {
        if (!thread->wait(deadline))
            qCDebug(linkLog) << "worker thread still running" << thread;
    }
}
