#pragma once

#include <QString>
#include <QStringList>

// What the user asked vantrel-cli to do, read from its arguments.
class CommandLine
{
public:
    enum class Command { None, Help, Version, Ports, Info, Calibrate, Upgrade };

    // Reads the arguments (the program name first). On a mistake command()
    // is None and error() says what is wrong in one sentence.
    bool parse(const QStringList &arguments);

    Command command() const { return cmd; }
    // Empty when --port was not given.
    QString port() const { return portName; }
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

    Command cmd = Command::None;
    QString portName;
    QString fileName;
    QString givenSha256;
    QString tracePath;
    QString problem;
};
