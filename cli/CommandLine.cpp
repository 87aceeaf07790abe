/*
 * Turns the program's arguments into the settings of a run and holds the help text.
 * CommandLine::parse lets QCommandLineParser split the line, settles help and version first, then
 * finds the command and checks each option against it; parsePost finishes with the options for
 * sending records. The first rule broken ends the parse through fail, which stores one message and
 * leaves no command. The order matters: many checks read cmd, portNames, reportFile or expected,
 * which earlier steps have set. outbox and usage fill in the default folder for records when
 * asked.
 */
#include "cli/CommandLine.h"

#include "cli/Console.h"
#include "port/PortIdentity.h"
#include "port/PrintableText.h"
#include "records/PostUrl.h"
#include "upgrade/PackageChecksum.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

// Names without dashes, as QCommandLineParser takes them. Several also fill the "--%1" in error
// messages, so an option and its message keep the same spelling.
const QString PortOption = QStringLiteral("port");
const QString AllOption = QStringLiteral("all");
const QString ReportOption = QStringLiteral("report");
const QString WatchOption = QStringLiteral("watch");
const QString HelpOption = QStringLiteral("help");
const QString Sha256Option = QStringLiteral("sha256");
const QString VersionOption = QStringLiteral("version");
const QString TraceOption = QStringLiteral("trace");
const QString TrustedKeyOption = QStringLiteral("trusted-key");
const QString RequireSignatureOption = QStringLiteral("require-signature");
const QString PostOption = QStringLiteral("post");
const QString OutboxOption = QStringLiteral("outbox");
const QString PostWaitOption = QStringLiteral("post-wait");
const QString PostCaOption = QStringLiteral("post-ca");
// A day: longer is surely a mistake.
constexpr int LongestPostWaitSeconds = 86400;
const QString StationOption = QStringLiteral("station");
const QString OperatorOption = QStringLiteral("operator");
const QString BatchOption = QStringLiteral("batch");
const QString ExpectOption = QStringLiteral("expect-firmware");
const QString SkipOption = QStringLiteral("skip-current");
const QString DowngradeOption = QStringLiteral("allow-downgrade");
const QString JsonOption = QStringLiteral("json");

// A version as the gimbal reports it (1.3.00), a V in front allowed.
const QRegularExpression VersionPattern(QStringLiteral("^[Vv]?(\\d+\\.\\d+\\.\\d+)$"));

} // namespace

// Returns false so that a check can end the parse with "return fail(...)". cmd is reset because it
// may already hold a command when a later option is refused; the other members keep what was read
// so far.
bool CommandLine::fail(const QString &why)
{
    cmd = Command::None;
    problem = why;
    return false;
}

