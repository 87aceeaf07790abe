#include "cli/CliApp.h"

#include "cli/CliText.h"
#include "cli/Console.h"
#include "cli/InterruptGuard.h"
#include "cli/RecordDelivery.h"
#include "link/GimbalProtocol.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "port/PrintableText.h"
#include "port/TraceSink.h"
#include "upgrade/PackageCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

const char *const IdentitySerial = "Serial Number:";
const char *const IdentityFirmware = "Firmware Version:V";
const char *const IdentityHardware = "Hardware:";

} // namespace

CliApp::CliApp(QObject *parent) : QObject(parent) {}

CliApp::~CliApp() = default;

void CliApp::printLine(const QString &line)
{
    if (trace)
        trace->event(QStringLiteral("output ") + line);
    Console::write(stdout, line + QLatin1Char('\n'));
}

void CliApp::finish(int code, const QString &error)
{
    if (finished)
        return;
    finished = true;
    if (progress)
        progress->end();
    if (!error.isEmpty()) {
        if (trace)
            trace->event(QStringLiteral("error ") + error);
        Console::write(stderr, error + QLatin1Char('\n'));
    }
    QCoreApplication::exit(code);
}

int CliApp::run(const CommandLine &commandLine)
{
    if (!commandLine.traceFile().isEmpty()) {
        QString error;
        trace = TraceSink::start(commandLine.traceFile(), QCoreApplication::arguments(), &error);
        if (!trace) {
            Console::write(stderr, QStringLiteral("Cannot write the trace %1: %2\n")
                                       .arg(commandLine.traceFile(), Console::sentence(error)));
            return ExitUsage;
        }
    }
    const int code = runCommand(commandLine);
    if (trace)
        trace->event(QStringLiteral("exit %1").arg(code));
    return code;
}

