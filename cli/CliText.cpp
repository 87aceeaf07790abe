/*
 * Builds the messages the command-line program prints about ports, upgrades, calibrations and
 * packages, as well as the command that repeats a run. Apart from writeLine, the functions only
 * return text, so the caller picks the stream and the moment. Each works from its arguments;
 * openFailure also asks the system about the device. Reasons that end a message go through
 * Console::sentence, while earlierAxesNote supplies a clause that its callers close with a full
 * stop.
 */
#include "cli/CliText.h"

#include "cli/Console.h"

#include "port/PrintableText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <QRegularExpression>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

// The device a port name stands for, as QSerialPort resolves it.
QString devicePath(const QString &portName)
{
#if defined(Q_OS_UNIX)
    // ttyACM0 becomes /dev/ttyACM0; a name that begins with a slash, such as /dev/pts/3, is taken
    // as a path already.
    return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
#else
    return portName;
#endif
}

// True when the system refuses this user access to the device.
bool accessDenied(const QString &portName)
{
#if defined(Q_OS_UNIX)
    const QByteArray path = QFile::encodeName(devicePath(portName));
    // errno is read only after access has failed, and only EACCES counts: an absent device gives
    // ENOENT and must not lead to advice about groups.
    return ::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES;
#else
    Q_UNUSED(portName)
    return false;
#endif
}

} // namespace

namespace CliText {

void writeLine(FILE *stream, const QString &line)
{
    Console::write(stream, line + QLatin1Char('\n'));
}

QString openFailure(const QString &portName, const QString &reason)
{
    QString message =
        Console::sentence(QStringLiteral("Cannot open the port %1: %2").arg(portName, reason));
    if (accessDenied(portName)) {
        // Serial devices belong to dialout on most systems (uucp on some).
        QString group = QFileInfo(devicePath(portName)).group();
        // The group is empty when its number has no name on this system. That case and root both
        // fall back to dialout, so the advice never tells the user to join root.
        if (group.isEmpty() || group == QLatin1String("root"))
            group = QStringLiteral("dialout");
        message += QStringLiteral(" Join the %1 group (sudo usermod -aG %1 $USER) and log in "
                                  "again.")
                       .arg(group);
    }
    return message;
}

// The text opens with a semicolon and has no full stop, so a caller appends it to an unfinished
// sentence and closes that itself. Axes count from 0 for x: with 0 nothing came earlier and the
// result is empty.
QString earlierAxesNote(int axis)
{
    // The sequence never goes back: earlier axes keep what they were given.
    if (axis == 1)
        return QStringLiteral("; the x axis already has the new firmware");
    if (axis == 2)
        return QStringLiteral("; the x and y axes already have the new firmware");
    return QString();
}

QString stoppedMessage(const UpgradeFailure &failure)
{
    const int axis = failure.axis;
    // The range is tested before the axis is used for a letter or a note, so below this point it
    // is 0 to AxisCount - 1.
    if (failure.beforeSending() || axis < 0 || axis >= FirmwarePackage::AxisCount)
        return QStringLiteral("The upgrade was stopped before anything was sent to the gimbal.");
    if (failure.beforeAxis()) {
        // With axis 1 the text says that x has the new firmware and that y and z still have the
        // earlier one; with axis 2, that x and y have the new one and z does not.
        const bool afterY = axis == 2;
        return QStringLiteral("The upgrade was stopped after the %1 axis, before anything was sent "
                              "to the %2 axis: %3 the new firmware and %4 the earlier one, so run "
                              "the upgrade again before using the gimbal.")
            .arg(FirmwarePackage::axisLetter(axis - 1), FirmwarePackage::axisLetter(axis),
                 afterY ? QStringLiteral("the x and y axes have")
                        : QStringLiteral("the x axis has"),
                 afterY ? QStringLiteral("the z axis still has")
                        : QStringLiteral("the y and z axes still have"));
    }
    // Left without a full stop because earlierAxesNote may add its clause: on axis 1 the message
    // ends in "; the x axis already has the new firmware."
    QString message = QStringLiteral("The upgrade was stopped on the %1 axis before it completed; "
                                     "that axis may be left without working firmware, so run the "
                                     "upgrade again before using the gimbal")
                          .arg(FirmwarePackage::axisLetter(axis));
    return message + earlierAxesNote(axis) + QLatin1Char('.');
}

QString stopCause(int exitCode)
{
#if defined(Q_OS_UNIX)
    // As InterruptGuard ends the program: 128 plus the signal's number.
    switch (exitCode - 128) {
    // SIGINT is 2, so exit code 130 lands here; 143 is SIGTERM (15) and 129 is SIGHUP (1).
    case SIGINT:
        return QStringLiteral("stopped by Ctrl+C");
    case SIGTERM:
        return QStringLiteral("stopped by SIGTERM");
    case SIGHUP:
        return QStringLiteral("stopped by SIGHUP");
    default:
        break;
    }
#elif defined(Q_OS_WIN)
    // The status is an unsigned constant too large for int; the cast turns it into the negative
    // number that the exit code holds.
    if (exitCode == int(STATUS_CONTROL_C_EXIT))
        return QStringLiteral("stopped by Ctrl+C");
#endif
    Q_UNUSED(exitCode)
    return QStringLiteral("stopped by a request to end");
}

namespace {

// A word that matches the plain pattern stays as it is. The pattern needs at least one character,
// so an empty word gets quotes and remains a word of its own in the command.
QString shellQuoted(const QString &word)
{
#if defined(Q_OS_WIN)
    // As cmd and PowerShell both read it.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.:\\\\/=+-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    return QLatin1Char('"') + QString(word).replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
           QLatin1Char('"');
#else
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds
    // an escaped quote and opens the string again: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
#endif
}

} // namespace

QString rerunCommand(const QString &program, const QStringList &arguments, const QStringList &ports)
{
    QStringList words{shellQuoted(program)};
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        // The ports of this run go; --port NAME, -p NAME, --port=NAME, --all.
        if (word == QLatin1String("--port") || word == QLatin1String("-p") ||
            word == QLatin1String("-port")) {
            // The name is the next word and goes with its option; when no word follows, the loop
            // just ends.
            ++i;
            continue;
        }
        if (word.startsWith(QLatin1String("--port=")) || word.startsWith(QLatin1String("-p=")) ||
            word == QLatin1String("--all") || word == QLatin1String("-all"))
            continue;
        words << shellQuoted(word);
    }
    for (const QString &port : ports)
        words << QStringLiteral("--port") << shellQuoted(port);
    return words.join(QLatin1Char(' '));
}