// arguments must start with the program's name, as QCoreApplication::arguments gives it: the
// parser skips that first entry, and so does the copy kept in given.
bool CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Options may stand before or after the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Makes -port mean --port; by default Qt would read it as the four short options p, o, r and
    // t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The descriptions stay empty throughout because the help comes from usage and not from the
    // parser. An option with a value name takes a value, and one without is a plain switch.
    const QCommandLineOption portOption({QStringLiteral("p"), PortOption}, QString(),
                                        QStringLiteral("NAME"));
    // -? and /? as Windows programs take them.
    const QCommandLineOption helpOption(
        QStringList{QStringLiteral("h"), HelpOption, QStringLiteral("?")});
    const QCommandLineOption sha256Option(Sha256Option, QString(), QStringLiteral("HEX"));
    const QCommandLineOption versionOption(VersionOption);
    const QCommandLineOption traceOption(TraceOption, QString(), QStringLiteral("FILE"));
    const QCommandLineOption allOption(AllOption);
    const QCommandLineOption reportOption(ReportOption, QString(), QStringLiteral("FILE"));
    const QCommandLineOption watchOption(WatchOption);
    const QCommandLineOption trustedKeyOption(TrustedKeyOption, QString(), QStringLiteral("FILE"));
    const QCommandLineOption requireSignatureOption(RequireSignatureOption);
    const QCommandLineOption postOption(PostOption, QString(), QStringLiteral("URL"));
    const QCommandLineOption outboxOption(OutboxOption, QString(), QStringLiteral("FILE"));
    const QCommandLineOption postWaitOption(PostWaitOption, QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption postCaOption(PostCaOption, QString(), QStringLiteral("FILE"));
    const QCommandLineOption stationOption(StationOption, QString(), QStringLiteral("NAME"));
    const QCommandLineOption operatorOption(OperatorOption, QString(), QStringLiteral("NAME"));
    const QCommandLineOption batchOption(BatchOption, QString(), QStringLiteral("ID"));
    const QCommandLineOption expectOption(ExpectOption, QString(), QStringLiteral("VERSION"));
    const QCommandLineOption skipOption(SkipOption);
    const QCommandLineOption downgradeOption(DowngradeOption);
    const QCommandLineOption jsonOption(JsonOption);
    // An option has to be in this list for isSet and values to find it; one left out is refused on
    // the command line as unknown.
    parser.addOptions(
        {portOption,     helpOption,   sha256Option,   versionOption,    traceOption,
         allOption,      reportOption, watchOption,    trustedKeyOption, requireSignatureOption,
         postOption,     outboxOption, postWaitOption, postCaOption,     stationOption,
         operatorOption, batchOption,  expectOption,   skipOption,       downgradeOption,
         jsonOption});
    // Kept before anything can fail, so the words as typed are there even after an error.
    given = arguments.mid(1);

    // Looked for by hand, since the parser knows only options with dashes and would take /? for a
    // command or a file name. It counts anywhere on the line and comes before any syntax error.
    if (given.contains(QStringLiteral("/?"))) {
        cmd = Command::Help;
        return true;
    }
    // Qt's own texts end with a full stop, or will.
    if (!parser.parse(arguments))
        return fail(Console::sentence(parser.errorText()));
    // Help and version need no command, so they are settled before one is looked for, and the
    // rules further down do not apply to them. With both given, help wins. A syntax error, such as
    // an unknown option beside --help, has already ended the parse above.
    if (parser.isSet(helpOption)) {
        cmd = Command::Help;
        return true;
    }
    if (parser.isSet(versionOption)) {
        cmd = Command::Version;
        return true;
    }

    const QStringList words = parser.positionalArguments();
    // The commands are listed here, in the message for an unknown command and in usage; a new one
    // has to be added to all three as well as to the chain below.
    if (words.isEmpty())
        return fail(QStringLiteral("No command given; the commands are ports, info, calibrate, "
                                   "upgrade FILE, summary FILE and send-records."));

    // Names from -p and --port come in one list, in the order given. It stays empty when neither
    // is used.
    portNames = parser.values(portOption);
    for (int i = 0; i < portNames.size(); ++i) {
        if (portNames.at(i).isEmpty())
            return fail(QStringLiteral("--port needs a port name or a device path."));
        // One gimbal, one Worker: two would write into each other's upgrade.
        for (int j = 0; j < i; ++j) {
            // Each name is compared with those before it, by device and not by spelling, so one
            // port under two names is found too. The message then shows both spellings, as the
            // user might not see why they clash. Empty names have been refused by then, so same
            // gets real names only.
            if (PortIdentity::same(portNames.at(j), portNames.at(i)))
                return fail(portNames.at(j) == portNames.at(i)
                                ? QStringLiteral("The port %1 is given twice.").arg(portNames.at(i))
                                : QStringLiteral("The port %1 is given twice (also as %2).")
                                      .arg(portNames.at(i), portNames.at(j)));
        }
    }
    all = parser.isSet(allOption);
    watching = parser.isSet(watchOption);
    reportFile = parser.value(reportOption);
    // Asks isSet and not whether the name is empty, so that --report with an empty value is
    // refused as well. From here on an empty reportFile means that no report was asked for, which
    // later checks rely on. The endings are compared with case: run.CSV is refused.
    if (parser.isSet(reportOption) && !reportFile.endsWith(QLatin1String(".jsonl")) &&
        !reportFile.endsWith(QLatin1String(".csv")))
        return fail(QStringLiteral("--report takes a file ending in .jsonl (JSON Lines) or .csv."));
    // --all and --watch both choose the ports themselves, so a list of names would contradict
    // them. The two may be given together as far as these checks go.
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
    // value(0) gives an empty string for an empty list, so an empty tracePath means no trace; a
    // name given as empty has been refused just above.
    tracePath = traces.value(0);

    const QString word = words.first();
    // How many words the command takes, itself included: 1, or 2 for those with a FILE. The check
    // after the chain uses it to find the first word too many.
    int wordCount = 1;
    if (word == QLatin1String("ports")) {
        cmd = Command::Ports;
        // Only --port and --all are refused here; --watch and --report are caught by the general
        // checks after the chain.
        if (!portNames.isEmpty() || all)
            return fail(QStringLiteral("The ports command takes no --port or --all."));
    } else if (word == QLatin1String("info")) {
        cmd = Command::Info;
    } else if (word == QLatin1String("calibrate")) {
        cmd = Command::Calibrate;
    } else if (word == QLatin1String("summary")) {
        cmd = Command::Summary;
        wordCount = 2;
        // Tested before words.at(1) is read, which needs a second word; the upgrade command does
        // the same.
        if (words.size() < 2)
            return fail(QStringLiteral("The summary command needs the report: summary FILE."));
        fileName = words.at(1);
        // A report that is read and one that is written must not be mixed up, so --report is
        // refused here with a message of its own, ahead of the general check.
        if (!portNames.isEmpty() || all || watching || !reportFile.isEmpty() || !traces.isEmpty())
            return fail(QStringLiteral("The summary command reads a report only; it takes no "
                                       "--port, --all, --watch, --report or --trace."));
    } else if (word == QLatin1String("upgrade")) {
        cmd = Command::Upgrade;
        wordCount = 2;
        if (words.size() < 2)
            return fail(QStringLiteral("The upgrade command needs the firmware package: "
                                       "upgrade FILE."));
        fileName = words.at(1);
    } else if (word == QLatin1String("send-records")) {
        cmd = Command::SendRecords;
        // The records name their own destinations and no gimbal is spoken to, so options that
        // choose ports or start a report have no use. --post is still allowed and is handled in
        // parsePost.
        if (!portNames.isEmpty() || all || watching || parser.isSet(reportOption))
            return fail(QStringLiteral("send-records takes no --port, --all, --watch or --report: "
                                       "it sends the records that wait in the outbox."));
    } else {
        return fail(QStringLiteral("Unknown command \"%1\"; the commands are ports, info, "
                                   "calibrate, upgrade FILE, summary FILE and send-records.")
                        .arg(word));
    }
    // "info fw.bin" has 2 words where 1 is taken, so fw.bin is named; "upgrade a.bin b.bin" has 3
    // where 2 are taken, so b.bin is.
    if (words.size() > wordCount)
        return fail(QStringLiteral("Unexpected argument \"%1\".").arg(words.at(wordCount)));
    if (watching && cmd != Command::Upgrade)
        return fail(QStringLiteral("--watch goes with the upgrade command only."));
    // The commands that talk to a gimbal and so have a result to put on record. ports, summary and
    // send-records are left out.
    const bool forGimbals =
        cmd == Command::Info || cmd == Command::Calibrate || cmd == Command::Upgrade;
    if (!reportFile.isEmpty() && !forGimbals)
        return fail(QStringLiteral("--report goes with the info, calibrate and upgrade commands."));
    jsonOutput = parser.isSet(jsonOption);
    if (jsonOutput && cmd != Command::Summary)
        return fail(QStringLiteral("--json goes with the summary command only."));

    // What the records say of the line: texts typed by people, kept printable.
    const struct
    {
        const QCommandLineOption &option;
        QString *value;
    } labels[] = {
        {stationOption, &stationName}, {operatorOption, &operatorText}, {batchOption, &batchId}};
    // One set of rules for the three labels: given once, with somewhere to go, and not blank. Each
    // entry pairs an option with the member that takes its text, so a further label needs only
    // another entry.
    for (const auto &label : labels) {
        const QStringList values = parser.values(label.option);
        const QString name = label.option.names().first();
        if (values.isEmpty())
            continue;
        if (values.size() > 1)
            return fail(QStringLiteral("--%1 may be given only once.").arg(name));
        // Only the presence of --post counts here; whether its value is usable and whether the
        // command allows it is left to parsePost, which runs later.
        if (reportFile.isEmpty() && parser.values(postOption).isEmpty())
            return fail(QStringLiteral("--%1 goes into the records: it needs --report or --post.")
                            .arg(name));
        if (values.first().trimmed().isEmpty())
            return fail(QStringLiteral("--%1 needs a text.").arg(name));
        *label.value = printableText(values.first().trimmed());
    }
    // Has to follow the loop, so that the computer's name steps in only when --station was not
    // given.
    if (stationName.isEmpty())
        stationName = printableText(QSysInfo::machineHostName());

    const QStringList versions = parser.values(expectOption);
    if (versions.size() > 1)
        return fail(QStringLiteral("--expect-firmware may be given only once."));
    if (!versions.isEmpty()) {
        if (cmd != Command::Upgrade)
            return fail(QStringLiteral("--expect-firmware goes with the upgrade command only."));
        // The group leaves out the V: "V1.3.00" is stored as 1.3.00, while "1.3" has too few parts
        // and is refused. The zeros are kept, as the text is not turned into numbers.
        const QRegularExpressionMatch m = VersionPattern.match(versions.first().trimmed());
        if (!m.hasMatch())
            return fail(QStringLiteral("--expect-firmware takes the version as the gimbal reports "
                                       "it, such as 1.3.00."));
        expected = m.captured(1);
    }
    skipping = parser.isSet(skipOption);
    downgrading = parser.isSet(downgradeOption);
    // Both switches compare a gimbal's firmware with the expected version and mean nothing without
    // it, so this check needs expected to be set first. When both are given, the message names
    // --skip-current.
    if ((skipping || downgrading) && expected.isEmpty())
        return fail(QStringLiteral("--%1 needs --expect-firmware.")
                        .arg(skipping ? SkipOption : DowngradeOption));

    const QStringList hashes = parser.values(sha256Option);
    if (!hashes.isEmpty() && cmd != Command::Upgrade)
        return fail(QStringLiteral("--sha256 belongs to the upgrade command."));
    if (hashes.size() > 1)
        return fail(QStringLiteral("--sha256 may be given only once."));
    // An empty result from parseDigest means that the text is no digest. The parse is only a test
    // here: what is stored is the text as given.
    if (!hashes.isEmpty() && PackageChecksum::parseDigest(hashes.first()).isEmpty())
        return fail(QStringLiteral("--sha256 needs the package's SHA-256 as 64 hexadecimal "
                                   "digits."));
    givenSha256 = hashes.value(0);

    // Unlike most options with a value, this one may be repeated, so the whole list is kept.
    keyFiles = parser.values(trustedKeyOption);
    signatureRequired = parser.isSet(requireSignatureOption);
    if ((!keyFiles.isEmpty() || signatureRequired) && cmd != Command::Upgrade)
        return fail(QStringLiteral("--trusted-key and --require-signature go with the upgrade "
                                   "command only."));
    // In Qt a null string equals an empty one, so this finds an empty value given at any place in
    // the list.
    if (keyFiles.contains(QString()))
        return fail(QStringLiteral("--trusted-key needs a minisign public key file."));
    // Comes last because parsePost needs cmd; its result is the result of the whole parse.
    return parsePost(parser.values(postOption), parser.values(outboxOption),
                     parser.values(postWaitOption), parser.values(postCaOption));
}

