#include "cli/CommandLine.h"

#include "cli/Console.h"
#include "records/PostUrl.h"
#include "upgrade/PackageChecksum.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

namespace {

const QString PortOption = QStringLiteral("port");
const QString AllOption = QStringLiteral("all");
const QString ReportOption = QStringLiteral("report");
const QString WatchOption = QStringLiteral("watch");
const QString HelpOption = QStringLiteral("help");
const QString Sha256Option = QStringLiteral("sha256");
const QString VersionOption = QStringLiteral("version");
const QString TraceOption = QStringLiteral("trace");
const QString PostOption = QStringLiteral("post");
const QString OutboxOption = QStringLiteral("outbox");
const QString PostWaitOption = QStringLiteral("post-wait");
const QString PostCaOption = QStringLiteral("post-ca");
// A day: longer is surely a mistake.
constexpr int LongestPostWaitSeconds = 86400;

} // namespace

bool CommandLine::fail(const QString &why)
{
    cmd = Command::None;
    problem = why;
    return false;
}

bool CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Options may stand before or after the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption portOption({QStringLiteral("p"), PortOption}, QString(),
                                        QStringLiteral("NAME"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), HelpOption});
    const QCommandLineOption sha256Option(Sha256Option, QString(), QStringLiteral("HEX"));
    const QCommandLineOption versionOption(VersionOption);
    const QCommandLineOption traceOption(TraceOption, QString(), QStringLiteral("FILE"));
    const QCommandLineOption allOption(AllOption);
    const QCommandLineOption reportOption(ReportOption, QString(), QStringLiteral("FILE"));
    const QCommandLineOption watchOption(WatchOption);
    const QCommandLineOption postOption(PostOption, QString(), QStringLiteral("URL"));
    const QCommandLineOption outboxOption(OutboxOption, QString(), QStringLiteral("FILE"));
    const QCommandLineOption postWaitOption(PostWaitOption, QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption postCaOption(PostCaOption, QString(), QStringLiteral("FILE"));
    parser.addOptions({portOption, helpOption, sha256Option, versionOption, traceOption, allOption,
                       reportOption, watchOption, postOption, outboxOption, postWaitOption,
                       postCaOption});

    // Qt's own texts end with a full stop, or will.
    if (!parser.parse(arguments))
        return fail(Console::sentence(parser.errorText()));
    if (parser.isSet(helpOption)) {
        cmd = Command::Help;
        return true;
    }
    if (parser.isSet(versionOption)) {
        cmd = Command::Version;
        return true;
    }

    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return fail(QStringLiteral("No command given; the commands are ports, info, calibrate, "
                                   "upgrade FILE and send-records."));

    portNames = parser.values(portOption);
    for (int i = 0; i < portNames.size(); ++i) {
        if (portNames.at(i).isEmpty())
            return fail(QStringLiteral("--port needs a port name or a device path."));
        // One gimbal, one Worker: two would write into each other's upgrade.
        if (portNames.indexOf(portNames.at(i)) < i)
            return fail(QStringLiteral("The port %1 is given twice.").arg(portNames.at(i)));
    }
    all = parser.isSet(allOption);
    watching = parser.isSet(watchOption);
    reportFile = parser.value(reportOption);
    if (parser.isSet(reportOption) && !reportFile.endsWith(QLatin1String(".jsonl")) &&
        !reportFile.endsWith(QLatin1String(".csv")))
        return fail(QStringLiteral("--report takes a file ending in .jsonl (JSON Lines) or .csv."));
    if (all && !portNames.isEmpty())
        return fail(QStringLiteral("Give either --all or --port, not both."));
    if (watching && !portNames.isEmpty())
        return fail(QStringLiteral("--watch takes every gimbal port that appears; it takes no "
                                   "--port."));

    const QStringList traces = parser.values(traceOption);
    if (traces.size() > 1)
        return fail(QStringLiteral("--trace may be given only once."));
    if (!traces.isEmpty() && traces.first().isEmpty())
        return fail(QStringLiteral("--trace needs the name of the file to write."));
    tracePath = traces.value(0);

    const QString word = words.first();
    int expected = 1;
    if (word == QLatin1String("ports")) {
        cmd = Command::Ports;
        if (!portNames.isEmpty() || all)
            return fail(QStringLiteral("The ports command takes no --port or --all."));
    } else if (word == QLatin1String("info")) {
        cmd = Command::Info;
    } else if (word == QLatin1String("calibrate")) {
        cmd = Command::Calibrate;
    } else if (word == QLatin1String("upgrade")) {
        cmd = Command::Upgrade;
        expected = 2;
        if (words.size() < 2)
            return fail(QStringLiteral("The upgrade command needs the firmware package: "
                                       "upgrade FILE."));
        fileName = words.at(1);
    } else if (word == QLatin1String("send-records")) {
        cmd = Command::SendRecords;
        if (!portNames.isEmpty() || all || watching || parser.isSet(reportOption))
            return fail(QStringLiteral("send-records takes no --port, --all, --watch or --report: "
                                       "it sends the records that wait in the outbox."));
    } else {
        return fail(QStringLiteral("Unknown command \"%1\"; the commands are ports, info, "
                                   "calibrate, upgrade FILE and send-records.")
                        .arg(word));
    }
    if (words.size() > expected)
        return fail(QStringLiteral("Unexpected argument \"%1\".").arg(words.at(expected)));
    if ((watching || !reportFile.isEmpty()) && cmd != Command::Upgrade)
        return fail(QStringLiteral("--report and --watch go with the upgrade command only."));

    const QStringList hashes = parser.values(sha256Option);
    if (!hashes.isEmpty() && cmd != Command::Upgrade)
        return fail(QStringLiteral("--sha256 belongs to the upgrade command."));
    if (hashes.size() > 1)
        return fail(QStringLiteral("--sha256 may be given only once."));
    if (!hashes.isEmpty() && PackageChecksum::parseDigest(hashes.first()).isEmpty())
        return fail(QStringLiteral("--sha256 needs the package's SHA-256 as 64 hexadecimal "
                                   "digits."));
    givenSha256 = hashes.value(0);
    return parsePost(parser.values(postOption), parser.values(outboxOption),
                     parser.values(postWaitOption), parser.values(postCaOption));
}

