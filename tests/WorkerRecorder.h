#pragma once

// What a Worker tells the window, recorded in the order it says it.

#include "link/Worker.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace workertest {

// True once every call queued to worker before this one has run and
// everything it emitted meanwhile has reached context's thread: the answer
// comes back through context's own queue, behind those reports. context
// must outlive the wait's time-out.
inline bool waitIdle(Worker *worker, QObject *context, int timeoutMs)
{
    if (!worker)
        return false;
    auto done = std::make_shared<std::atomic_bool>(false);
    QMetaObject::invokeMethod(
        worker,
        [done, context] {
            QMetaObject::invokeMethod(
                context, [done] { *done = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return done->load(); }, timeoutMs);
}

// Lives on the test's thread, so every signal of the Worker reaches it queued
// and in the order of emission. Each report is one entry of events, written
// as the signal and its argument, e.g. "ledStas(true)" or
// "returnMessage_SN(VT2026A0001234)"; the failure an upgradeFailed carries is
// kept apart, and so are the progress values unless progressInEvents is set.
class WorkerRecorder : public QObject
{
public:
    void attach(Worker *worker)
    {
        connect(worker, &Worker::ledStas, this, [this](bool v) { add("ledStas", v); });
        connect(worker, &Worker::returnMessage_HW, this,
                [this](const QString &v) { add("returnMessage_HW", v); });
        connect(worker, &Worker::returnMessage_SW, this,
                [this](const QString &v) { add("returnMessage_SW", v); });
        connect(worker, &Worker::returnMessage_SN, this, [this](const QString &v) {
            serial = v;
            ++identities;
            add("returnMessage_SN", v);
        });
        connect(worker, &Worker::upgradeProgressChanged, this, [this](int v) {
            progress << v;
            if (progressInEvents)
                add("upgradeProgressChanged", QString::number(v));
        });
        connect(worker, &Worker::returnMessage, this,
                [this](int v) { add("returnMessage", QString::number(v)); });
        connect(worker, &Worker::gimbalIsWorkMode, this, [this] { add("gimbalIsWorkMode"); });
        connect(worker, &Worker::upgradeFailed, this, [this](const UpgradeFailure &f) {
            events << "upgradeFailed";
            failure = f;
        });
        connect(worker, &Worker::syncIsError, this, [this](bool v) { add("syncIsError", v); });
        connect(worker, &Worker::uploadIsOk, this, [this](bool v) { add("uploadIsOk", v); });
        connect(worker, &Worker::myFinished, this, [this] { add("myFinished"); });
    }

    // An upgrade has ended once it reported success or its last failure signal.
    bool upgradeEnded() const
    {
        return events.contains("uploadIsOk(true)") || events.contains("myFinished()");
    }

    // What was reported, for a failure's message (a bare size difference names no
    // cause): the events and the failure.
    QString account() const
    {
        return events.join(QStringLiteral(", ")) +
               (events.contains(QStringLiteral("upgradeFailed"))
                    ? QStringLiteral("; the failure: ") + failure.describe()
                    : QString());
    }

    void clear()
    {
        events.clear();
        failure = UpgradeFailure();
        progress.clear();
        serial.clear();
        identities = 0;
    }

    bool progressInEvents = false;
    QStringList events;
    UpgradeFailure failure; // what the last upgradeFailed carried
    QList<int> progress;
    QString serial;     // the last serial number
    int identities = 0; // serial numbers reported

private:
    void add(const char *signal, const QString &argument = QString())
    {
        events << QString::fromLatin1(signal) + QLatin1Char('(') + argument + QLatin1Char(')');
    }
    void add(const char *signal, bool argument)
    {
        add(signal, argument ? QStringLiteral("true") : QStringLiteral("false"));
    }
};

// A real Worker made by its factory and run on its own thread, with the
// record of what it reports: the one Worker fixture of the tests.
class WorkerRun : public WorkerRecorder
{
public:
    // Bound for anything that should happen promptly; reaching it means a hang.
    static constexpr int PromptMs = 5000;

    // Progress values among the other reports, or apart (see WorkerRecorder).
    explicit WorkerRun(bool progressAmongEvents = true) { progressInEvents = progressAmongEvents; }
    ~WorkerRun() override { finish(); }

    QPointer<Worker> worker;
    QPointer<QThread> thread;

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

    // Lets the Worker go as the window does and waits until its thread has
    // ended: a request it is in the middle of ends first. True when gone.
    bool letGo(int timeoutMs)
    {
        if (worker)
            release();
        return QTest::qWaitFor([&] { return thread.isNull(); }, timeoutMs);
    }

    // Ends the Worker and its thread at once; true when both are gone.
    bool finish(int timeoutMs = PromptMs)
    {
        if (worker) {
            worker->requestStop();
            release();
        }
        return QTest::qWaitFor([&] { return worker.isNull() && thread.isNull(); }, timeoutMs);
    }
};

} // namespace workertest
