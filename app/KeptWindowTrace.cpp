/*
 * Opens a new trace at each connecting signal and hands the same sink to Workers made from then on
 * and to the desktop's notes.
 */
#include "app/KeptWindowTrace.h"

#include "app/DesktopJobs.h"
#include "app/MainWindow.h"
#include "link/Worker.h"
#include "port/TraceFolder.h"
#include "port/TraceSink.h"

#include <QDateTime>

KeptWindowTrace::KeptWindowTrace(MainWindow *window, DesktopJobs *desktop,
                                 const QStringList &arguments, const QString &folder)
    : QObject(window), desktop(desktop), arguments(arguments), folder(folder)
{
    connect(window, &MainWindow::connecting, this, &KeptWindowTrace::onConnecting);
}

void KeptWindowTrace::onConnecting()
{
    trace = TraceFolder::open(QDateTime::currentDateTimeUtc(), QString(), arguments, folder);
    if (trace)
        trace->event(QStringLiteral("mode window: one gimbal, on the port the scan opens"));
    // Passed on even when null: a trace that could not be opened still replaces the previous
    // run's.
    Worker::setTraceForNewWorkers(trace);
    desktop->setTrace(trace);
}
