#include "cli/FleetRun.h"

#include "VantrelVersion.h"
#include "cli/CliPackage.h"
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
#include "cli/RecordWriter.h"
#include "link/Worker.h"
#include "port/PortIdentity.h"
#include "port/PrintableText.h"
#include "port/TraceFolder.h"
#include "port/TraceSink.h"
#include "upgrade/HeldFolder.h"
#include "upgrade/PackageCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// The first Ctrl+C's warning, while one gimbal or more are being flashed;
// with none, the first Ctrl+C stops at once.
const char *const OneFlashingWarning =
    "\nAn upgrade is running; stopping it now can leave an axis without firmware. "
    "Press Ctrl+C again to stop every gimbal.\n";
const char *const SeveralFlashingWarning =
    "\nUpgrades are running; stopping them now can leave axes without firmware. "
    "Press Ctrl+C again to stop every gimbal.\n";

using Result = GimbalRecord::Result;

// A result that counts as a success for the exit status.
bool passed(Result result)
{
    return result == Result::Ok || result == Result::Skipped;
}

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
    programName = QCoreApplication::arguments().value(0);
    commandArguments = commandLine.arguments();
    expectation = {commandLine.expectedFirmware(), commandLine.skipCurrent(),
                   commandLine.allowDowngrade()};
    shared.toolVersion = QStringLiteral(VANTREL_VERSION);
    shared.station = commandLine.station();
    shared.operatorName = commandLine.operatorName();
    shared.batch = commandLine.batch();
    shared.expectedFirmware = commandLine.expectedFirmware();
    shared.command = task == GimbalJob::Task::Info        ? QStringLiteral("info")
                     : task == GimbalJob::Task::Calibrate ? QStringLiteral("calibrate")
                                                          : QStringLiteral("upgrade");
    runClock.start();

    // Nothing of a broken package may reach any gimbal: checked before a
    // port is even opened.
    if (task == GimbalJob::Task::Upgrade && !preparePackage(commandLine))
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
    runStartUtc = QDateTime::currentDateTimeUtc();
    for (const PortEntry &port : qAsConst(ports)) {
        QString error;
        if (traceFile.isEmpty()) {
            traces[port.portName] = keptTrace(port.portName);
        } else if (!(traces[port.portName] = openTrace(port.portName, &error))) {
            printError(error);
            return ExitCode::Usage;
        }
    }
    if (!commandLine.report().isEmpty()) {
        UpgradeReport report;
        if (!report.open(commandLine.report())) {
            printError(report.error());
            return ExitCode::Usage;
        }
        records.reset(new RecordWriter(report));
        connect(records.get(), &RecordWriter::lockHeld, this, [this](const QString &lock) {
            printError(QStringLiteral("Another program holds the lock %1: the records wait for it, "
                                      "none is lost.")
                           .arg(lock));
        });
        connect(records.get(), &RecordWriter::failed, this, [this](const QString &sentence) {
            reportFailed = true;
            printError(sentence);
        });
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
    // What the package passed, once the run is sure to start.
    for (const QString &line : qAsConst(packageLines))
        CliText::writeLine(out, line);

    // Interrupting a flash can leave an axis without firmware; and a stop
    // must not leave the images behind. Armed only while a gimbal is being
    // flashed: reading an identity puts nothing at stake.
    if (task == GimbalJob::Task::Upgrade) {
        guard.reset(new InterruptGuard(OneFlashingWarning));
        connect(guard.get(), &InterruptGuard::stopRequested, this, &FleetRun::onStopRequested);
        connect(guard.get(), &InterruptGuard::warned, this, [this] {
            if (display)
                display->forgetDrawing();
        });
        guard->setArmed(false);
    } else if (records || delivery) {
        // Nothing is at stake on the wire, but records are: a Ctrl+C stops
        // the gimbals at once and still keeps theirs.
        guard.reset(new InterruptGuard(""));
        connect(guard.get(), &InterruptGuard::stopRequested, this, &FleetRun::onStopRequested);
        guard->setArmed(false);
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
    return closeRecords(code);
}

int FleetRun::closeRecords(int code)
{
    if (!records)
        return code;
    // The last record is usually written within milliseconds: only a wait
    // that lasts is worth a word.
    QElapsedTimer waited;
    waited.start();
    bool interrupted = false;
    const auto waitFor = [&](int ms) {
        QEventLoop loop;
        connect(records.get(), &RecordWriter::drained, &loop, &QEventLoop::quit);
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        // Nothing runs any more: a Ctrl+C puts the records aside at once.
        if (guard) {
            guard->setArmed(false);
            connect(guard.get(), &InterruptGuard::stopRequested, &loop, [&] {
                interrupted = true;
                loop.quit();
            });
        }
        if (records->waiting() > 0 && !interrupted)
            loop.exec();
    };
    waitFor(RecordNoticeMs);
    const int left = records->waiting();
    if (left > 0 && !interrupted) {
        printError(QStringLiteral("Waiting up to %1 s for the report's lock to write %2.")
                       .arg(RecordWaitMs / 1000)
                       .arg(left == 1 ? QStringLiteral("the last record")
                                      : QStringLiteral("the last %1 records").arg(left)));
        waitFor(RecordWaitMs - int(waited.elapsed()));
    }
    const RecordWriter::Closing closing = records->close();
    // A record that failed after the last wait has its sentence still
    // queued; the writer's thread has ended, so this is all there is.
    QCoreApplication::sendPostedEvents(records.get(), QEvent::MetaCall);
    for (const QString &message : closing.messages)
        printError(message);
    for (const QByteArray &line : closing.lost)
        CliText::writeLine(err, QString::fromUtf8(line));
    if (closing.unwritten > 0 || reportFailed)
        return ExitCode::Usage;
    return code;
}

bool FleetRun::alreadyDone(const GimbalRecord &record) const
{
    if (record.serial.isEmpty())
        return false;
    for (const GimbalJob *job : jobs) {
        const GimbalRecord &done = job->record();
        if (!job->isDone() || job->isRepeat() || done.serial != record.serial ||
            !passed(done.result))
            continue;
        // Its firmware changed since, away from the one it must have.
        return expectation.firmware.isEmpty() || record.firmwareBefore == expectation.firmware;
    }
    return false;
}

GimbalRecord FleetRun::finalRecord(const GimbalJob *job) const
{
    GimbalRecord record = job->record();
    if (record.serial.isEmpty())
        return record;
    // Two gimbals plugged in at the same time are two gimbals: the same
    // serial number on both is a fault of the line.
    const qint64 began = startedAt.value(job);
    for (const GimbalJob *other : jobs) {
        if (other == job || other->isRepeat() || other->record().serial != record.serial)
            continue;
        const bool ended = endedAt.contains(other);
        if (!ended || endedAt.value(other) > began)
            record.duplicateSerial = true;
    }
    return record;
}

bool FleetRun::preparePackage(const CommandLine &commandLine)
{
    // Read once: the check, the hash and every gimbal's copy are of the
    // same bytes, whatever happens to the file meanwhile.
    const QString path = commandLine.file();
    PackageCheck check(path);
    if (!CliPackage::check(&check, commandLine, err)) {
        printError(CliText::packageRefused(path, check.describe()));
        return false;
    }
    const QByteArray &bytes = check.bytes();
    packageLines = CliText::packagePassed(check);
    // The images need a folder of their own, and never the working directory.
    const QString folder = CliPackage::imageFolder(err);
    if (folder.isEmpty())
        return false;
    packageDir.reset(new HeldFolder(folder, HeldFolder::PackagePrefix));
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
    shared.signedBy = check.signature().signedPackage ? check.signature().keyId : QString();
    packageSigner = PackageSignature::signer(check.signature());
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
            if (PortIdentity::same(port.portName, name)) {
                entry.friendlyName = port.friendlyName;
                entry.location = port.location;
            }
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
    writeHead(sink, portName);
    openedTraces.append(sink);
    return sink;
}

std::shared_ptr<TraceSink> FleetRun::keptTrace(const QString &portName)
{
    // In a station each gimbal is a run of its own.
    std::shared_ptr<TraceSink> sink =
        TraceFolder::open(watching ? QDateTime::currentDateTimeUtc() : runStartUtc, portName,
                          QCoreApplication::arguments());
    if (sink)
        writeHead(sink, portName);
    return sink;
}

void FleetRun::writeHead(const std::shared_ptr<TraceSink> &sink, const QString &portName)
{
    if (!packageEvent.isEmpty())
        sink->event(packageEvent);
    sink->event(CliTrace::modeEvent(watching    ? QStringLiteral("station")
                                    : oneGimbal ? QStringLiteral("single")
                                                : QStringLiteral("fleet"),
                                    portName));
    if (!packageSigner.isEmpty())
        sink->event(QStringLiteral("package ") + packageSigner);
}

void FleetRun::startJob(const PortEntry &port)
{
    if (stopping)
        return;
    // Plugged in again while its last job still unwinds: that job decides.
    for (const GimbalJob *job : qAsConst(jobs)) {
        if (!job->isDone() && PortIdentity::same(job->record().port, port.portName))
            return;
    }
    auto *job = new GimbalJob(port, task, packageCopy, shared);
    job->setExpectation(expectation.firmware, expectation.skipCurrent, expectation.allowDowngrade);
    if (watching)
        job->setKnownCheck([this](const GimbalRecord &r) { return alreadyDone(r); });
    jobs.append(job);
    startedAt.insert(job, runClock.elapsed());
    if (!traceFile.isEmpty()) {
        // A station opens each gimbal's trace as it comes (again: afresh).
        QString error;
        std::shared_ptr<TraceSink> sink =
            watching ? openTrace(port.portName, &error) : traces.value(port.portName);
        if (!sink && !error.isEmpty())
            printError(error);
        job->setTrace(sink);
    } else {
        job->setTrace(watching ? keptTrace(port.portName) : traces.value(port.portName));
    }
    connect(job, &GimbalJob::changed, this, [this] {
        updateAwake();
        updateArming();
    });
    // Direct: armed before the upgrade's first byte, and a Ctrl+C already
    // heard while nothing was flashed keeps it from starting.
    connect(job, &GimbalJob::upgradeAdmitted, this, [this, job] {
        updateArming(job);
        if (guard)
            guard->deliverPending();
    });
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
    endedAt.insert(job, runClock.elapsed());
    updateAwake();
    // Nothing flashed any more is disarmed before its record shows: a
    // Ctrl+C then ends the run, or the station.
    updateArming();
    updateStatus();
    if (!job->isRepeat()) {
        const GimbalRecord record = finalRecord(job);
        if (records)
            records->submit(record);
        if (delivery)
            delivery->add(record);
    }
    if (running() == 0 && (!watching || stopping))
        finish();
}

void FleetRun::updateStatus()
{
    const int active = running();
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
            ok += !job->isRepeat() && passed(job->record().result);
            failed += !job->isRepeat() && !passed(job->record().result);
        }
    }
    lines.prepend(QStringLiteral("Station: %1 ok, %2 failed, %3 running; waiting for "
                                 "gimbals (Ctrl+C ends).")
                      .arg(ok)
                      .arg(failed)
                      .arg(active));
    display->setStatus(lines.join(QLatin1Char('\n')));
}

