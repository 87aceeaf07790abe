#pragma once

#include <QString>
#include <QStringList>

// What the user asked vantrel-cli to do, read from its arguments.
class CommandLine
{
public:
    enum class Command { None, Help, Version, Ports, Info, Calibrate, Upgrade, SendRecords };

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
    // --report FILE: where a record of each upgraded gimbal is appended.
    QString report() const { return reportFile; }
    // --watch: upgrade each gimbal that is plugged in, until stopped.
    bool watch() const { return watching; }
    // A command for gimbals on several ports, with a record or as a
    // station: a run of its own, with one line per gimbal and a summary.
    bool manyGimbals() const
    {
        const bool forGimbals =
            cmd == Command::Info || cmd == Command::Calibrate || cmd == Command::Upgrade;
        return forGimbals && (portNames.size() > 1 || all || !reportFile.isEmpty() || watching ||
                              !postUrl.isEmpty());
    }
    // --post URL: where each record is also sent; empty when not given.
    QString post() const { return postUrl; }
    // --outbox FILE, else outbox.jsonl in the tool's data folder.
    QString outbox() const;
    // --post-wait SECONDS: how long the end of a run keeps sending.
    int postWaitSeconds() const { return postWait; }
    // --post-ca FILE: a private CA (PEM) for HTTPS; empty when not given.
    QString postCa() const { return postCaFile; }
    // The firmware package of the upgrade command.
    QString file() const { return fileName; }
    // The package's SHA-256 given with --sha256 (64 hexadecimal digits);
    // empty when not given.
    QString sha256() const { return givenSha256; }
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
    bool watching = false;
    QString fileName;
    QString givenSha256;
    QString tracePath;
    QString postUrl;
    QString outboxFile;
    int postWait = DefaultPostWaitSeconds;
    QString postCaFile;
    QString problem;
};
