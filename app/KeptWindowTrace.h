#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class DesktopJobs;
class MainWindow;
class TraceSink;

// The window's trace without --trace: each Connect press is a run whose
// trace is kept in the traces folder (TraceFolder), named by the port once
// the scan has opened one. Each new Worker and the desktop's notes get it.
class KeptWindowTrace : public QObject
{
    Q_OBJECT
public:
    KeptWindowTrace(MainWindow *window, DesktopJobs *desktop, const QStringList &arguments,
                    const QString &folder);

    // The trace of the latest Connect press; null before it, or when it
    // could not be written.
    std::shared_ptr<TraceSink> current() const { return trace; }

private:
    void onConnecting();

    DesktopJobs *desktop;
    QStringList arguments;
    QString folder;
    std::shared_ptr<TraceSink> trace;
};
