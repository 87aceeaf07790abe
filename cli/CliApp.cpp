/*
 * Turns a parsed command line into an exit code. Commands that need no session return straight
 * from runCommand(); info, calibrate and upgrade fill a GimbalSession::Request, start the session
 * and wait in the event loop until finish() ends it with a code. In between, the session's signals
 * drive the identity lines, the progress bar and the final message. The order matters: a package
 * is checked before a port is chosen, the trace is opened before the session is given it, and the
 * Worker is shut down only after the event loop has returned.
 */
#include "cli/CliApp.h"

#include "cli/CliPackage.h"
#include "cli/CliText.h"
#include "cli/CliTrace.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/InterruptGuard.h"
#include "cli/PortChoice.h"
#include "cli/RecordDelivery.h"
#include "cli/ReportSummary.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "port/PrintableText.h"
#include "port/TraceFolder.h"
#include "port/TraceSink.h"
#include "upgrade/PackageCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

namespace {

// The value follows its label with no space added, so serial 123 prints as "Serial Number:123";
// the V of the firmware line belongs to the label, not to the value.
const char *const IdentitySerial = "Serial Number:";
const char *const IdentityFirmware = "Firmware Version:V";
const char *const IdentityHardware = "Hardware:";

using Cause = GimbalSession::Cause;
using Outcome = GimbalSession::Outcome;

} // namespace

CliApp::CliApp(QObject *parent) : QObject(parent) {}

CliApp::~CliApp() = default;

// Result lines go through here so that the trace holds the same text as standard output; the
// newline is added for the console alone.
void CliApp::printLine(const QString &line)
{
    if (trace)
        trace->event(QStringLiteral("output ") + line);
    Console::write(stdout, line + QLatin1Char('\n'));
}

// The first call decides the message and the exit code; later ones return at once. exit() only
// tells the event loop to stop and then returns, so the code reaches run() as the result of exec()
// in runCommand().
void CliApp::finish(int code, const QString &error)
{
    if (finished)
        return;
    finished = true;
    awake.release();
    // Ended before the error is written, as both may share one terminal.
    if (progress)
        progress->end();
    if (!error.isEmpty()) {
        if (trace)
            trace->event(QStringLiteral("error ") + error);
        Console::write(stderr, error + QLatin1Char('\n'));
    }
    QCoreApplication::exit(code);
}

// A trace file that can't be opened ends the run before the command does anything.
int CliApp::run(const CommandLine &commandLine)
{
    if (!commandLine.traceFile().isEmpty()) {
        QString error;
        trace = CliTrace::open(commandLine.traceFile(), commandLine, stderr, this, &error);
        if (!trace) {
            CliText::writeLine(stderr, error);
            return ExitCode::Usage;
        }
    }
    const int code = runCommand(commandLine);
    // Tested again because runCommand() may have opened a kept trace where there was none before.
    if (trace)
        trace->event(QStringLiteral("exit %1").arg(code));
    // Asked after the exit event, so that a failure to write that last event counts too. A kept
    // trace is left out: the user didn't ask for it.
    const QString incomplete = traceKept ? QString() : CliTrace::incomplete(trace);
    if (!incomplete.isEmpty())
        CliText::writeLine(stderr, incomplete);
    return code;
}

