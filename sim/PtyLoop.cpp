#include "PtyLoop.h"

#include "PseudoTerminal.h"
#include "SimWire.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

// Long sleeps overshoot more; they stop this much early and sleep the rest again.
constexpr qint64 WakeEarlyNs = 200000;
// Bytes read from the master at once, and written per flood burst.
constexpr int ReadChunk = 4096;
constexpr int FloodChunk = 256;
// A flood repeats noise made once: made byte by byte as it goes, it was
// slower than a host that reads it, and then any pause the machine makes in
// it ends the host's wait for silence.
constexpr int FloodNoiseBytes = 1 << 16;
// Most bytes handed to the peer at once, so that a host that never pauses
// is still answered.
constexpr int MaxFeed = 1 << 16;

using pty::closeFd;
using pty::nowNs;

} // namespace

struct PtyLoop::Impl
{
    mutable std::mutex mutex; // path and the wake descriptor
    QString path;
    int wakeFd = -1;
    std::atomic_bool quit{false};
    std::atomic_bool running{false};
    std::thread thread;

    // Loop state, touched only by the loop's thread.
    Peer *peer = nullptr;
    int master = -1;
    int slave = -1; // held so that a host closing its end does not hang the master up
    QByteArray writeBuffer;
    qint64 floodUntilNs = 0;
    QByteArray floodNoise; // made for the first flood
    int floodNoiseAt = 0;

    const char *noise()
    {
        if (floodNoise.isEmpty()) {
            std::mt19937 rng{std::random_device{}()};
            floodNoise.resize(FloodNoiseBytes);
            for (char &c : floodNoise)
                c = char(rng());
        }
        return floodNoise.constData() + floodNoiseAt;
    }

    // Reads everything the host has written and is waiting now, with the time
    // of the first read; false when nothing was (errno says why).
    bool readAvailable(QByteArray &in, qint64 *atNs)
    {
        char buf[ReadChunk];
        while (in.size() < MaxFeed) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) {
                if (n == 0)
                    errno = EIO; // an end of file is a hang-up as well
                break;
            }
            if (in.isEmpty())
                *atNs = nowNs();
            in.append(buf, int(n));
        }
        return !in.isEmpty();
    }

    void writeOut(qint64 now)
    {
        if (writeBuffer.isEmpty() && floodUntilNs > now) {
            const ssize_t n = ::write(master, noise(), FloodChunk);
            if (n > 0)
                floodNoiseAt = (floodNoiseAt + int(n)) % (FloodNoiseBytes - FloodChunk);
        } else if (!writeBuffer.isEmpty()) {
            const ssize_t n = ::write(master, writeBuffer.constData(), writeBuffer.size());
            if (n > 0) {
                peer->wrote(writeBuffer.constData(), n);
                writeBuffer.remove(0, int(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                writeBuffer.clear();
            }
        }
    }

    // True when the loop ended by itself rather than by stop().
    bool run()
    {
        // Answers are timed to the microsecond; the default slack would blur them.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        bool hangUp = false;
        for (;;) {
            const qint64 now = nowNs();
            const qint64 nextDueNs = hangUp ? Never : peer->due(now, &writeBuffer, &hangUp);
            writeOut(now);
            if (hangUp && writeBuffer.isEmpty())
                return true;

            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {master, POLLIN, 0}};
            if (!writeBuffer.isEmpty() || floodUntilNs > now)
                fds[1].events |= POLLOUT;
            timespec timeout{};
            timespec *timeoutPtr = nullptr;
            if (nextDueNs != Never) {
                qint64 wait = std::max<qint64>(0, nextDueNs - nowNs());
                if (wait > 2 * WakeEarlyNs)
                    wait -= WakeEarlyNs;
                timeout.tv_sec = wait / simwire::NsPerSecond;
                timeout.tv_nsec = wait % simwire::NsPerSecond;
                timeoutPtr = &timeout;
            }
            if (::ppoll(fds, 2, timeoutPtr, nullptr) < 0 && errno != EINTR)
                return true;
            if (fds[0].revents & POLLIN) {
                quint64 count;
                while (::read(wakeFd, &count, sizeof count) > 0) {
                }
                if (quit)
                    return false;
                peer->woken();
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
                QByteArray in;
                qint64 atNs = 0;
                if (readAvailable(in, &atNs)) {
                    if (peer->received(in, atNs))
                        return true; // at once, as a cable pulled mid-request
                    continue;
                }
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                // A hung-up master: only once nothing holds the host's side open.
                peer->lost(nowNs());
                return true;
            }
        }
    }
};

PtyLoop::PtyLoop() : d(new Impl)
{
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

PtyLoop::~PtyLoop()
{
    stop();
    closeFd(d->wakeFd);
}

bool PtyLoop::start(Peer *peer)
{
    if (d->running)
        return true;
    stop(); // joins a thread that ended by itself and frees its descriptors
    if (d->wakeFd < 0)
        return false;
    int master = -1;
    int slave = -1;
    QString path;
    if (!pty::openRaw(&master, &slave, &path))
        return false;
    quint64 count;
    while (::read(d->wakeFd, &count, sizeof count) > 0) {
    }
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->path = path;
    }
    d->peer = peer;
    d->master = master;
    d->slave = slave;
    d->writeBuffer.clear();
    d->floodUntilNs = 0;
    d->quit = false;
    d->running = true;
    d->thread = std::thread([this] {
        const bool byItself = d->run();
        // Closing the master hangs up the host's end at once.
        closeFd(d->master);
        closeFd(d->slave);
        d->running = false;
        if (byItself)
            d->peer->ended();
    });
    return true;
}

void PtyLoop::stop()
{
    if (d->thread.joinable()) {
        d->quit = true;
        wake();
        d->thread.join();
    }
    closeFd(d->master);
    closeFd(d->slave);
    d->running = false;
}

bool PtyLoop::isRunning() const
{
    return d->running;
}

QString PtyLoop::devicePath() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->path;
}

void PtyLoop::wake()
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(d->wakeFd, &one, sizeof one);
}

void PtyLoop::floodUntil(qint64 untilNs)
{
    d->floodUntilNs = std::max(d->floodUntilNs, untilNs);
}

void PtyLoop::releaseHostSide()
{
    closeFd(d->slave);
}