bool CommandLine::parsePost(const QStringList &posts, const QStringList &outboxes,
                            const QStringList &waits, const QStringList &cas)
{
    for (const auto &[values, name] :
         {std::make_pair(posts, PostOption), std::make_pair(outboxes, OutboxOption),
          std::make_pair(waits, PostWaitOption), std::make_pair(cas, PostCaOption)}) {
        if (values.size() > 1)
            return fail(QStringLiteral("--%1 may be given only once.").arg(name));
        if (!values.isEmpty() && values.first().isEmpty())
            return fail(QStringLiteral("--%1 needs a value.").arg(name));
    }
    const bool sending = cmd == Command::SendRecords;
    if (!posts.isEmpty() && cmd != Command::Upgrade && cmd != Command::Calibrate && !sending)
        return fail(QStringLiteral("--post goes with the upgrade and calibrate commands and "
                                   "send-records."));
    if (posts.isEmpty() && !sending && !(outboxes.isEmpty() && waits.isEmpty() && cas.isEmpty()))
        return fail(QStringLiteral("--outbox, --post-wait and --post-ca go with --post or "
                                   "send-records."));
    if (!posts.isEmpty()) {
        QString why;
        // Never repeated in a message: it may hold a password.
        if (PostUrl::parse(posts.first(), &why).isEmpty())
            return fail(why);
        postUrl = posts.first();
    }
    outboxFile = outboxes.value(0);
    if (!waits.isEmpty()) {
        bool number = false;
        postWait = waits.first().toInt(&number);
        if (!number || postWait < 0 || postWait > LongestPostWaitSeconds)
            return fail(QStringLiteral("--post-wait takes a number of seconds from 0 to %1.")
                            .arg(LongestPostWaitSeconds));
    }
#if defined(Q_OS_WIN)
    if (!cas.isEmpty())
        return fail(QStringLiteral("--post-ca is not used on Windows: put the private CA into the "
                                   "Windows certificate store (Trusted Root Certification "
                                   "Authorities), as IT departments deploy them."));
#endif
    postCaFile = cas.value(0);
    return true;
}

QString CommandLine::outbox() const
{
    if (!outboxFile.isEmpty())
        return outboxFile;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("outbox.jsonl"));
}

