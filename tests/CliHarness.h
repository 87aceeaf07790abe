#pragma once

// vantrel-cli and gimbal-sim as separate processes, as a user runs them:
// the simulator's process, a run of the CLI, and packages for it.

#include "TestData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace clitest {

// Bound for one command, so a hang fails instead of blocking the suite; a
// silent bootloader alone takes about 10 s.
inline constexpr int CommandTimeoutMs = 60000;
// Bound for gimbal-sim to print its device path.
inline constexpr int SimStartTimeoutMs = 10000;

struct Outcome
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// A record's seconds against the time the test saw its run take: within it
// (one decimal, rounded), and at least what the gimbal's part must take. A
// value in milliseconds or in minutes does not fit.
inline bool secondsFit(double seconds, double atLeast, qint64 elapsedMs)
{
    return seconds >= atLeast && seconds <= elapsedMs / 1000.0 + 0.05;
}

// One gimbal-sim process; its standard error is its log, one line per request.
class SimProcess
{
public:
    ~SimProcess() { stop(); }

    bool start(const QStringList &arguments)
    {
#ifdef GIMBAL_SIM_PROGRAM
        process.start(QStringLiteral(GIMBAL_SIM_PROGRAM), arguments);
#else
        Q_UNUSED(arguments)
#endif
        if (!process.waitForStarted(SimStartTimeoutMs))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < SimStartTimeoutMs)
            process.waitForReadyRead(100);
        path = QString::fromLocal8Bit(process.readLine()).trimmed();
        return path.startsWith(QLatin1Char('/'));
    }

    // Stops the simulator and returns everything it logged.
    QString stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished();
        }
        log += QString::fromLocal8Bit(process.readAllStandardError());
        return log;
    }

    QProcess process;
    QString path;
    QString log;
};

// Runs program to its end. With a working directory, whatever appears in it
// while the program runs is added to seenThere.
inline Outcome runProgram(const QString &program, const QStringList &arguments,
                          const QProcessEnvironment &environment,
                          const QString &workingDirectory = QString(),
                          QStringList *seenThere = nullptr)
{
    Outcome outcome;
    QProcess cli;
    cli.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        cli.setWorkingDirectory(workingDirectory);
    cli.start(program, arguments);
    if (!cli.waitForStarted(CommandTimeoutMs))
        return outcome;
    QElapsedTimer clock;
    clock.start();
    while (seenThere && cli.state() != QProcess::NotRunning && clock.elapsed() < CommandTimeoutMs) {
        *seenThere += QDir(workingDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        cli.waitForFinished(10);
    }
    if (cli.state() != QProcess::NotRunning && !cli.waitForFinished(CommandTimeoutMs)) {
        cli.kill();
        cli.waitForFinished();
        outcome.crashed = true;
    }
    outcome.crashed = outcome.crashed || cli.exitStatus() != QProcess::NormalExit;
    outcome.exitCode = cli.exitCode();
    // vantrel-cli writes UTF-8 whatever the locale.
    outcome.out = QString::fromUtf8(cli.readAllStandardOutput());
    outcome.err = QString::fromUtf8(cli.readAllStandardError());
    return outcome;
}

// Runs vantrel-cli to its end.
inline Outcome runCli(const QStringList &arguments, const QProcessEnvironment &environment,
                      const QString &workingDirectory = QString(), QStringList *seenThere = nullptr)
{
#ifdef VANTREL_CLI_PROGRAM
    return runProgram(QStringLiteral(VANTREL_CLI_PROGRAM), arguments, environment, workingDirectory,
                      seenThere);
#else
    Q_UNUSED(arguments)
    Q_UNUSED(environment)
    Q_UNUSED(workingDirectory)
    Q_UNUSED(seenThere)
    return Outcome();
#endif
}

// A present port as the system would list it.
struct Port
{
    QString name;
    QString description;
};

// Runs vantrel-cli with ports as the system's list of serial ports; with a
// file to cut, that file is shortened to cutTo bytes when the tool first
// reads the list.
inline Outcome runCliWithPorts(const QList<Port> &ports, const QStringList &arguments,
                               const QProcessEnvironment &environment,
                               const QString &cutFile = QString(), qint64 cutTo = 0)
{
    QStringList driver;
    if (!cutFile.isEmpty())
        driver << QStringLiteral("--cut-on-scan") << cutFile << QString::number(cutTo);
    for (const Port &port : ports)
        driver << port.name << port.description;
    driver << QStringLiteral("--");
#ifdef CLI_WITH_PORTS_PROGRAM
    return runProgram(QStringLiteral(CLI_WITH_PORTS_PROGRAM), driver + arguments, environment);
#else
    Q_UNUSED(driver)
    Q_UNUSED(arguments)
    Q_UNUSED(environment)
    return Outcome();
#endif
}

using testdata::pattern;
using testdata::writeFile;

inline QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The configuration folders of the CLI run by cliEnvironment(tempDir),
// the user's and the machine-wide one, beside tempDir; they do not exist
// unless a test makes them.
inline QString userConfig(const QString &tempDir)
{
    return tempDir + QStringLiteral("-config/user");
}
inline QString machineConfig(const QString &tempDir)
{
    return tempDir + QStringLiteral("-config/machine");
}

// The data folder the CLIs of a test program share (their kept traces go
// there, not into the home folder); removed when the program ends.
inline QString dataHome()
{
    static QTemporaryDir dir;
    return dir.path();
}

// A clean environment for the CLI: no logging rules of the caller, a
// temporary location and a data folder of its own, and configuration
// folders of its own, so that neither the user's nor this machine's trusted
// keys or signature policy count.
inline QProcessEnvironment cliEnvironment(const QString &tempDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_LOGGING_CONF"));
    env.insert(QStringLiteral("TMPDIR"), tempDir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), userConfig(tempDir));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), machineConfig(tempDir));
    return env;
}

} // namespace clitest
