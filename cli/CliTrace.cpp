/*
 * Opens the trace for a run and words the events and messages that go with it. CliTrace::open
 * gathers the files and ports the command line names, lets TraceTarget judge the path against
 * them, and sets a handler for later write failures. The event functions return text for the
 * caller to record. incomplete reads the failure the sink holds, so it belongs after the last
 * record.
 */
#include "cli/CliTrace.h"

#include "cli/CliText.h"
#include "cli/Console.h"
#include "port/SerialLink.h"
#include "port/TraceSink.h"
#include "port/TraceTarget.h"
#include "upgrade/FirmwarePackage.h"
#include "upgrade/PackageCheck.h"
#include "upgrade/PackageChecksum.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPointer>

namespace {

// A relative path is completed from the working directory, so the trace still tells which file was
// meant when it is read elsewhere.
QString fullPath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

std::shared_ptr<TraceSink> CliTrace::open(const QString &path, const CommandLine &commandLine,
                                          FILE *err, QObject *context, QString *error)
{
    QList<TraceTarget::InUse> inUse;
    if (commandLine.command() == CommandLine::Command::Upgrade) {
        inUse << TraceTarget::InUse{commandLine.file(), QStringLiteral("the firmware package")}
              << TraceTarget::InUse{PackageChecksum::sidecarPath(commandLine.file()),
                                    QStringLiteral("the package's checksum file")};
    }
    inUse << TraceTarget::InUse{commandLine.report(), QStringLiteral("the report")};
    for (const QString &port : commandLine.ports())
        inUse << TraceTarget::InUse{port, QStringLiteral("a port")};

    QString why;
    std::shared_ptr<TraceSink> trace =
        TraceTarget(inUse).start(path, QCoreApplication::arguments(), &why);
    // *error is written only on this path, so it has a meaning only when the result is null.
    if (!trace) {
        *error = QStringLiteral("Cannot write the trace %1: %2").arg(path, Console::sentence(why));
        return nullptr;
    }
    // Heard on the thread that wrote; told on the run's own, between its lines.
    const QPointer<QObject> on(context);
    // The handler captures copies and not the trace itself, so the sink does not keep itself
    // alive. err is a bare pointer and has to stay open as long as a message may come.
    trace->setFailureHandler([on, err, path](const QString &problem) {
        if (!on)
            return;
        // Queued, so the line is written from the event loop of context's thread; Qt drops the
        // call if context is destroyed before it is delivered.
        QMetaObject::invokeMethod(
            on.data(),
            [err, path, problem] {
                CliText::writeLine(err, QStringLiteral("Cannot write the trace %1 any more: %2 "
                                                       "The run goes on without it.")
                                            .arg(path, Console::sentence(problem)));
            },
            Qt::QueuedConnection);
    });
    return trace;
}

QString CliTrace::packageEvent(const QString &path, const QByteArray &bytes)
{
    // Images 0, 1 and 2 belong to the x, y and z axes.
    const auto images = FirmwarePackage::images(bytes);
    return QStringLiteral("package %1, SHA-256 %2, %3 bytes, images x %4, y %5, z %6 bytes")
        .arg(fullPath(path),
             QString::fromLatin1(
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
        .arg(bytes.size())
        .arg(images[0].size())
        .arg(images[1].size())
        .arg(images[2].size());
}

QString CliTrace::packageEvent(const PackageCheck &check)
{
    // Only an unreadable package is told by its error; with any other result the bytes are
    // described, so a package refused for its sizes still shows them in the trace.
    if (check.sizes().result == FirmwarePackage::Check::Unreadable)
        return QStringLiteral("package %1 cannot be read: %2")
            .arg(fullPath(check.path()), check.sizes().error);
    return packageEvent(check.path(), check.bytes());
}

QString CliTrace::modeEvent(const QString &mode, const QString &portName)
{
    return QStringLiteral("mode %1, port %2, %3")
        .arg(mode, portName, SerialLink::settingsDescription());
}

QString CliTrace::incomplete(const std::shared_ptr<TraceSink> &trace)
{
    if (!trace || trace->failure().isEmpty())
        return QString();
    return QStringLiteral("The trace %1 is incomplete: %2")
        .arg(trace->fileName(), Console::sentence(trace->failure()));
}
