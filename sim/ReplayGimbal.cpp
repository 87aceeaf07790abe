#include "ReplayGimbal.h"

#include "PseudoTerminal.h"
#include "SimWire.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

// Bytes read from the master at once.
constexpr int ReadChunk = 4096;

} // namespace

struct ReplayGimbal::Impl
{
    TraceReplay replay;
    Logger logger;
    QString path;
    int master = -1;
    int slave = -1; // kept open so a host closing its end does not hang the master up
    int wake = -1;
    std::thread thread;
    QByteArray writeBuffer;

    void tell(const QStringList &lines) const
    {
        if (logger) {
            for (const QString &line : lines)
                logger(line);
        }
    }

    // Reads what the host has written; false once the line is gone.
    bool readHost()
    {
        char buf[ReadChunk];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                tell(replay.receive(QByteArray(buf, int(n)), pty::nowNs()));
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EINTR);
        }
    }

    void run()
    {
        // Delays are replayed to the microsecond; the default slack would blur them.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        for (;;) {
            QStringList log;
            const QVector<TraceReplay::Output> due = replay.take(pty::nowNs(), &log);
            tell(log);
            for (const TraceReplay::Output &output : due) {
                if (output.hangUp) {
                    // Closing both ends hangs the host's end up, as an unplugged cable does.
                    pty::closeFd(master);
                    pty::closeFd(slave);
                    return;
                }
                writeBuffer += output.bytes;
            }
            if (!writeBuffer.isEmpty()) {
                const ssize_t n = ::write(master, writeBuffer.constData(), writeBuffer.size());
                if (n > 0)
                    writeBuffer.remove(0, int(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    writeBuffer.clear();
            }

            pollfd fds[2] = {{wake, POLLIN, 0}, {master, POLLIN, 0}};
            if (!writeBuffer.isEmpty())
                fds[1].events |= POLLOUT;
            timespec timeout{};
            timespec *timeoutPtr = nullptr;
            const qint64 nextNs = replay.nextDueNs();
            if (nextNs != TraceReplay::Never || !writeBuffer.isEmpty()) {
                const qint64 wait =
                    writeBuffer.isEmpty() ? std::max<qint64>(0, nextNs - pty::nowNs()) : 0;
                timeout.tv_sec = wait / simwire::NsPerSecond;
                timeout.tv_nsec = wait % simwire::NsPerSecond;
                timeoutPtr = &timeout;
            }
            if (::ppoll(fds, 2, timeoutPtr, nullptr) < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN)
                return; // stop()
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !readHost())
                return;
        }
    }
};

ReplayGimbal::ReplayGimbal(const TraceReplay &replay, Logger logger) : d(new Impl)
{
    d->replay = replay;
    d->logger = std::move(logger);
}

ReplayGimbal::~ReplayGimbal()
{
    stop();
    delete d;
}

bool ReplayGimbal::start()
{
    if (d->thread.joinable())
        return true;
    d->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wake < 0 || !pty::openRaw(&d->master, &d->slave, &d->path)) {
        pty::closeFd(d->wake);
        return false;
    }
    d->replay.begin(pty::nowNs());
    d->thread = std::thread([this] { d->run(); });
    return true;
}

void ReplayGimbal::stop()
{
    if (d->thread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(d->wake, &one, sizeof one);
        d->thread.join();
    }
    pty::closeFd(d->master);
    pty::closeFd(d->slave);
    pty::closeFd(d->wake);
}

QString ReplayGimbal::devicePath() const
{
    return d->path;
}