void FleetRun::updateAwake()
{
    bool upgrading = false;
    bool calibrating = false;
    for (const GimbalJob *job : qAsConst(jobs)) {
        if (job->isDone())
            continue;
        upgrading = upgrading || job->phase() == GimbalJob::Phase::Upgrading;
        calibrating = calibrating || job->phase() == GimbalJob::Phase::Calibrating;
    }
    // An upgrade's sentence wins: it is what must not be cut short.
    if (upgrading)
        awake.hold(KeepAwake::Job::Upgrade, KeepAwake::reasonText(KeepAwake::Job::Upgrade, false));
    else if (calibrating)
        awake.hold(KeepAwake::Job::Calibration,
                   KeepAwake::reasonText(KeepAwake::Job::Calibration, false));
    else
        awake.release();
}

void FleetRun::updateArming(const GimbalJob *admitted)
{
    if (!guard || task != GimbalJob::Task::Upgrade)
        return;
    // Once stopping, another Ctrl+C has nothing more to stop.
    if (stopping || finished) {
        guard->setArmed(false);
        return;
    }
    int flashing = 0;
    for (const GimbalJob *job : qAsConst(jobs))
        flashing +=
            job == admitted || (!job->isDone() && job->phase() == GimbalJob::Phase::Upgrading);
    // Before it is armed: a Ctrl+C at that moment says what runs now.
    guard->setWarning(flashing > 1 ? SeveralFlashingWarning : OneFlashingWarning);
    guard->setArmed(flashing > 0);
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
    updateArming();
    if (watcher)
        watcher->stop();
    // A station between gimbals has nothing to stop: it ends as a run does.
    if (running() == 0) {
        finish();
        return;
    }
    stopExitCode = exitCode;
    bool flashing = false;
    for (const GimbalJob *job : qAsConst(jobs))
        flashing = flashing || (!job->isDone() && job->phase() == GimbalJob::Phase::Upgrading);
    printError(flashing ? QStringLiteral("Stopping every upgrade...")
                        : QStringLiteral("Stopping every gimbal..."));
    // Each job ends once it has unwound, or as not unwound in time.
    const QString cause = CliText::stopCause(exitCode);
    for (GimbalJob *job : qAsConst(jobs))
        job->stop(cause);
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
    // A gimbal a station had already dealt with is counted once.
    QList<const GimbalJob *> shown;
    for (const GimbalJob *job : qAsConst(jobs)) {
        if (!job->isRepeat())
            shown << job;
    }
    if (!shown.isEmpty()) {
        for (const QString &line : FleetDisplay::summary(shown))
            CliText::writeLine(out, line);
    }
    bool local = reportFailed;
    bool failed = false;
    QStringList failedPorts;
    for (const GimbalJob *job : qAsConst(shown)) {
        local = local || job->localProblem();
        if (!passed(job->record().result)) {
            failed = true;
            failedPorts << job->record().port;
        }
        if (!job->message().isEmpty())
            CliText::writeLine(err, printableText(job->record().port) + QStringLiteral(": ") +
                                        job->message());
    }
    // A station's gimbals have gone by now; a run on given ports can be had again.
    if (!failedPorts.isEmpty() && !watching && !commandArguments.isEmpty())
        CliText::writeLine(out,
                           QStringLiteral("Run the failed gimbals again with:\n  ") +
                               CliText::rerunCommand(programName, commandArguments, failedPorts));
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
