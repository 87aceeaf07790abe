#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class TraceSink;

// The traces kept without --trace, in "traces" in the program's data folder
// (AppLocalDataLocation): one file per gimbal, named by the run's start in
// UTC, the process id and the port ("20270103-071500-4242-ttyACM0.txt"), in
// the format of --trace. The files of the newest KeptRuns runs stay, and at
// most KeptBytes in all. Nothing here may fail a job: what goes wrong is
// said in the debug log only, and the job goes on without the trace.
class TraceFolder
{
public:
    static constexpr int KeptRuns = 20;
    static constexpr qint64 KeptBytes = 50LL * 1024 * 1024;

    // The program's folder of kept traces (not created here).
    static QString path();

    // The name of a run's file for a port: "START-PID-PORT.txt", the port
    // as its last part of a device path would name it.
    static QString fileName(const QDateTime &runStart, qint64 pid, const QString &portName);
    // The run a file of the folder belongs to ("START-PID"); empty for a
    // file that is not a kept trace.
    static QString runOf(const QString &fileName);

    // Makes room for the run (prune()), then opens its file for portName
    // with the opening events; null when it cannot be written. An empty
    // portName leaves the port to the first one the link opens ("scan" until
    // then). A second file of the run for the same port gets "-2", "-3".
    static std::shared_ptr<TraceSink> open(const QDateTime &runStart, const QString &portName,
                                           const QStringList &arguments,
                                           const QString &folder = path());

    // Removes the files of every run but the newest KeptRuns (keepRun, the
    // run being written, counts among them and is never removed), then of
    // the oldest runs left while all the files come to more than KeptBytes.
    static void prune(const QString &folder, const QString &keepRun);
};