QString CommandLine::usage()
{
#if defined(Q_OS_WIN)
    const QString portNames = QStringLiteral("a name such as COM3");
    // Quoted the way both cmd and PowerShell read it.
    const QString example =
        QStringLiteral("  vantrel-cli --port COM3 upgrade \"C:\\Firmware\\gimbal 1.2.bin\"\n");
    const QString debugOn = QStringLiteral("in cmd\n"
                                           "  set QT_LOGGING_RULES=vantrel.*.debug=true\n"
                                           "or in PowerShell\n"
                                           "  $env:QT_LOGGING_RULES = \"vantrel.*.debug=true\"\n"
                                           "turns them on.\n");
#else
    const QString portNames = QStringLiteral("a name (ttyACM0) or a device\n"
                                             "                   path (/dev/pts/3)");
    const QString example =
        QStringLiteral("  vantrel-cli --port ttyACM0 upgrade 'gimbal 1.2.bin'\n");
    const QString debugOn =
        QStringLiteral("QT_LOGGING_RULES='vantrel.*.debug=true' turns them on.\n");
#endif
    return QStringLiteral(
               "Usage: vantrel-cli [--port NAME]... [--all] [--trace FILE] COMMAND\n"
               "\n"
               "Talks to a Vantrel gimbal on a serial port, as the Vantrel_Tool window does.\n"
               "\n"
               "Commands:\n"
               "  ports          List every serial port: name, description, and \"gimbal\"\n"
               "                 where the window would try it.\n"
               "  info           Ask the gimbal for its serial number, firmware version and\n"
               "                 hardware information.\n"
               "  calibrate      Run the IMU calibration (keep the gimbal still).\n"
               "  upgrade FILE   Write the firmware package FILE (*.bin) into the gimbal. When\n"
               "                 FILE.sha256 lies beside it (as sha256sum writes it), the\n"
               "                 package must match it.\n"
               "  send-records   Send the records that wait in the outbox (see --post); exit\n"
               "                 0 when none is left.\n"
               "\n"
               "Options:\n"
               "  -p, --port NAME  The port to use: %1.\n"
               "                   Without it, the last port whose description holds USB or\n"
               "                   STM, the one the window would end up with. Given several\n"
               "                   times, the command runs on each port at once, each\n"
               "                   gimbal on its own.\n"
               "  --all            Every port whose description holds USB or STM.\n"
               "  --report FILE    upgrade: append one record per gimbal to FILE, JSON Lines\n"
               "                   when it ends in .jsonl, CSV when it ends in .csv.\n"
               "  --watch          upgrade: keep running and upgrade each gimbal whose port\n"
               "                   appears, once until it is unplugged; Ctrl+C ends it.\n"
               "  --sha256 HEX     upgrade: the package's SHA-256 (64 hexadecimal digits),\n"
               "                   checked instead of FILE.sha256.\n"
               "  --post URL       upgrade, calibrate: also send each record as JSON by POST\n"
               "                   to URL (http:// or https://), from an outbox that keeps it\n"
               "                   until the server has it; a token in VANTREL_POST_TOKEN\n"
               "                   goes as Authorization: Bearer. With send-records: send\n"
               "                   every waiting record there instead of its own URL.\n"
               "  --outbox FILE    Where records wait for the server (default: outbox.jsonl\n"
               "                   in %4).\n"
               "  --post-wait SECONDS\n"
               "                   How long the end of a run keeps sending (default 10).\n"
               "  --post-ca FILE   A private CA (PEM) trusted for https:// besides the\n"
               "                   system's (not on Windows: use its certificate store).\n"
               "  --trace FILE     Write everything sent to and read from the gimbal, with\n"
               "                   the times and the steps, into FILE (text) for a bug report;\n"
               "                   with several gimbals, one FILE per port, its name before\n"
               "                   the extension. An earlier trace in FILE is replaced; any\n"
               "                   other file (the package, the report, a port, a device) is\n"
               "                   refused and left as it is. A trace that cannot be written\n"
               "                   to its end is reported; the command goes on.\n"
               "  -h, --help       Show this text.\n"
               "  --version        Show the version.\n"
               "\n"
               "Example:\n"
               "%2"
               "\n"
               "Exit status: 0 success (of every gimbal); 1 a gimbal or its link failed; 2 bad\n"
               "usage, a port that cannot be opened, a bad file, a report that cannot be\n"
               "written, or records the server did not take.\n"
               "Debug lines are off; %3")
        .arg(portNames, example, debugOn,
             QDir::toNativeSeparators(
                 QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)));
}
