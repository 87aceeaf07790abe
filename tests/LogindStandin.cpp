// A stand-in for logind on a private bus, for the tests: it owns
// org.freedesktop.login1 and answers Manager.Inhibit as logind does, with the
// write end of a pipe for a descriptor, and knows the inhibitor held until
// every copy of that end is closed.
//
//   logind-standin BUS_ADDRESS
//
// Prints "ready" once it owns the name, then a line per event:
// "inhibit WHAT|WHO|WHY|MODE" and "released WHAT|WHO|WHY|MODE".
// net.vantrel.test.Standin.Held() lists the inhibitors held, in that form.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

class Manager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        const QString entry = QStringList{what, who, why, mode}.join(QLatin1Char('|'));
        auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        held[notifier] = entry;
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
            char byte;
            if (::read(int(notifier->socket()), &byte, 1) > 0)
                return;
            // End of file: no copy of the write end is open anywhere.
            say(QStringLiteral("released ") + held[notifier]);
            held.erase(notifier);
            ::close(int(notifier->socket()));
            notifier->deleteLater();
        });
        say(QStringLiteral("inhibit ") + entry);
        QDBusUnixFileDescriptor answer(ends[1]); // a copy goes to the caller
        ::close(ends[1]);
        return answer;
    }

public:
    std::map<QSocketNotifier *, QString> held;
};

class Standin : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.vantrel.test.Standin")
public:
    explicit Standin(Manager *manager) : manager(manager) {}
public slots:
    QStringList Held() const
    {
        QStringList entries;
        for (const auto &entry : manager->held)
            entries << entry.second;
        return entries;
    }

private:
    Manager *manager;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: logind-standin BUS_ADDRESS\n", stderr);
        return 2;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("standin"));
    if (!bus.isConnected() || !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "logind-standin: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    Manager manager;
    Standin standin(&manager);
    const auto exported = QDBusConnection::ExportAllSlots;
    bus.registerObject(QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), &manager, exported);
    bus.registerObject(QStringLiteral("/net/vantrel/test/Standin"),
                       QStringLiteral("net.vantrel.test.Standin"), &standin, exported);
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "LogindStandin.moc"
