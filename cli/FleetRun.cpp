#include "cli/FleetRun.h"

#include "VantrelVersion.h"
#include "cli/CliText.h"
#include "cli/CliTrace.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/FleetDisplay.h"
#include "cli/InterruptGuard.h"
#include "cli/PortChoice.h"
#include "cli/PortWatcher.h"
#include "cli/ProgressBar.h"
#include "cli/RecordDelivery.h"
#include "link/Worker.h"
#include "port/PrintableText.h"
#include "port/TraceSink.h"
#include "upgrade/PackageCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

const char *const StopWarning =
    "\nUpgrades are running; stopping them now can leave axes without firmware. "
    "Press Ctrl+C again to stop them all.\n";

using Result = GimbalRecord::Result;

} // namespace

FleetRun::FleetRun(FILE *out, FILE *err, QObject *parent) : QObject(parent), out(out), err(err) {}

FleetRun::~FleetRun()
{
    qDeleteAll(jobs);
}

void FleetRun::printError(const QString &line)
{
    // The display's lines are below whatever it drew; start again under this.
    if (display)
        display->forgetDrawing();
    CliText::writeLine(err, line);
}

int FleetRun::run(const CommandLine &commandLine)
{
    switch (commandLine.command()) {
    case CommandLine::Command::Info:
        task = GimbalJob::Task::Info;
        break;
    case CommandLine::Command::Calibrate:
        task = GimbalJob::Task::Calibrate;
        break;
    default:
        task = GimbalJob::Task::Upgrade;
        break;
    }
    watching = commandLine.watch();
    shared.toolVersion = QStringLiteral(VANTREL_VERSION);

    // Nothing of a broken package may reach any gimbal: checked before a
    // port is even opened.
    givenSha256 = commandLine.sha256();
    if (task == GimbalJob::Task::Upgrade && !preparePackage(commandLine.file()))
        return ExitCode::Usage;
    QList<PortEntry> ports;
    if (!watching && !choosePorts(commandLine, &ports))
        return ExitCode::Usage;
    // Traces and the record that cannot be kept are found before any byte is sent.
    traceFile = commandLine.traceFile();
    oneGimbal = ports.size() == 1 && !watching;
    commandLineCopy = commandLine;
    for (const PortEntry &port : qAsConst(ports))
        tracePorts << port.portName;
    for (const PortEntry &port : qAsConst(ports)) {
        QString error;
        if (!traceFile.isEmpty() && !(traces[port.portName] = openTrace(port.portName, &error))) {
            printError(error);
            return ExitCode::Usage;
        }
    }
    if (!commandLine.report().isEmpty()) {
        report.reset(new UpgradeReport);
        if (!report->open(commandLine.report())) {
            printError(report->error());
            return ExitCode::Usage;
        }
    }
    // Records that wait from earlier runs go first, while the gimbals start.
    if (!commandLine.post().isEmpty()) {
        delivery.reset(new RecordDelivery);
        QString why;
        if (!delivery->start(commandLine, QString(), &why)) {
            printError(why);
            return ExitCode::Usage;
        }
        connect(delivery.get(), &RecordDelivery::changed, this, &FleetRun::updateStatus);
    }

    // Interrupting a flash can leave an axis without firmware; and a stop
    // must not leave the images behind.
    if (task == GimbalJob::Task::Upgrade) {
        guard.reset(new InterruptGuard(StopWarning));
        connect(guard.get(), &InterruptGuard::stopRequested, this, &FleetRun::onStopRequested);
        connect(guard.get(), &InterruptGuard::warned, this, [this] {
            if (display)
                display->forgetDrawing();
        });
        guard->setArmed(!watching);
    }
    display.reset(new FleetDisplay(ProgressBar::stdoutIsTerminal() && out == stdout, out));

    if (watching) {
        watcher = new PortWatcher(this);
        connect(watcher, &PortWatcher::appeared, this, &FleetRun::startJob);
        updateStatus();
        QTimer::singleShot(0, watcher, &PortWatcher::start);
    } else {
        for (const PortEntry &port : qAsConst(ports))
            startJob(port);
    }
    const int code = QCoreApplication::exec();
    // Ends the Workers' threads, deleting the Workers there, which closes the
    // ports; the package's copy goes with the run.
    Worker::shutdownAll();
    packageDir.reset();
    return code;
}

