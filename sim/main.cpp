// gimbal-sim: a simulated gimbal on a pseudo-terminal, for trying the tool
// (or anything else that speaks the gimbal's protocols) without hardware.

#include "FaultPlan.h"
#include "ReplayGimbal.h"
#include "SimulatedGimbal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Most payload bytes a reply frame may carry.
constexpr int MaxPayload = 38;
// Exit codes: bad command line, a pseudo-terminal that would not open or a
// checked replay whose host did otherwise.
constexpr int ExitUsage = 2;
// serve() returns this when start() fails, and a checked replay returns it for a verdict that is
// not empty, so only the text on standard error tells the two apart.
constexpr int ExitFailure = 1;
// What a checked replay sends itself once it is over, to end the wait.
constexpr int ReplayOverSignal = SIGUSR1;

// std::exit() does not unwind the stack, so main()'s local objects are not destroyed. The calls
// all come before serve() starts a gimbal, so there is nothing running to stop; keep it that way
// when adding a check.
[[noreturn]] void usageError(const QString &message)
{
    std::fprintf(stderr, "gimbal-sim: %s\n(see --help)\n", qPrintable(message));
    std::exit(ExitUsage);
}

// The option's value as a number of at least 0, or a usage error.
int nonNegative(const QCommandLineParser &parser, const QCommandLineOption &option,
                const QString &usage)
{
    bool ok = false;
    // value() falls back to the option's default, so defaults pass the same test as typed values.
    // toInt() reads base 10 and clears ok for empty text, for "0x10" and for anything above the
    // int range.
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < 0)
        usageError(usage);
    return value;
}

// "18,17" or "0x12,0x10": bytes in decimal or with a 0x prefix.
bool parseBytes(const QString &text, QByteArray *bytes)
{
    bytes->clear();
    // Empty text splits into one empty item, and "18," into "18" and an empty one; the empty item
    // fails the conversion, so both are refused.
    for (const QString &item : text.split(QLatin1Char(','))) {
        bool ok = false;
        // Base 0 lets the prefix choose the base: "0x12" gives 18, and so does "18". Trimming
        // allows a space after the comma.
        const uint value = item.trimmed().toUInt(&ok, 0);
        if (!ok || value > 255)
            return false;
        // The bytes before a bad item stay in the output when a later one fails ("18,300" leaves
        // 18), so callers must go by the result and not by the contents.
        bytes->append(char(value));
    }
    return !bytes->isEmpty();
}

// "1.2.05" (the text the tool shows) or four payload bytes "5,0,2,1".
bool parseFirmware(const QString &text, QByteArray *payload)
{
    // The last part must be exactly two digits, each captured on its own. "1.2.5" therefore does
    // not match, falls through to parseBytes() as a single item and is refused there.
    const QRegularExpression dotted(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d)(\\d)$"));
    const QRegularExpressionMatch m = dotted.match(text);
    if (m.hasMatch()) {
        const uint major = m.captured(1).toUInt();
        const uint minor = m.captured(2).toUInt();
        if (major > 255 || minor > 255)
            return false;
        // The payload runs from the last digit to the major number: "1.2.05" is captured as 1, 2,
        // 0 and 5 and stored as 5, 0, 2, 1, the same bytes as the list form "5,0,2,1".
        payload->clear();
        payload->append(char(m.captured(4).toUInt()));
        payload->append(char(m.captured(3).toUInt()));
        payload->append(char(minor));
        payload->append(char(major));
        return true;
    }
    return parseBytes(text, payload) && payload->size() == 4;
}

// The whole of a regular file; anything else (a FIFO, a device) is refused
// before it is read, as reading it could block or never end.
bool readRegularFile(const QString &path, QByteArray *text, QString *why)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would block right here, before the
    // type check below could refuse it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The struct keyword is needed because stat is also the name of a function; the braces zero
    // the structure.
    struct stat info
    {
    };
    // The check is made on the open descriptor and not on the path, so the file that is checked is
    // the one that is read, even if the path is replaced in between. A failed fstat() gives the
    // same message.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *why = QStringLiteral("not a regular file");
        return false;
    }
    QFile file;
    // Once this succeeds the QFile owns the descriptor and closes it on every return below. When
    // it fails, ownership has not passed on, hence the close by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = file.errorString();
        return false;
    }
    *text = file.readAll();
    // readAll() has no failure result of its own; it just returns what it got. Without this check
    // a partly read trace could pass as a whole one, since TraceReplay::load() leaves out a broken
    // last line without an error.
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}

} // namespace

