/*
 * Turns the window's job signals into a keep-awake hold, taskbar progress and a flash of the
 * window's button. The start and end handlers change upgradeRuns and calibrations and then call
 * updateAwake(), which decides from those two whether to hold or release. The end of the Worker's
 * thread stands in for an end signal that never came. While upgradeRuns is set, a request to end
 * the session is cancelled.
 */
#include "app/DesktopJobs.h"

#include "app/MainWindow.h"
#include "i18n/Texts.h"
#include "link/Worker.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QSessionManager>
#include <QThread>

DesktopJobs::DesktopJobs(MainWindow *window)
    : QObject(window), window(window), taskbar(TaskbarButton::forWindow(window))
{
    connect(window, &MainWindow::jobStarted, this, &DesktopJobs::onStarted);
    connect(window, &MainWindow::jobProgress, this, &DesktopJobs::onProgress);
    connect(window, &MainWindow::jobEnded, this, &DesktopJobs::onEnded);
    // Direct, so that cancel() is called before the signal's emission returns.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &DesktopJobs::onCommitDataRequest,
            Qt::DirectConnection);
    window->installEventFilter(this);
}

DesktopJobs::~DesktopJobs() = default;

void DesktopJobs::setTaskbar(std::unique_ptr<TaskbarButton> button)
{
    taskbar = std::move(button);
}

void DesktopJobs::setTrace(std::shared_ptr<TraceSink> sink)
{
    awake.setTrace(std::move(sink));
}

void DesktopJobs::onStarted(bool upgrade)
{
    if (upgrade) {
        upgradeRuns = true;
        showsError = false;
        if (taskbar) {
            taskbar->setState(TaskbarButton::State::Normal);
            taskbar->setProgress(0);
        }
    } else {
        // Counted, not flagged: after two starts the first end leaves 1, and the hold stays until
        // the second.
        ++calibrations;
    }
    // A Worker replaced meanwhile still ends its job, but no longer tells
    // the window: its thread's end is the job's.
    if (Worker *worker = window->currentWorker()) {
        // The old thread is let go first, as its later end would clear a job that now belongs to
        // the new one.
        if (jobThread != worker->thread()) {
            if (jobThread)
                jobThread->disconnect(this);
            jobThread = worker->thread();
            connect(jobThread, &QThread::finished, this, &DesktopJobs::onWorkerThreadEnded);
        }
    }
    updateAwake();
}

void DesktopJobs::onProgress(int percent)
{
    if (upgradeRuns && taskbar)
        taskbar->setProgress(percent);
}

void DesktopJobs::onEnded(bool upgrade, bool ok)
{
    if (upgrade) {
        // The thread's end may have closed this job already; a late end then neither changes the
        // button nor flashes it.
        if (!upgradeRuns)
            return;
        upgradeRuns = false;
        showsError = !ok;
        if (taskbar)
            taskbar->setState(ok ? TaskbarButton::State::None : TaskbarButton::State::Error);
    } else {
        if (calibrations == 0)
            return;
        --calibrations;
    }
    updateAwake();
    alertIfBehind();
}

// Does nothing after a normal end. Otherwise the outcome is unknown, so the button returns to
// None, not Error, and nothing flashes.
void DesktopJobs::onWorkerThreadEnded()
{
    jobThread = nullptr;
    if (!upgradeRuns && calibrations == 0)
        return;
    const bool upgrade = upgradeRuns;
    upgradeRuns = false;
    calibrations = 0;
    if (upgrade && taskbar)
        taskbar->setState(TaskbarButton::State::None);
    updateAwake();
}

void DesktopJobs::updateAwake()
{
    using Job = KeepAwake::Job;
    if (!upgradeRuns && calibrations == 0) {
        awake.release();
        return;
    }
    // An upgrade outranks calibrations: with both running the hold is for Upgrade, and once the
    // upgrade ends the next call makes it Calibration.
    const Job job = upgradeRuns ? Job::Upgrade : Job::Calibration;
    awake.setWindow(quintptr(window->winId()));
    awake.hold(job, KeepAwake::reasonText(job, isChineseLanguage(window->currentLanguage())));
}

void DesktopJobs::alertIfBehind()
{
    if (!window->isActiveWindow())
        alert();
}

void DesktopJobs::alert()
{
    QApplication::alert(window);
}

void DesktopJobs::onCommitDataRequest(QSessionManager &manager)
{
    if (!upgradeRuns)
        return;
    qDebug() << "session end refused: an upgrade is running";
    manager.cancel();
}

bool DesktopJobs::eventFilter(QObject *watched, QEvent *event)
{
    // A failure stays on the button until the window is looked at again.
    if (watched == window && event->type() == QEvent::WindowActivate && showsError) {
        showsError = false;
        if (taskbar)
            taskbar->setState(TaskbarButton::State::None);
    }
    return QObject::eventFilter(watched, event);
}