bool FleetRun::preparePackage(const QString &path)
{
    // Read once: the check, the hash and every gimbal's copy are of the
    // same bytes, whatever happens to the file meanwhile. A damaged download
    // passes the sizes but not its published checksum.
    PackageCheck check(path);
    check.setGivenSha256(givenSha256);
    if (!check.run()) {
        printError(CliText::packageRefused(path, check.describe()));
        return false;
    }
    const QByteArray &bytes = check.bytes();
    for (const QString &line : CliText::packagePassed(check))
        CliText::writeLine(out, line);
    // The images need a folder of their own, and never the working directory.
    QString message;
    const QString folder = CliText::imageFolder(&message);
    if (!message.isEmpty())
        printError(message);
    if (folder.isEmpty())
        return false;
    packageDir.reset(
        new QTemporaryDir(QDir(folder).filePath(QStringLiteral("vantrel-package-XXXXXX"))));
    packageCopy = packageDir->filePath(QStringLiteral("package.bin"));
    QFile copy(packageCopy);
    if (!packageDir->isValid() || !copy.open(QIODevice::WriteOnly) ||
        copy.write(bytes) != bytes.size() || !copy.flush()) {
        printError(CliText::noImageFolder(packageDir->isValid() ? copy.errorString()
                                                                : packageDir->errorString()));
        return false;
    }
    packageEvent = CliTrace::packageEvent(path, bytes);
    shared.package = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    shared.packageSha256 = QString::fromLatin1(check.checksum().actual.toHex());
    return true;
}

bool FleetRun::choosePorts(const CommandLine &commandLine, QList<PortEntry> *ports)
{
    if (commandLine.allPorts()) {
        *ports = PortChoice::all(err);
        return !ports->isEmpty();
    }
    const QList<PortEntry> present = PortList::available();
    QStringList names = commandLine.ports();
    if (names.isEmpty()) {
        const QString chosen = PortChoice::one(QString());
        if (chosen.isEmpty())
            return false;
        names << chosen;
    }
    for (const QString &name : qAsConst(names)) {
        PortEntry entry{name, QString()};
        for (const PortEntry &port : present) {
            if (port.portName == name)
                entry.friendlyName = port.friendlyName;
        }
        ports->append(entry);
    }
    return true;
}

std::shared_ptr<TraceSink> FleetRun::openTrace(const QString &portName, QString *error)
{
    // Named from the ports known so far, so that two ports never share a file.
    if (!tracePorts.contains(portName))
        tracePorts << portName;
    const QString path =
        oneGimbal
            ? traceFile
            : TraceSink::filesForPorts(traceFile, tracePorts).at(tracePorts.indexOf(portName));
    std::shared_ptr<TraceSink> sink = CliTrace::open(path, commandLineCopy, err, this, error);
    if (!sink)
        return nullptr;
    if (!packageEvent.isEmpty())
        sink->event(packageEvent);
    sink->event(CliTrace::modeEvent(watching    ? QStringLiteral("station")
                                    : oneGimbal ? QStringLiteral("single")
                                                : QStringLiteral("fleet"),
                                    portName));
    openedTraces.append(sink);
    return sink;
}

void FleetRun::startJob(const PortEntry &port)
{
    if (stopping)
        return;
    // Plugged in again while its last job still unwinds: that job decides.
    for (const GimbalJob *job : qAsConst(jobs)) {
        if (!job->isDone() && job->record().port == port.portName)
            return;
    }
    auto *job = new GimbalJob(port, task, packageCopy, shared);
    jobs.append(job);
    if (!traceFile.isEmpty()) {
        // A station opens each gimbal's trace as it comes (again: afresh).
        QString error;
        std::shared_ptr<TraceSink> sink =
            watching ? openTrace(port.portName, &error) : traces.value(port.portName);
        if (!sink && !error.isEmpty())
            printError(error);
        job->setTrace(sink);
    }
    connect(job, &GimbalJob::finished, this, [this, job] { onJobFinished(job); });
    job->start();
    display->add(job);
    updateStatus();
}

