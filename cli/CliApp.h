#pragma once

#include "cli/CommandLine.h"
#include "cli/ProgressBar.h"
#include "desktop/KeepAwake.h"
#include "link/GimbalSession.h"

#include <QObject>
#include <QString>
#include <memory>

class TraceSink;

// vantrel-cli on one gimbal without a record: runs one command through a
// GimbalSession and shows it as lines on the terminal, with an exit code.
class CliApp : public QObject
{
    Q_OBJECT
public:
    explicit CliApp(QObject *parent = nullptr);
    ~CliApp() override;

    // Runs the command to its end, traced when the command line asks for
    // it; needs a running QCoreApplication object and returns the exit code.
    int run(const CommandLine &commandLine);

private:
    int runCommand(const CommandLine &commandLine);
    int listPorts();

    void onIdentity(GimbalSession::Part part, const QString &text);
    void onCommandStarted();
    void onSessionFinished();
    void onUpgradeFinished(const GimbalSession::Result &result);
    // A second Ctrl+C or a request to end: the upgrade is stopped, and the
    // program ends with exitCode once it has unwound.
    void onStopRequested(int exitCode);

    void finish(int code, const QString &error = QString());
    void printLine(const QString &line);

    CommandLine::Command command = CommandLine::Command::None;
    QString portName;
    std::unique_ptr<GimbalSession> session;
    std::shared_ptr<TraceSink> trace;
    // The trace is the one kept without --trace (TraceFolder).
    bool traceKept = false;
    QString packageLine; // the package's event for the trace's head
    std::unique_ptr<ProgressBar> progress;
    // From the command's first byte to its end.
    KeepAwake awake;
    bool finished = false;
    int stopExitCode = 0; // non-zero once a stop was requested
};