// Each parameter holds the values of one option as the parser collected them, an empty list
// meaning that it was not given. cmd must already be the final command. Errors are reported
// through fail, just as in parse.
bool CommandLine::parsePost(const QStringList &posts, const QStringList &outboxes,
                            const QStringList &waits, const QStringList &cas)
{
    // After this loop each of the four lists is empty or holds exactly one non-empty value, so the
    // code below may use first() and value(0) without further checks.
    for (const auto &[values, name] :
         {std::make_pair(posts, PostOption), std::make_pair(outboxes, OutboxOption),
          std::make_pair(waits, PostWaitOption), std::make_pair(cas, PostCaOption)}) {
        if (values.size() > 1)
            return fail(QStringLiteral("--%1 may be given only once.").arg(name));
        if (!values.isEmpty() && values.first().isEmpty())
            return fail(QStringLiteral("--%1 needs a value.").arg(name));
    }
    const bool sending = cmd == Command::SendRecords;
    // info makes records for --report only, so --post is refused with it, as it is with ports and
    // summary.
    if (!posts.isEmpty() && cmd != Command::Upgrade && cmd != Command::Calibrate && !sending)
        return fail(QStringLiteral("--post goes with the upgrade and calibrate commands and "
                                   "send-records."));
    // These three only shape how records are sent, so they need something that sends: --post, or
    // send-records, which may do without a URL of its own.
    if (posts.isEmpty() && !sending && !(outboxes.isEmpty() && waits.isEmpty() && cas.isEmpty()))
        return fail(QStringLiteral("--outbox, --post-wait and --post-ca go with --post or "
                                   "send-records."));
    if (!posts.isEmpty()) {
        QString why;
        // Never repeated in a message: it may hold a password.
        if (PostUrl::parse(posts.first(), &why).isEmpty())
            return fail(why);
        // The URL is kept as typed; the parsed form served only to test it.
        postUrl = posts.first();
    }
    outboxFile = outboxes.value(0);
    if (!waits.isEmpty()) {
        bool number = false;
        // toInt clears number for text that is no number and also for one too large for int, so
        // both are refused. 0 and 86400 are accepted, -1 and 86401 are not. Without the option
        // postWait keeps the value it had before.
        postWait = waits.first().toInt(&number);
        if (!number || postWait < 0 || postWait > LongestPostWaitSeconds)
            return fail(QStringLiteral("--post-wait takes a number of seconds from 0 to %1.")
                            .arg(LongestPostWaitSeconds));
    }
#if defined(Q_OS_WIN)
    // Refused and not ignored, so that nobody believes the certificate is in use; postCaFile
    // therefore stays unset on Windows.
    if (!cas.isEmpty())
        return fail(QStringLiteral("--post-ca is not used on Windows: put the private CA into the "
                                   "Windows certificate store (Trusted Root Certification "
                                   "Authorities), as IT departments deploy them."));
#endif
    postCaFile = cas.value(0);
    return true;
}

