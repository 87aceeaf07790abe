#pragma once

#include <QString>
#include <QStringList>

// What the user asked vantrel-cli to do, read from its arguments.
class CommandLine
{
public:
    enum class Command {
        None,
        Help,
        Version,
        Ports,
        Info,
        Calibrate,
        Upgrade,
        Summary,
        SendRecords
    };

    // How long, by default, a run that ends keeps trying to deliver its records.
    static constexpr int DefaultPostWaitSeconds = 10;

    // Reads the arguments (the program name first). On a mistake command()
    // is None and error() says what is wrong in one sentence.
    bool parse(const QStringList &arguments);

    Command command() const { return cmd; }
    // Empty when --port was not given; the first when it was given several times.
    QString port() const { return portNames.value(0); }
    // Every --port, in the order given.
    QStringList ports() const { return portNames; }
    // --all: every port whose description marks a gimbal.
    bool allPorts() const { return all; }
    // --report FILE: where a record of each gimbal is appended.
    QString report() const { return reportFile; }
    // --station NAME (default the host name), --operator NAME, --batch ID:
    // what each record says of where, by whom and for which lot.
    QString station() const { return stationName; }
    QString operatorName() const { return operatorText; }
    QString batch() const { return batchId; }
    // --expect-firmware VERSION without a leading V: the firmware a gimbal
    // must report after its upgrade; empty when not given.
    QString expectedFirmware() const { return expected; }
    // --skip-current: a gimbal that already runs the expected firmware is
    // left as it is.
    bool skipCurrent() const { return skipping; }
    // --allow-downgrade: a gimbal whose firmware is newer than the expected
    // one is upgraded all the same.
    bool allowDowngrade() const { return downgrading; }
    // --json: the summary as one JSON object.
    bool json() const { return jsonOutput; }
    // The arguments as given, without the program's name.
    QStringList arguments() const { return given; }
    // --watch: upgrade each gimbal that is plugged in, until stopped.
    bool watch() const { return watching; }
    // A command for gimbals on several ports, with a record or as a
    // station: a run of its own, with one line per gimbal and a summary.
    bool manyGimbals() const
    {
        const bool forGimbals =
            cmd == Command::Info || cmd == Command::Calibrate || cmd == Command::Upgrade;
        return forGimbals && (portNames.size() > 1 || all || !reportFile.isEmpty() || watching ||
                              !postUrl.isEmpty() || !expected.isEmpty());
    }
    // --post URL: where each record is also sent; empty when not given.
    QString post() const { return postUrl; }
    // --outbox FILE, else outbox.jsonl in the tool's data folder.
    QString outbox() const;
    // --post-wait SECONDS: how long the end of a run keeps sending.
    int postWaitSeconds() const { return postWait; }
    // --post-ca FILE: a private CA (PEM) for HTTPS; empty when not given.
    QString postCa() const { return postCaFile; }
    // The firmware package of the upgrade command, or the report of summary.
    QString file() const { return fileName; }
    // The package's SHA-256 given with --sha256 (64 hexadecimal digits);
    // empty when not given.
    QString sha256() const { return givenSha256; }
    // Every --trusted-key FILE, in the order given.
    QStringList trustedKeys() const { return keyFiles; }
    // --require-signature: an unsigned package is refused.
    bool requireSignature() const { return signatureRequired; }
    // Empty when --trace was not given.
    QString traceFile() const { return tracePath; }
    QString error() const { return problem; }

    // The help text, with the port names and quoting of the system it runs on.
    static QString usage();

private:
    bool fail(const QString &why);
    bool parsePost(const QStringList &posts, const QStringList &outboxes, const QStringList &waits,
                   const QStringList &cas);

    Command cmd = Command::None;
    QStringList portNames;
    bool all = false;
    QString reportFile;
    QString stationName;
    QString operatorText;
    QString batchId;
    QString expected;
    bool skipping = false;
    bool downgrading = false;
    bool jsonOutput = false;
    QStringList given;
    bool watching = false;
    QString fileName;
    QString givenSha256;
    QStringList keyFiles;
    bool signatureRequired = false;
    QString tracePath;
    QString postUrl;
    QString outboxFile;
    int postWait = DefaultPostWaitSeconds;
    QString postCaFile;
    QString problem;
};