int CliApp::runCommand(const CommandLine &commandLine)
{
    // Kept in a member because the session's handlers choose their output by it, long after this
    // switch.
    command = commandLine.command();
    GimbalSession::Request request;
    QStringList passedLines; // CliText::packagePassed(), printed once the port is chosen
    switch (command) {
    case CommandLine::Command::Help:
        Console::write(stdout, CommandLine::usage());
        return ExitCode::Success;
    case CommandLine::Command::Version:
        Console::write(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') +
                                   QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return ExitCode::Success;
    case CommandLine::Command::None:
        Console::write(stderr, commandLine.error() + QStringLiteral("\nSee vantrel-cli --help.\n"));
        return ExitCode::Usage;
    case CommandLine::Command::Ports:
        return listPorts();
    case CommandLine::Command::Summary:
        return ReportSummary::print(commandLine.file(), commandLine.json(), stdout, stderr);
    case CommandLine::Command::SendRecords:
        return RecordDelivery::sendWaiting(commandLine);
    case CommandLine::Command::Upgrade: {
        // Nothing of a broken package may reach the gimbal: checked before
        // the port is even opened.
        request.command = GimbalSession::Command::Upgrade;
        request.package = commandLine.file();
        // Puts the reason in the trace and on stderr, and gives the exit code to return.
        const auto refuse = [this, &request](const QString &why) {
            if (trace)
                trace->event(QStringLiteral("package refused: ") + why);
            CliText::writeLine(stderr, CliText::packageRefused(request.package, why));
            return ExitCode::Usage;
        };
        PackageCheck check(request.package);
        const bool passed = CliPackage::check(&check, commandLine, stderr);
        // In the head whatever the verdict: the bytes that were checked.
        packageLine = CliTrace::packageEvent(check);
        // With --trace the event is written now. Without it no trace exists yet, and the line
        // waits in packageLine until the port is known.
        if (trace)
            trace->event(packageLine);
        if (!passed)
            return refuse(check.describe());
        // What is flashed is what was checked, whatever happens to the file now.
        request.packageBytes = check.bytes();
        request.packageSigner = PackageSignature::signer(check.signature());
        // Held back so that a run that ends at the image folder or the port choice prints no
        // passed lines, and so that a trace opened later still receives them through printLine().
        passedLines = CliText::packagePassed(check);
        // The images need a folder of their own, and never the working directory.
        if (CliPackage::imageFolder(stderr).isEmpty())
            return ExitCode::Usage;
        break;
    }
    case CommandLine::Command::Info:
        request.command = GimbalSession::Command::Info;
        break;
    case CommandLine::Command::Calibrate:
        request.command = GimbalSession::Command::Calibrate;
        break;
    }

    portName = PortChoice::one(commandLine.port());
    // A run that ends here leaves no kept trace, since that one is opened with the port's name.
    if (portName.isEmpty())
        return ExitCode::Usage;
    request.port = portName;
    // Without --trace, kept all the same, from here on: a failure of its
    // own is for the debug log alone.
    if (!trace && (trace = TraceFolder::open(QDateTime::currentDateTimeUtc(), portName,
                                             QCoreApplication::arguments()))) {
        // Reached only when TraceFolder gave a trace; with a null one the run goes on untraced.
        traceKept = true;
        // Empty for info and calibrate. With --trace this block is skipped, so the package event
        // is written once either way.
        if (!packageLine.isEmpty())
            trace->event(packageLine);
    }
    if (trace)
        trace->event(CliTrace::modeEvent(QStringLiteral("single"), portName));
    // What the package passed, after the trace's head.
    for (const QString &line : qAsConst(passedLines))
        printLine(line);

    // Interrupting a flash can leave an axis without firmware; and a stop
    // must not leave the images behind.
    std::unique_ptr<InterruptGuard> guard;
    // The guard lives until this function returns, so it still covers the shutdown of the Worker
    // below.
    if (command == CommandLine::Command::Upgrade) {
        guard.reset(new InterruptGuard(
            "\nAn upgrade is running; stopping it now can leave an axis without firmware. "
            "Press Ctrl+C again to stop anyway.\n"));
        connect(guard.get(), &InterruptGuard::stopRequested, this, &CliApp::onStopRequested);
    }

    // One gimbal without a record reads no identity around an upgrade.
    session.reset(new GimbalSession(request));
    session->setTrace(trace);
    // Connected before start(), so that no signal sent from within it is missed.
    connect(session.get(), &GimbalSession::identityReceived, this, &CliApp::onIdentity);
    connect(session.get(), &GimbalSession::commandStarted, this, &CliApp::onCommandStarted);
    // The bar exists only from commandStarted on; a change before that is dropped.
    connect(session.get(), &GimbalSession::changed, this, [this] {
        if (progress)
            progress->setValue(session->percent());
    });
    connect(session.get(), &GimbalSession::finished, this, &CliApp::onSessionFinished);
    session->start();
    const int code = QCoreApplication::exec();
    // Ends the Worker's thread, deleting the Worker there, which closes the port.
    Worker::shutdownAll();
    return code;
}

// Measures the columns in a first pass and prints in a second. With the names ttyS0 and ttyUSB0
// the width is 7, the column 9, and ttyS0 is followed by 4 spaces. Finding no ports still counts
// as success: the note goes to stderr and standard output stays empty.
int CliApp::listPorts()
{
    const QList<PortEntry> ports = PortList::available();
    const QString noDescription = QStringLiteral("(no description)");
    auto description = [&](const PortEntry &port) {
        // The printable form is measured as well as printed, so the padding fits what is shown.
        return port.friendlyName.isEmpty() ? noDescription : printableText(port.friendlyName);
    };
    int nameWidth = 0;
    int descriptionWidth = 0;
    for (const PortEntry &port : ports) {
        nameWidth = qMax(nameWidth, port.portName.size());
        descriptionWidth = qMax(descriptionWidth, description(port).size());
    }
    for (const PortEntry &port : ports) {
        QString line = port.portName.leftJustified(nameWidth + 2) +
                       description(port).leftJustified(descriptionWidth + 2);
        if (PortList::isCandidate(port))
            line += QStringLiteral("gimbal");
        // Drops the padding that would trail a line without the gimbal mark.
        printLine(line.trimmed());
    }
    if (ports.isEmpty())
        Console::write(stderr, QStringLiteral("No serial ports found.\n"));
    return ExitCode::Success;
}

// Connected for every session, so the test keeps identity lines out of the output of other
// commands.
void CliApp::onIdentity(GimbalSession::Part part, const QString &text)
{
    if (command != CommandLine::Command::Info)
        return;
    switch (part) {
    case GimbalSession::Part::Serial:
        printLine(QString::fromUtf8(IdentitySerial) + printableText(text));
        break;
    case GimbalSession::Part::Firmware:
        printLine(QString::fromUtf8(IdentityFirmware) + printableText(text));
        break;
    case GimbalSession::Part::Hardware:
        printLine(QString::fromUtf8(IdentityHardware) + printableText(text));
        break;
    }
}

void CliApp::onCommandStarted()
{
    // Whatever isn't a calibration is treated as an upgrade, here and in the label below.
    const KeepAwake::Job job = command == CommandLine::Command::Calibrate
                                   ? KeepAwake::Job::Calibration
                                   : KeepAwake::Job::Upgrade;
    awake.setTrace(trace);
    // Held until finish() releases it.
    awake.hold(job, KeepAwake::reasonText(job, false));
    const QString label = command == CommandLine::Command::Calibrate
                              ? QStringLiteral("IMU calibration")
                              : QStringLiteral("Upgrade");
    progress.reset(new ProgressBar(label, ProgressBar::stdoutIsTerminal()));
    progress->start();
}

// A port that didn't open is handled first and alike for every command: it counts as a usage
// error, not as a failure of the gimbal.
void CliApp::onSessionFinished()
{
    const GimbalSession::Result &result = session->result();
    if (result.cause == Cause::PortOpen) {
        finish(ExitCode::Usage, CliText::openFailure(portName, result.openError));
        return;
    }
    switch (command) {
    case CommandLine::Command::Info:
        if (result.cause == Cause::LinkLost) {
            finish(ExitCode::GimbalFailed, CliText::linkLost(portName));
        } else {
            // An empty text means that nothing is missing: it selects success, and finish() then
            // prints no error.
            const QString missing = CliText::identityMissing(portName, result.before);
            finish(missing.isEmpty() ? ExitCode::Success : ExitCode::GimbalFailed, missing);
        }
        break;
    case CommandLine::Command::Calibrate:
        if (result.outcome == Outcome::Ok) {
            // Ended before the result line goes to the same output. finish() calls end() once
            // more, so end() must bear being repeated.
            if (progress)
                progress->end();
            printLine(QStringLiteral("IMU Calibration Completed"));
            finish(ExitCode::Success);
        } else {
            finish(ExitCode::GimbalFailed,
                   CliText::calibrationFailure(portName, result.calibrationRan, result.linkLost));
        }
        break;
    case CommandLine::Command::Upgrade:
        onUpgradeFinished(result);
        break;
    default:
        break;
    }
}

// Maps the outcome to an exit code: success, the code of the stop request, Usage for a refused
// package or a failed split, and GimbalFailed for the rest.
void CliApp::onUpgradeFinished(const GimbalSession::Result &result)
{
    using Step = UpgradeFailure::Step;
    if (result.outcome == Outcome::Ok) {
        if (progress)
            progress->end();
        printLine(QStringLiteral("Upgrade Completed"));
        finish(ExitCode::Success);
        return;
    }
    const UpgradeFailure &failure = result.failure;
    // Tested before the failure is judged, so a stopped upgrade ends with the interrupt's code.
    // The cause then tells whether anything was sent and whether the upgrade unwound.
    if (result.outcome == Outcome::Stopped) {
        if (result.cause == Cause::BeforeCommand)
            finish(stopExitCode, QStringLiteral("Stopped before the upgrade began; nothing was "
                                                "sent to the gimbal."));
        else if (result.cause == Cause::NotUnwound)
            finish(stopExitCode, CliText::notUnwound());
        else
            finish(stopExitCode, CliText::stoppedMessage(failure));
        return;
    }
    const QString how = failure.describe();
    // The file changed after it was checked here.
    if (failure.packageRefused()) {
        finish(ExitCode::Usage, QStringLiteral("The upgrade was refused %1.").arg(how));
        return;
    }
    // A temporary folder that takes no images is this computer's problem.
    if (failure.step == Step::Split) {
        finish(ExitCode::Usage, QStringLiteral("The upgrade failed %1.").arg(how));
        return;
    }
    finish(ExitCode::GimbalFailed, CliText::upgradeFailed(portName, failure, result.linkLost));
}

// Only the first request counts. stopExitCode is also the mark that a stop was requested, so
// exitCode must not be zero.
void CliApp::onStopRequested(int exitCode)
{
    if (stopExitCode != 0 || finished || !session)
        return;
    // Stored before stop(), because the session may finish at once and onUpgradeFinished() reads
    // it.
    stopExitCode = exitCode;
    // Before the upgrade was sent the session ends at once, and says so.
    if (!session->stop())
        return;
    if (progress)
        progress->end();
    Console::write(stderr, QStringLiteral("Stopping the upgrade...\n"));
}