int FleetRun::running() const
{
    int count = 0;
    for (const GimbalJob *job : jobs)
        count += !job->isDone();
    return count;
}

void FleetRun::onJobFinished(GimbalJob *job)
{
    // A station with nothing running is disarmed before its record shows:
    // a Ctrl+C then ends it.
    updateStatus();
    if (report && !report->append(job->record())) {
        reportFailed = true;
        printError(report->error());
    }
    if (delivery)
        delivery->add(job->record());
    if (running() == 0 && (!watching || stopping))
        finish();
}

void FleetRun::updateStatus()
{
    const int active = running();
    if (guard && watching)
        guard->setArmed(active > 0);
    if (!display)
        return;
    QStringList lines;
    if (delivery)
        lines << delivery->statusLine();
    if (!watching) {
        if (!lines.isEmpty())
            display->setStatus(lines.join(QLatin1Char('\n')));
        return;
    }
    int ok = 0;
    int failed = 0;
    for (const GimbalJob *job : qAsConst(jobs)) {
        if (job->isDone()) {
            ok += job->record().result == Result::Ok;
            failed += job->record().result != Result::Ok;
        }
    }
    lines.prepend(QStringLiteral("Station: %1 ok, %2 failed, %3 running; waiting for "
                                 "gimbals (Ctrl+C ends).")
                      .arg(ok)
                      .arg(failed)
                      .arg(active));
    display->setStatus(lines.join(QLatin1Char('\n')));
}

void FleetRun::requestEnd()
{
    onStopRequested(ExitCode::GimbalFailed);
}

void FleetRun::onStopRequested(int exitCode)
{
    // Stopped while the records still go out: they wait for send-records.
    if (finished && delivery)
        delivery->cutShort();
    if (finished || stopping)
        return;
    stopping = true;
    if (watcher)
        watcher->stop();
    // A station between gimbals has nothing to stop: it ends as a run does.
    if (running() == 0) {
        finish();
        return;
    }
    stopExitCode = exitCode;
    printError(QStringLiteral("Stopping every upgrade..."));
    // Each job ends once it has unwound, or as not unwound in time.
    for (GimbalJob *job : qAsConst(jobs))
        job->stop();
}

void FleetRun::finish()
{
    if (finished)
        return;
    finished = true;
    // Flashing never waited for the server; the run's end gives it its time.
    if (delivery && !delivery->hasEnded()) {
        // Nothing is at stake now: one Ctrl+C ends the wait.
        if (guard)
            guard->setArmed(false);
        connect(delivery.get(), &RecordDelivery::sendingEnded, this, &FleetRun::complete);
        delivery->finish();
        return;
    }
    complete();
}

void FleetRun::complete()
{
    display->end();
    QList<const GimbalJob *> shown;
    for (const GimbalJob *job : qAsConst(jobs))
        shown << job;
    if (!shown.isEmpty()) {
        for (const QString &line : FleetDisplay::summary(shown))
            CliText::writeLine(out, line);
    }
    bool local = reportFailed;
    bool failed = false;
    for (const GimbalJob *job : qAsConst(jobs)) {
        local = local || job->localProblem();
        failed = failed || job->record().result != Result::Ok;
        if (!job->message().isEmpty())
            CliText::writeLine(err, printableText(job->record().port) + QStringLiteral(": ") +
                                        job->message());
    }
    if (delivery) {
        CliText::writeLine(out, delivery->statusLine());
        for (const QString &sentence : delivery->endSentences())
            CliText::writeLine(err, sentence);
        local = local || !delivery->allDelivered();
    }
    for (const std::shared_ptr<TraceSink> &trace : qAsConst(openedTraces)) {
        const QString incomplete = CliTrace::incomplete(trace);
        if (!incomplete.isEmpty())
            CliText::writeLine(err, incomplete);
    }
    int code = ExitCode::Success;
    if (stopExitCode != 0)
        code = stopExitCode;
    else if (local)
        code = ExitCode::Usage;
    else if (failed)
        code = ExitCode::GimbalFailed;
    QCoreApplication::exit(code);
}