QString identityMissing(const QString &portName, const GimbalSession::Identity &received)
{
    QStringList missing;
    if (!received.hasSerial)
        missing << QStringLiteral("serial number");
    if (!received.hasFirmware)
        missing << QStringLiteral("firmware version");
    if (!received.hasHardware)
        missing << QStringLiteral("hardware information");
    if (missing.isEmpty())
        return QString();
    // The last part is taken off to be joined by "and": three missing parts give "serial number,
    // firmware version and hardware information", and a single one stands alone.
    QString list = missing.takeLast();
    if (!missing.isEmpty())
        list = missing.join(QStringLiteral(", ")) + QStringLiteral(" and ") + list;
    // A reply may have begun in time and been cut off or spoilt: the time-out
    // alone would not tell the whole story.
    return QStringLiteral("The gimbal on %1 did not send its %2 (no complete valid reply to the "
                          "request).")
        .arg(portName, list);
}

QString linkLost(const QString &portName)
{
    return QStringLiteral("The link to the gimbal on %1 was lost.").arg(portName);
}

QString notUnwound()
{
    return QStringLiteral("The upgrade was stopped but did not end in time; its images may remain "
                          "in the temporary folder.");
}

QString upgradeFailed(const QString &portName, const UpgradeFailure &failure, bool linkLost)
{
    QString message = QStringLiteral("The upgrade failed %1").arg(failure.describe());
    // linkLost is the parameter here, which hides the function of that name. This clause has to
    // come before the note on the axes, which starts with a semicolon.
    if (linkLost)
        message += QStringLiteral(", and the link to the gimbal on %1 was lost").arg(portName);
    return message + earlierAxesNote(failure.axis) + QLatin1Char('.');
}

QString calibrationFailure(const QString &portName, bool running, bool linkLost)
{
    // running decides alone, whatever linkLost says; the unanswered command is what remains when
    // both are false.
    if (running)
        return QStringLiteral("The link to the gimbal on %1 was lost during the calibration; it "
                              "did not complete.")
            .arg(portName);
    if (linkLost)
        return QStringLiteral("The link to the gimbal on %1 was lost before the calibration "
                              "started.")
            .arg(portName);
    return QStringLiteral("The gimbal on %1 did not answer the calibration command within 1 "
                          "second.")
        .arg(portName);
}

QString packageRefused(const QString &path, const QString &why)
{
    return QStringLiteral("Cannot use %1: %2").arg(path, Console::sentence(why));
}

QString noImageFolder(const QString &problem)
{
    // The problem stands inside brackets in mid-sentence, so it is not passed through
    // Console::sentence.
    return QStringLiteral("Cannot upgrade: there is no temporary folder for the images (%1).")
        .arg(problem);
}

} // namespace CliText

// Says "matches" and "Signed by" from the verdicts held in check and compares nothing itself, so
// it is meant for a package that has already passed.
QStringList CliText::packagePassed(const PackageCheck &check)
{
    QStringList lines;
    const PackageChecksum::Verdict &verdict = check.checksum();
    if (verdict.expectation.hasDigest()) {
        // A digest that was not given on the command line is credited to the checksum file, which
        // the line then names.
        const QString source = verdict.expectation.source == PackageChecksum::Source::Given
                                   ? QStringLiteral("the one given")
                                   : verdict.expectation.sidecar;
        lines << QStringLiteral("SHA-256 %1 matches %2.")
                     .arg(QString::fromLatin1(verdict.actual.toHex()), source);
    }
    const PackageSignature::Verdict &signature = check.signature();
    if (signature.signedPackage)
        lines << QStringLiteral("Signed by key %1: %2")
                     .arg(signature.keyId, printableText(signature.comment));
    else
        lines << QStringLiteral("Note: unsigned package (there is no %1).").arg(signature.file);
    return lines;
}