// Only names the file and does not create its folder. The default folder depends on the
// application and organization names set in QCoreApplication, so those have to be set before the
// call.
QString CommandLine::outbox() const
{
    if (!outboxFile.isEmpty())
        return outboxFile;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("outbox.jsonl"));
}

// The texts that differ by system are chosen first and then put into the common one. Names,
// defaults and limits are written out by hand, so a change in parse, or to the default wait of 10
// seconds, has to be repeated here.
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
    // The second line carries its own indent to stay in the column of the option texts; the full
    // stop comes from the main text after %1.
    const QString portNames = QStringLiteral("a name (ttyACM0) or a device\n"
                                             "                   path (/dev/pts/3)");
    const QString example =
        QStringLiteral("  vantrel-cli --port ttyACM0 upgrade 'gimbal 1.2.bin'\n");
    const QString debugOn =
        QStringLiteral("QT_LOGGING_RULES='vantrel.*.debug=true' turns them on.\n");
#endif
    // All four places are filled by a single call to arg, so a percent sign in the folder's path
    // is not taken for another place. The example and the debug text bring their own line ends,
    // which is why none follows %2 or %3. The folder for %4 is the one outbox uses by default, and
    // the two must stay the same.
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
               "                 package must match it; when FILE.minisig does (as minisign\n"
               "                 -S writes it), it must be a valid signature by a trusted key.\n"
               "  summary FILE   Count what a report says: results, first-pass yield,\n"
               "                 failures by axis and step, firmware, stations, batches and\n"
               "                 serial numbers seen more than once.\n"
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
               "  --report FILE    Append one record per gimbal to FILE, JSON Lines when it\n"
               "                   ends in .jsonl, CSV when it ends in .csv.\n"
               "  --station NAME   With --report or --post: the station in each record\n"
               "                   (default: this computer's name).\n"
               "  --operator NAME  With --report or --post: who ran it.\n"
               "  --batch ID       With --report or --post: the lot the gimbals belong to.\n"
               "  --expect-firmware VERSION\n"
               "                   upgrade: a gimbal is ok only when it reports VERSION (as\n"
               "                   it shows it, e.g. 1.3.00) after its upgrade.\n"
               "  --skip-current   With --expect-firmware: leave a gimbal that already runs\n"
               "                   VERSION as it is (skipped).\n"
               "  --allow-downgrade\n"
               "                   With --expect-firmware: upgrade a gimbal whose firmware is\n"
               "                   newer than VERSION too (refused otherwise).\n"
               "  --watch          upgrade: keep running and upgrade each gimbal whose port\n"
               "                   appears, once until it is unplugged; Ctrl+C ends it.\n"
               "  --sha256 HEX     upgrade: the package's SHA-256 (64 hexadecimal digits),\n"
               "                   checked instead of FILE.sha256.\n"
               "  --trusted-key FILE\n"
               "                   upgrade: trust the minisign public key in FILE too, besides\n"
               "                   the built-in release key and those in the trusted-keys\n"
               "                   folders; may be given several times.\n"
               "  --require-signature\n"
               "                   upgrade: refuse a package without FILE.minisig.\n"
               "  --post URL       upgrade, calibrate, --watch: also send each record as JSON\n"
               "                   by POST to URL (http:// or https://), from an outbox that\n"
               "                   keeps it until the server has it; a token in\n"
               "                   VANTREL_POST_TOKEN goes as Authorization: Bearer. With\n"
               "                   send-records: send every waiting record there instead of\n"
               "                   its own URL.\n"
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
               "  --json           summary: one JSON object instead of the text.\n"
               "  -h, --help, -?   Show this text (also /?).\n"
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
