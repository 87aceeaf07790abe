/*
 * Takes an inhibitor from logind with one blocking D-Bus call and keeps it as a file descriptor.
 * take() gives up an earlier descriptor before it asks, so after a failure nothing is held.
 * close() puts -1 back, which makes a second close(), or the destructor after it, do nothing.
 */
#include "desktop/LogindInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariant>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString Path = QStringLiteral("/org/freedesktop/login1");
const QString Interface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

LogindInhibitor::~LogindInhibitor()
{
    close();
}

bool LogindInhibitor::take(const QString &who, const QString &why, QString *error)
{
    close();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        *error = QStringLiteral("no system bus (%1)").arg(bus.lastError().message());
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Inhibit"));
    call << QString::fromLatin1(What) << who << why << QString::fromLatin1(Mode);
    // Blocks the calling thread for up to CallTimeoutMs; a timeout comes back as an error message
    // and is refused below like any other.
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    // For a reply without arguments value(0) gives an invalid QVariant, which the next check
    // refuses.
    const QVariant answer = reply.arguments().value(0);
    if (!answer.canConvert<QDBusUnixFileDescriptor>()) {
        *error = QStringLiteral("logind answered without a file descriptor");
        return false;
    }
    // A copy of our own: the message's goes with it, and only ours then
    // keeps the inhibitor, until close().
    const int received = answer.value<QDBusUnixFileDescriptor>().fileDescriptor();
    // Close-on-exec keeps a program started meanwhile from inheriting the copy and holding the
    // inhibitor past close().
    descriptor = received >= 0 ? ::fcntl(received, F_DUPFD_CLOEXEC, 0) : -1;
    if (descriptor < 0) {
        *error = QStringLiteral("logind's file descriptor could not be kept");
        return false;
    }
    return true;
}

void LogindInhibitor::close()
{
    if (descriptor < 0)
        return;
    ::close(descriptor);
    descriptor = -1;
}