int CliApp::runCommand(const CommandLine &commandLine)
{
    command = commandLine.command();
    switch (command) {
    case CommandLine::Command::Help:
        Console::write(stdout, CommandLine::usage());
        return ExitSuccess;
    case CommandLine::Command::Version:
        Console::write(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') +
                                   QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return ExitSuccess;
    case CommandLine::Command::None:
        Console::write(stderr, commandLine.error() + QStringLiteral("\nSee vantrel-cli --help.\n"));
        return ExitUsage;
    case CommandLine::Command::Ports:
        return listPorts();
    case CommandLine::Command::SendRecords:
        return RecordDelivery::sendWaiting(commandLine);
    case CommandLine::Command::Upgrade: {
        // Nothing of a broken package may reach the gimbal: checked before
        // the port is even opened.
        packagePath = commandLine.file();
        const auto refuse = [this](const QString &why) {
            if (trace)
                trace->event(QStringLiteral("package refused: ") + why);
            CliText::writeLine(stderr, CliText::packageRefused(packagePath, why));
            return ExitUsage;
        };
        // A damaged download passes the sizes but not its published checksum.
        PackageCheck check(packagePath);
        check.setGivenSha256(commandLine.sha256());
        const TrustedKeys keys =
            TrustedKeys::standard(commandLine.trustedKeys(), commandLine.requireSignature());
        for (const QString &warning : keys.warnings())
            CliText::writeLine(stderr, warning);
        check.setTrustedKeys(keys);
        if (!check.run())
            return refuse(check.describe());
        packageBytes = check.bytes();
        packageSigner = PackageSignature::signer(check.signature());
        for (const QString &line : CliText::packagePassed(check))
            printLine(line);
        // The images need a folder of their own, and never the working directory.
        QString message;
        const QString folder = CliText::imageFolder(&message);
        if (!message.isEmpty())
            CliText::writeLine(stderr, message);
        if (folder.isEmpty())
            return ExitUsage;
        break;
    }
    case CommandLine::Command::Info:
    case CommandLine::Command::Calibrate:
        break;
    }

    portName = choosePort(commandLine.port());
    if (portName.isEmpty())
        return ExitUsage;

    // Interrupting a flash can leave an axis without firmware; and a stop
    // must not leave the images behind.
    std::unique_ptr<InterruptGuard> guard;
    if (command == CommandLine::Command::Upgrade) {
        guard.reset(new InterruptGuard(
            "\nAn upgrade is running; stopping it now can leave an axis without firmware. "
            "Press Ctrl+C again to stop anyway.\n"));
        connect(guard.get(), &InterruptGuard::stopRequested, this, &CliApp::onStopRequested);
    }

    startWorker(portName);
    const int code = QCoreApplication::exec();
    // Ends the Worker's thread, deleting the Worker there, which closes the port.
    Worker::shutdownAll();
    return code;
}

int CliApp::listPorts()
{
    const QList<PortEntry> ports = PortList::available();
    const QString noDescription = QStringLiteral("(no description)");
    auto description = [&](const PortEntry &port) {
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
        printLine(line.trimmed());
    }
    if (ports.isEmpty())
        Console::write(stderr, QStringLiteral("No serial ports found.\n"));
    return ExitSuccess;
}

QString CliApp::choosePort(const QString &given)
{
    if (!given.isEmpty())
        return given;
    PortEntry chosen;
    for (const PortEntry &port : PortList::available()) {
        if (PortList::isCandidate(port))
            chosen = port; // the scan keeps the last one it opens
    }
    if (chosen.portName.isEmpty()) {
        Console::write(stderr, QStringLiteral("No serial port looks like a gimbal (none has USB or "
                                              "STM in its description); connect it, or name its "
                                              "port with --port.\n"));
        return QString();
    }
    Console::write(stderr,
                   QStringLiteral("Using %1 (%2).\n")
                       .arg(printableText(chosen.portName), printableText(chosen.friendlyName)));
    return chosen.portName;
}

void CliApp::startWorker(const QString &port)
{
    const bool queryIdentity = command == CommandLine::Command::Info;
    worker = Worker::createWorkerFor(port, queryIdentity);
    worker->setTrace(trace);

    connect(worker, &Worker::portOpenFailed, this, &CliApp::onPortOpenFailed);
    connect(worker, &Worker::ledStas, this, &CliApp::onPortOpened);
    connect(worker, &Worker::gimbalIsWorkMode, this, &CliApp::onNoAnswer);
    switch (command) {
    case CommandLine::Command::Info:
        connect(worker, &Worker::returnMessage_SN, this, [this](const QString &text) {
            onIdentity('s', QString::fromUtf8(IdentitySerial) + printableText(text));
        });
        connect(worker, &Worker::returnMessage_SW, this, [this](const QString &text) {
            onIdentity('f', QString::fromUtf8(IdentityFirmware) + printableText(text));
        });
        connect(worker, &Worker::returnMessage_HW, this, [this](const QString &text) {
            onIdentity('h', QString::fromUtf8(IdentityHardware) + printableText(text));
        });
        break;
    case CommandLine::Command::Calibrate:
        connect(worker, &Worker::upgradeProgressChanged, this, [this](int value) {
            calibrationRunning = true;
            if (progress)
                progress->setValue(value);
        });
        connect(worker, &Worker::returnMessage, this, &CliApp::onCalibrationResult);
        break;
    case CommandLine::Command::Upgrade:
        connect(worker, &Worker::upgradeProgressChanged, this, [this](int value) {
            if (progress)
                progress->setValue(value);
        });
        connect(worker, &Worker::upgradeFailed, this, &CliApp::onUpgradeFailed);
        connect(worker, &Worker::syncIsError, this, &CliApp::onUpgradeEnded);
        connect(worker, &Worker::uploadIsOk, this, &CliApp::onUpgradeEnded);
        break;
    default:
        break;
    }

    worker->thread()->start(QThread::InheritPriority);
    if (queryIdentity)
        afterWorkerQueue([this] { onIdentityQueryDone(); });
}

void CliApp::afterWorkerQueue(const std::function<void()> &then)
{
    // The inner call is queued from the worker's thread behind every signal
    // it emitted before, so it arrives here after them.
    QMetaObject::invokeMethod(
        worker, [this, then] { QMetaObject::invokeMethod(this, then, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

void CliApp::onPortOpenFailed(const QString &reason)
{
    finish(ExitUsage, CliText::openFailure(portName, reason));
}

void CliApp::onPortOpened(bool open)
{
    if (!open) {
        // A port that never opened is reported by onPortOpenFailed; after an
        // open this is the device going away, and the running request will
        // end with its own report.
        if (opened)
            linkLost = true;
        return;
    }
    if (opened)
        return;
    opened = true;
    switch (command) {
    case CommandLine::Command::Calibrate:
        progress.reset(
            new ProgressBar(QStringLiteral("IMU calibration"), ProgressBar::stdoutIsTerminal()));
        progress->start();
        QMetaObject::invokeMethod(worker, "calibrateIMU", Qt::QueuedConnection);
        break;
    case CommandLine::Command::Upgrade:
        progress.reset(new ProgressBar(QStringLiteral("Upgrade"), ProgressBar::stdoutIsTerminal()));
        progress->start();
        // What is flashed is what was checked, whatever happens to the file now.
        QMetaObject::invokeMethod(worker, "setCheckedPackage", Qt::QueuedConnection,
                                  Q_ARG(QString, packagePath), Q_ARG(QByteArray, packageBytes),
                                  Q_ARG(QString, packageSigner));
        QMetaObject::invokeMethod(worker, "onUploader", Qt::QueuedConnection,
                                  Q_ARG(QString, packagePath));
        upgradeRequested = true;
        break;
    default:
        break;
    }
}

void CliApp::onIdentity(char kind, const QString &line)
{
    identities.insert(kind);
    printLine(line);
}

void CliApp::onIdentityQueryDone()
{
    if (!opened)
        return; // the open failure has been reported
    const QString missing = CliText::identityMissing(portName, identities);
    finish(missing.isEmpty() ? ExitSuccess : ExitGimbalFailed, missing);
}

void CliApp::onCalibrationResult(int code)
{
    if (code != GimbalProtocol::CalibrationCompleted)
        return;
    if (progress)
        progress->end();
    printLine(QStringLiteral("IMU Calibration Completed"));
    finish(ExitSuccess);
}

void CliApp::onUpgradeFailed(const UpgradeFailure &failure)
{
    upgradeFailure = failure;
}

void CliApp::onUpgradeEnded(bool ok)
{
    if (ok) {
        if (progress)
            progress->end();
        printLine(QStringLiteral("Upgrade Completed"));
        finish(ExitSuccess);
        return;
    }
    // A vanished device is noted by the Worker only after the upgrade call.
    afterWorkerQueue([this] { reportUpgradeFailure(); });
}

void CliApp::onStopRequested(int exitCode)
{
    if (stopExitCode != 0 || finished)
        return;
    stopExitCode = exitCode;
    if (!upgradeRequested || !worker) {
        finish(exitCode, QStringLiteral("Stopped before the upgrade began; nothing was sent to "
                                        "the gimbal."));
        return;
    }
    if (progress)
        progress->end();
    Console::write(stderr, QStringLiteral("Stopping the upgrade...\n"));
    // Every wait of the upgrade ends at once; its images go with it.
    worker->requestStop();
    QTimer::singleShot(StopBoundMs, this, [this] {
        finish(stopExitCode, QStringLiteral("The upgrade was stopped but did not end in time; "
                                            "its images may remain in the temporary folder."));
    });
}

QString CliApp::stoppedMessage() const
{
    return CliText::stoppedMessage(upgradeFailure);
}

void CliApp::reportUpgradeFailure()
{
    using Step = UpgradeFailure::Step;
    if (stopExitCode != 0) {
        finish(stopExitCode, stoppedMessage());
        return;
    }
    const QString how = upgradeFailure.describe();
    // The file changed after it was checked here.
    if (upgradeFailure.packageRefused()) {
        finish(ExitUsage, QStringLiteral("The upgrade was refused %1.").arg(how));
        return;
    }
    // A temporary folder that takes no images is this computer's problem.
    if (upgradeFailure.step == Step::Split) {
        finish(ExitUsage, QStringLiteral("The upgrade failed %1.").arg(how));
        return;
    }
    if (upgradeFailure.beforeSending()) {
        finish(ExitGimbalFailed, QStringLiteral("The upgrade failed %1.").arg(how));
        return;
    }
    QString message = QStringLiteral("The upgrade failed %1").arg(how);
    if (linkLost)
        message += QStringLiteral(", and the link to the gimbal on %1 was lost").arg(portName);
    message += CliText::earlierAxesNote(upgradeFailure.axis);
    finish(ExitGimbalFailed, message + QLatin1Char('.'));
}

void CliApp::onNoAnswer()
{
    switch (command) {
    case CommandLine::Command::Info:
        finish(ExitGimbalFailed,
               QStringLiteral("The link to the gimbal on %1 was lost.").arg(portName));
        break;
    case CommandLine::Command::Calibrate:
        finish(ExitGimbalFailed,
               CliText::calibrationFailure(portName, calibrationRunning, linkLost));
        break;
    default:
        // The upgrade reports the port that would not reopen through its
        // failure step.
        break;
    }
}
