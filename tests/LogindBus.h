#pragma once

// A private bus (dbus-daemon, session style, on a socket in a temporary
// folder) with the logind stand-in on it (tests/LogindStandin.cpp): the
// system bus that the programs under test are pointed to through
// DBUS_SYSTEM_BUS_ADDRESS.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace logindtest {

// Bound for the daemon and the stand-in to come up.
inline constexpr int StartTimeoutMs = 10000;

class LogindBus
{
public:
    ~LogindBus()
    {
        stopStandin();
        QDBusConnection::disconnectFromBus(QStringLiteral("logind-probe"));
        stopProcess(daemon);
    }

    // Starts the bus; the stand-in is started apart, so that a test can
    // have a bus without logind on it.
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty() || !folder.isValid())
            return false;
        daemon.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"),
                               QStringLiteral("--address=unix:path=") + folder.filePath("bus"),
                               QStringLiteral("--print-address=1")});
        const QString line = readLine(daemon);
        if (!line.startsWith(QLatin1String("unix:")))
            return false;
        busAddress = line;
        return true;
    }

    QString address() const { return busAddress; }

    bool startStandin()
    {
#ifdef LOGIND_STANDIN_PROGRAM
        standin.start(QStringLiteral(LOGIND_STANDIN_PROGRAM), {busAddress});
#endif
        return readLine(standin) == QLatin1String("ready");
    }

    void stopStandin()
    {
        stopProcess(standin);
    }

    // Everything the stand-in said after "ready": "inhibit ..." and
    // "released ..." lines, from its first start on.
    QStringList events()
    {
        seen += QString::fromUtf8(standin.readAllStandardOutput());
        QStringList complete = seen.split(QLatin1Char('\n'));
        complete.removeLast(); // an unfinished line, or empty
        return complete;
    }

    // The inhibitors the stand-in holds now, "WHAT|WHO|WHY|MODE" each; asked
    // over the bus as a listing program would.
    QStringList held()
    {
        QDBusConnection probe =
            QDBusConnection::connectToBus(busAddress, QStringLiteral("logind-probe"));
        const QDBusReply<QStringList> reply = probe.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/net/vantrel/test/Standin"),
            QStringLiteral("net.vantrel.test.Standin"), QStringLiteral("Held")));
        return reply.isValid() ? reply.value() : QStringList{QStringLiteral("no answer")};
    }

private:
    static QString readLine(QProcess &process)
    {
        if (!process.waitForStarted(StartTimeoutMs))
            return QString();
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < StartTimeoutMs &&
               process.state() == QProcess::Running)
            process.waitForReadyRead(100);
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    static void stopProcess(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    QTemporaryDir folder;
    QProcess daemon;
    QProcess standin;
    QString busAddress;
    QString seen;
};

} // namespace logindtest
