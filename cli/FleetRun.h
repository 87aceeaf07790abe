#pragma once

#include "cli/CommandLine.h"
#include "cli/GimbalJob.h"
#include "cli/GimbalRecord.h"
#include "cli/UpgradeReport.h"
#include "desktop/KeepAwake.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstdio>
#include <memory>

class FleetDisplay;
class HeldFolder;
class InterruptGuard;
class PortWatcher;
class RecordDelivery;
class RecordWriter;
class TraceSink;

// vantrel-cli on several gimbals at once (--port given more than once,
// --all), with a record (--report), or as a station (--watch): one GimbalJob
// per gimbal, all running together, the operator's display, the report, and
// the exit code of the whole. The package is read and checked once before
// any port is opened, and every gimbal gets that same copy of it.
class FleetRun : public QObject
{
    Q_OBJECT
public:
    // How long records still waiting for the report's lock get once the
    // gimbals are done, before they go to a file of their own.
    static constexpr int RecordWaitMs = 30000;
    // A wait for the last records shorter than this goes unmentioned.
    static constexpr int RecordNoticeMs = 500;

    explicit FleetRun(FILE *out = stdout, FILE *err = stderr, QObject *parent = nullptr);
    ~FleetRun() override;

    // Runs the command to its end; needs a running QCoreApplication object
    // and returns the exit code.
    int run(const CommandLine &commandLine);

    // A station without a running upgrade ends as a run does; otherwise every
    // upgrade is stopped, as by a second Ctrl+C, and the run ends with 1.
    void requestEnd();

private:
    bool preparePackage(const CommandLine &commandLine);
    bool choosePorts(const CommandLine &commandLine, QList<PortEntry> *ports);
    // The trace of port's link when --trace asks for one: FILE itself for a
    // single gimbal, else FILE with the port's name (TraceSink::filesForPorts);
    // null with a sentence in *error when it may not or cannot be written.
    std::shared_ptr<TraceSink> openTrace(const QString &portName, QString *error);
    // Without --trace: the trace kept in the traces folder, or null.
    std::shared_ptr<TraceSink> keptTrace(const QString &portName);
    // The package and mode events a trace starts with.
    void writeHead(const std::shared_ptr<TraceSink> &sink, const QString &portName);
    void startJob(const PortEntry &port);
    void onJobFinished(GimbalJob *job);
    void onStopRequested(int exitCode);
    void updateStatus();
    // Held while any gimbal calibrates or is upgraded.
    void updateAwake();
    // The first Ctrl+C only warns while a gimbal is being flashed (or
    // admitted, about to be), and says how many are; else it stops at once.
    void updateArming(const GimbalJob *admitted = nullptr);
    int running() const;
    void finish();
    // The end, once the records have had their time.
    void complete();
    // Gives waiting records their last chance; the exit code, 2 when some
    // could not go into the report.
    int closeRecords(int code);
    // The record as it goes out: whether another gimbal plugged in at the
    // same time has its serial number.
    GimbalRecord finalRecord(const GimbalJob *job) const;
    // A station has already upgraded (or skipped) the gimbal record names.
    bool alreadyDone(const GimbalRecord &record) const;
    void printError(const QString &line);

    FILE *out;
    FILE *err;
    GimbalJob::Task task = GimbalJob::Task::Upgrade;
    bool watching = false;
    QString programName;
    QStringList commandArguments;
    struct
    {
        QString firmware;
        bool skipCurrent = false;
        bool allowDowngrade = false;
    } expectation;
    QString packageSigner;    // PackageSignature::signer(), for each trace
    QStringList packageLines; // CliText::packagePassed()
    QString traceFile;
    QDateTime runStartUtc; // names the kept traces of a run that is no station
    bool oneGimbal = false;
    QHash<QString, std::shared_ptr<TraceSink>> traces;
    QList<std::shared_ptr<TraceSink>> openedTraces; // each told of at the end if it failed
    QStringList tracePorts;                         // the ports the trace names tell apart
    QString packageEvent;
    CommandLine commandLineCopy;
    QString packageCopy;
    std::unique_ptr<HeldFolder> packageDir;
    GimbalRecord shared; // what every record of the run carries
    std::unique_ptr<RecordWriter> records;
    bool reportFailed = false;
    // When each job began and ended, on the run's clock.
    QElapsedTimer runClock;
    QHash<const GimbalJob *, qint64> startedAt;
    QHash<const GimbalJob *, qint64> endedAt;
    std::unique_ptr<RecordDelivery> delivery;
    std::unique_ptr<FleetDisplay> display;
    std::unique_ptr<InterruptGuard> guard;
    PortWatcher *watcher = nullptr;
    QList<GimbalJob *> jobs;
    KeepAwake awake;
    bool stopping = false;
    int stopExitCode = 0;
    bool finished = false;
};