// Options are parsed first, then one of two paths is taken: --replay builds a ReplayGimbal and
// returns from its own block, otherwise a SimulatedGimbal is set up option by option. Both end in
// serve(), which blocks until a signal, so all settings have to be made before it is called.
int main(int argc, char *argv[])
{
    // Needed for arguments() below. main() does not call exec(); the main thread waits in
    // sigwait() instead of an event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gimbal-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated three-axis gimbal on a pseudo-terminal.\n"
        "Prints the device to open on the first line of standard output, then answers the\n"
        "identity requests, the calibration command and the per-axis bootloaders until it\n"
        "gets SIGINT or SIGTERM. One line per request goes to standard error."));
    parser.addHelpOption();
    // Options without a default value here are acted on only when isSet() says so, which leaves
    // the gimbal's own setting in place. Those with a default, such as --boot-ms, are read through
    // value() whether given or not.
    const QCommandLineOption serialOption(
        "serial",
        "Serial number sent for request 0x40 (at most 37 characters). Default: " +
            QString::fromLatin1(SimulatedGimbal::defaultSerialNumber) + ".",
        "TEXT");
    const QCommandLineOption firmwareOption(
        "firmware",
        "Firmware version sent for request 0x42, as the tool shows it (A.B.CD, the last two "
        "digits are one byte each) or as four payload bytes (e.g. 5,0,2,1). Default: 1.2.05.",
        "VERSION");
    const QCommandLineOption hardwareOption(
        "hardware",
        "Hardware information sent for request 0x41: 1 to 38 comma-separated byte values. "
        "Default: 20,17,6,15 (shown as 2017615).",
        "BYTES");
    const QCommandLineOption firmwareAfterOption(
        "firmware-after",
        "Firmware version sent for request 0x42 once x, y and z have each been restarted by "
        "their bootloaders (a complete upgrade), in the form of --firmware. Default: unchanged.",
        "VERSION");
    const QCommandLineOption bootOption(
        "boot-ms",
        "Time the gimbal takes to start its firmware after the restart that completes an "
        "upgrade; identity requests meanwhile go unanswered. Default: 0.",
        "N", "0");
    const QCommandLineOption silentOption("silent", "Do not answer the identity requests.");
    const QCommandLineOption noReplyOption(
        "no-reply",
        "Leave one identity request unanswered: hardware (0x41), firmware (0x42) or serial "
        "(0x40). May be given more than once.",
        "REQUEST");
    const QCommandLineOption calibrationSilentOption(
        "calibration-silent", "Do not answer the calibration command 0x22 (default: 0x22 0x01).");
    const QCommandLineOption faultOption(
        "fault",
        "Misbehave once in a bootloader. AXIS is x, y or z; STEP is sync, erase, block or "
        "restart; BLOCK counts the blocks after the last erase from 1, as the tool and its "
        "traces do (block step only, default 1); KIND is silent (no answer), wrong-ack (see "
        "--wrong-ack), late-ack (see "
        "--late-ms), half-ack (0x12 only), drop (close the link, as an unplugged cable) or "
        "flood (random bytes for --late-ms). The request still takes effect except with drop; "
        "at restart, which has no answer, silent means the restart is ignored. "
        "Example: y:block:3:drop.",
        "AXIS:STEP[:BLOCK]:KIND");
    const QCommandLineOption lateOption(
        "late-ms",
        QStringLiteral("Delay of a late-ack, and length of a flood, in milliseconds. Default: %1.")
            .arg(FaultPlan::DefaultLateMs),
        "N", QString::number(FaultPlan::DefaultLateMs));
    const QCommandLineOption wrongAckOption(
        "wrong-ack", "Bytes sent by a wrong-ack fault. Default: 18,17 (0x12 0x11).", "BYTES",
        "18,17");
    const QCommandLineOption pacingOption(
        "pacing",
        "Hold every bootloader answer until the request and the answer could have crossed a "
        "line of this many baud (8N1). Default: 0, no pacing.",
        "BAUD", "0");
    const QCommandLineOption startupOption(
        "startup-ms",
        QStringLiteral("Time a bootloader takes to start after its axis command; what arrives "
                       "meanwhile is ignored. Default: %1.")
            .arg(SimulatedGimbal::DefaultBootloaderStartupMs),
        "N", QString::number(SimulatedGimbal::DefaultBootloaderStartupMs));
    const QCommandLineOption saveOption(
        "save",
        "Write each axis's programmed image to DIR/m_x.bin, m_y.bin, m_z.bin on its "
        "restart (the directory is created).",
        "DIR");
    const QCommandLineOption quietOption("quiet", "Log nothing on standard error.");
    const QCommandLineOption replayOption(
        "replay",
        "Play the gimbal's side of a trace written by vantrel-cli --trace (or the window's "
        "--trace) instead of simulating: each time the host has sent the bytes the trace shows "
        "before a read, send that read's bytes after the trace's delay; hang up where the trace "
        "lost the link. Logs the trace's events as it passes them and, when the host sends "
        "something else, at which byte it differs, and then answers no more. FILE must be a "
        "regular file. Takes no other option but --quiet and --check.",
        "FILE");
    const QCommandLineOption checkOption(
        "check",
        "With --replay: end once the host closes the port after the whole trace has been "
        "played, at the trace's hang-up, or at the host's first byte that differs; exit 0 when "
        "the host sent exactly the trace's bytes to its end, else 1, naming the first "
        "difference.");
    parser.addOptions({serialOption, firmwareOption, firmwareAfterOption, bootOption,
                       hardwareOption, silentOption, noReplyOption, calibrationSilentOption,
                       faultOption, lateOption, wrongAckOption, pacingOption, startupOption,
                       saveOption, quietOption, replayOption, checkOption});
    // parse() is used and not process(), which would end the program by itself with code 1 on a
    // bad option; this way it is ExitUsage. The price is that --help has to be handled by hand,
    // and that an unknown option beside --help wins.
    if (!parser.parse(QCoreApplication::arguments()))
        usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument ") + parser.positionalArguments().first());

    // Blocked before the gimbal's thread starts, so that it inherits the
    // mask and only sigwait sees the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // In the same set so that the one sigwait() in serve() also ends a checked replay. Left
    // unblocked, SIGUSR1 would kill the process by its default action before the verdict is
    // printed.
    sigaddset(&stopSignals, ReplayOverSignal);
    // Either gimbal on its pseudo-terminal until SIGINT or SIGTERM.
    auto serve = [&stopSignals](auto &gimbal) {
        // From here on a signal that arrives before sigwait() is reached stays pending and is
        // picked up there, so a stop during start-up is not lost.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        if (!gimbal.start()) {
            std::fprintf(stderr, "gimbal-sim: cannot open a pseudo-terminal\n");
            return ExitFailure;
        }
        std::printf("%s\n", qPrintable(gimbal.devicePath()));
        // Standard output is fully buffered when it is a pipe. Without the flush, a parent that
        // reads the device path from it, as SimProcess::start() in the tests does, would wait in
        // vain.
        std::fflush(stdout);
        int received = 0;
        // Which signal came does not matter: each of the three leads to stop() and a result of 0.
        sigwait(&stopSignals, &received);
        gimbal.stop();
        return 0;
    };
    // Goes to standard error because standard output carries the device path, which other programs
    // read.
    const SimulatedGimbal::Logger logLine = [](const QString &line) {
        std::fprintf(stderr, "%s\n", qPrintable(line));
    };

    if (parser.isSet(replayOption)) {
        // optionNames() lists what was given on the command line, not options that merely have a
        // default, so --late-ms and the like do not trip this. The comparison uses each option's
        // first name; an alias added to one of the three allowed options would be refused.
        for (const QString &name : parser.optionNames()) {
            if (name != replayOption.names().first() && name != quietOption.names().first() &&
                name != checkOption.names().first())
                usageError(
                    QStringLiteral("--replay takes no other option but --quiet and --check"));
        }
        const QString path = parser.value(replayOption);
        QString why;
        QByteArray text;
        if (!readRegularFile(path, &text, &why))
            usageError(QStringLiteral("cannot read the trace %1: %2").arg(path, why));
        TraceReplay replay;
        if (!replay.load(text, &why))
            usageError(QStringLiteral("%1: %2").arg(path, why));
        ReplayGimbal gimbal(replay, parser.isSet(quietOption) ? ReplayGimbal::Logger() : logLine);
        // Without --check the replay stays up after the trace has ended, until SIGINT or SIGTERM.
        if (!parser.isSet(checkOption))
            return serve(gimbal);
        // Taken here because pthread_self() inside the callback would name whichever thread runs
        // it. The signal has to reach the thread that waits in sigwait().
        const pthread_t mainThread = pthread_self();
        gimbal.setCheck([mainThread] { pthread_kill(mainThread, ReplayOverSignal); });
        if (serve(gimbal) != 0)
            return ExitFailure;
        // Read only after serve() has stopped the gimbal. SIGINT and SIGTERM also end up here, so
        // the verdict may be on a replay that was cut short. It is printed even with --quiet.
        const QString verdict = gimbal.verdict();
        std::fprintf(stderr, "%s\n",
                     verdict.isEmpty() ? "check: the host sent exactly the trace's bytes"
                                       : qPrintable(QStringLiteral("check failed: ") + verdict));
        return verdict.isEmpty() ? 0 : ExitFailure;
    }

    if (parser.isSet(checkOption))
        usageError(QStringLiteral("--check goes with --replay only"));
    SimulatedGimbal gimbal;

    if (parser.isSet(serialOption)) {
        const QByteArray serial = parser.value(serialOption).toLatin1();
        // The extra one is the zero byte appended below: 37 characters make 38 bytes and pass, 38
        // make 39 and are refused. toLatin1() gives one byte per character.
        if (serial.size() + 1 > MaxPayload)
            usageError(
                QStringLiteral("the serial number has at most %1 characters").arg(MaxPayload - 1));
        gimbal.setIdentityReply(
            simwire::CodeSerialNumber,
            {{SimulatedGimbal::frame(simwire::TypeSerialNumber, serial + '\0'), 0}});
    }
    if (parser.isSet(firmwareOption)) {
        QByteArray payload;
        if (!parseFirmware(parser.value(firmwareOption), &payload))
            usageError(QStringLiteral("--firmware takes A.B.CD or four byte values"));
        gimbal.setIdentityReply(simwire::CodeFirmware,
                                {{SimulatedGimbal::frame(simwire::TypeFirmware, payload), 0}});
    }
    if (parser.isSet(firmwareAfterOption)) {
        QByteArray payload;
        if (!parseFirmware(parser.value(firmwareAfterOption), &payload))
            usageError(QStringLiteral("--firmware-after takes A.B.CD or four byte values"));
        gimbal.setIdentityAfterUpgrade(
            simwire::CodeFirmware, {{SimulatedGimbal::frame(simwire::TypeFirmware, payload), 0}});
    }
    gimbal.setBootTime(nonNegative(parser, bootOption,
                                   QStringLiteral("--boot-ms takes a number of milliseconds")));
    if (parser.isSet(hardwareOption)) {
        QByteArray payload;
        // parseBytes() already refuses an empty list, so only the upper bound of 1 to 38 is tested
        // here.
        if (!parseBytes(parser.value(hardwareOption), &payload) || payload.size() > MaxPayload)
            usageError(QStringLiteral("--hardware takes 1 to %1 byte values").arg(MaxPayload));
        gimbal.setIdentityReply(simwire::CodeHardware,
                                {{SimulatedGimbal::frame(simwire::TypeHardware, payload), 0}});
    }
    if (parser.isSet(silentOption))
        gimbal.setIdentitySilent();
    const QMap<QString, quint8> requests{{"hardware", simwire::CodeHardware},
                                         {"firmware", simwire::CodeFirmware},
                                         {"serial", simwire::CodeSerialNumber}};
    // Comes after the options that set replies, so that with both --serial and --no-reply serial
    // the empty reply is the one set last.
    for (const QString &request : parser.values(noReplyOption)) {
        if (!requests.contains(request))
            usageError(QStringLiteral("--no-reply takes hardware, firmware or serial"));
        gimbal.setIdentityReply(requests.value(request), {});
    }
    if (parser.isSet(calibrationSilentOption))
        gimbal.setCalibrationReply(QByteArray());

    // This and --wrong-ack are checked even when no --fault is given, so a bad value is a usage
    // error and not silently ignored.
    const int lateMs =
        nonNegative(parser, lateOption, QStringLiteral("--late-ms takes a number of milliseconds"));
    QByteArray wrongAck;
    if (!parseBytes(parser.value(wrongAckOption), &wrongAck))
        usageError(QStringLiteral("--wrong-ack takes byte values"));
    // value() would return just the last --fault; values() returns them all, so that a second one
    // can be refused.
    const QStringList faults = parser.values(faultOption);
    if (faults.size() > 1)
        usageError(QStringLiteral("only one --fault at a time"));
    if (!faults.isEmpty()) {
        SimulatedGimbal::Fault fault;
        QString why;
        if (!FaultPlan::parse(faults.first(), &fault, &why))
            usageError(QStringLiteral("--fault %1: %2").arg(faults.first(), why));
        // FaultPlan::parse() sees only the --fault text; the delay and the bytes come from options
        // of their own and are filled in before setFault() gets the fault.
        fault.delayMs = lateMs;
        fault.ack = wrongAck;
        gimbal.setFault(fault);
    }

    gimbal.setPacing(nonNegative(parser, pacingOption,
                                 QStringLiteral("--pacing takes a baud rate (0 for none)")));
    gimbal.setBootloaderStartup(nonNegative(
        parser, startupOption, QStringLiteral("--startup-ms takes a number of milliseconds")));

    if (parser.isSet(saveOption)) {
        const QString dir = parser.value(saveOption);
        // mkpath() creates missing parents as well and succeeds when the directory is already
        // there.
        if (!QDir().mkpath(dir))
            usageError(QStringLiteral("cannot create the directory ") + dir);
        gimbal.setSaveDirectory(QDir(dir).absolutePath());
    }
    if (!parser.isSet(quietOption))
        gimbal.setLogger(logLine);
    return serve(gimbal);
}
