#pragma once

#include "cli/CommandLine.h"
#include "cli/ProgressBar.h"
#include "upgrade/UpgradeFailure.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class TraceSink;
class Worker;

// Runs one command of vantrel-cli against the gimbal through a Worker on
// its own thread, as the window does, and turns what the Worker reports
// into lines on the terminal and an exit code.
class CliApp : public QObject
{
    Q_OBJECT
public:
    static constexpr int ExitSuccess = 0;
    static constexpr int ExitGimbalFailed = 1; // the gimbal or the link failed
    static constexpr int ExitUsage = 2;        // bad usage, port, file or temporary folder
    // Exit codes of a stopped upgrade come from the guard (128 + signal on POSIX).

    // How long a stopped upgrade gets to unwind and remove its images.
    static constexpr int StopBoundMs = 2000;

    explicit CliApp(QObject *parent = nullptr);
    ~CliApp() override;

    // Runs the command to its end, traced when the command line asks for
    // it; needs a running QCoreApplication object and returns the exit code.
    int run(const CommandLine &commandLine);

    // The port to open: the one given, else the last that the window's scan
    // would try; empty (with a message written) when there is none.
    static QString choosePort(const QString &given);

private:
    int runCommand(const CommandLine &commandLine);
    int listPorts();
    void startWorker(const QString &port);
    // Runs then on this thread once the Worker has served every request
    // queued before this call, so that whatever those reported is in.
    void afterWorkerQueue(const std::function<void()> &then);

    void onPortOpened(bool open);
    void onPortOpenFailed(const QString &reason);
    void onIdentity(char kind, const QString &line);
    void onIdentityQueryDone();
    void onCalibrationResult(int code);
    void onUpgradeFailed(const UpgradeFailure &failure);
    void onUpgradeEnded(bool ok);
    void reportUpgradeFailure();
    void onNoAnswer();
    // A second Ctrl+C or a request to end: the upgrade is stopped, and the
    // program ends with exitCode once it has unwound (at most StopBoundMs).
    void onStopRequested(int exitCode);
    QString stoppedMessage() const;

    void finish(int code, const QString &error = QString());
    void printLine(const QString &line);

    CommandLine::Command command = CommandLine::Command::None;
    QString portName;
    QString packagePath;
    // The package's bytes as they were checked: the ones flashed.
    QByteArray packageBytes;
    QString packageSigner; // PackageSignature::signer()
    QPointer<Worker> worker;
    std::shared_ptr<TraceSink> trace;
    std::unique_ptr<ProgressBar> progress;
    QSet<char> identities;
    bool opened = false;
    bool linkLost = false;
    bool calibrationRunning = false; // its progress run has begun
    bool finished = false;
    bool upgradeRequested = false;
    int stopExitCode = 0; // non-zero once a stop was requested
    UpgradeFailure upgradeFailure;
};
