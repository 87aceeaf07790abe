#include "SimulatedGimbal.h"

#include "PseudoTerminal.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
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
// Most bytes handed to the model at once, so that a host that never pauses
// is still answered.
constexpr int MaxFeed = 1 << 16;

const char *const ImageNames[] = {"m_x.bin", "m_y.bin", "m_z.bin"};

// Records leave and configuration enters as copies of their own: a buffer
// shared with the simulator's thread would be freed there, which thread
// checkers cannot follow through Qt.
QByteArray deepCopy(const QByteArray &bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

QString deepCopy(const QString &text)
{
    return QString(text.constData(), text.size());
}

QVector<SimulatedGimbal::Piece> deepCopy(const QVector<SimulatedGimbal::Piece> &pieces)
{
    QVector<SimulatedGimbal::Piece> own;
    for (const SimulatedGimbal::Piece &p : pieces)
        own.append(SimulatedGimbal::Piece{deepCopy(p.bytes), p.delayMs});
    return own;
}

using pty::closeFd;
using pty::nowNs;

} // namespace

struct SimulatedGimbal::Impl
{
    // The model and the configuration of the loop, shared with the callers' threads.
    mutable std::mutex mutex;
    GimbalModel model;
    QString saveDir;
    Logger logger;
    // Requests from other threads, taken by the loop when woken.
    QByteArray injected;
    int floodRequestMs = -1;
    // Every byte written to the host, in order.
    QByteArray sentBytes;
    bool quit = false;
    QString path;

    int master = -1;
    int slave = -1; // kept open so a host closing its end does not hang the master up
    int wake = -1;
    std::thread thread;
    std::atomic_bool running{false};

    // Loop state, touched only by the simulator's thread.
    QByteArray writeBuffer;
    qint64 floodUntilNs = 0;
    QByteArray floodNoise; // made for the first flood
    int floodNoiseAt = 0;

    Impl()
    {
        // Called by the model, so with the mutex held.
        model.setImageSink(
            [this](int axis, const QByteArray &image) { return saveImage(axis, image); });
    }

    // Runs f on the model with the lock held.
    template <typename F> auto withModel(F f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return f(model);
    }

    QString saveImage(int axis, const QByteArray &image) const
    {
        if (saveDir.isEmpty())
            return QString();
        QSaveFile file(QDir(saveDir).filePath(QString::fromLatin1(ImageNames[axis])));
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit())
            return file.errorString();
        return QString();
    }

    void wakeUp() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (wake >= 0) {
            const quint64 one = 1;
            [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
        }
    }

    // Hands the model's lines to the logger, outside the lock so that it may
    // look at the records.
    void tell(const QStringList &lines)
    {
        Logger l;
        {
            std::lock_guard<std::mutex> lock(mutex);
            l = logger;
        }
        if (l) {
            for (const QString &line : lines)
                l(line);
        }
    }

    // The model's view of bytes just read: the lines it logged, and whether a
    // fault dropped the link.
    bool feedModel(const QByteArray &in, qint64 atNs)
    {
        QStringList lines;
        bool dropped;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const QStringList logged = model.receive(in, atNs);
            for (const QString &line : logged)
                lines << deepCopy(line);
            dropped = model.linkDropped();
        }
        // Told before the line goes: a listener may hide the device first.
        tell(lines);
        return dropped;
    }

    // Reads everything the host has written and is waiting now, with the time
    // of the first read; false when nothing was.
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

    void takeRequests(bool *quitNow)
    {
        quint64 count;
        while (::read(wake, &count, sizeof count) > 0) {
        }
        QByteArray bytes;
        int floodMs;
        {
            std::lock_guard<std::mutex> lock(mutex);
            *quitNow = quit;
            bytes.swap(injected);
            floodMs = floodRequestMs;
            floodRequestMs = -1;
        }
        writeBuffer.append(bytes);
        if (floodMs >= 0)
            floodUntilNs = std::max(floodUntilNs, nowNs() + qint64(floodMs) * simwire::NsPerMs);
    }

    // Moves the answers due by now to the write buffer; returns when the next is due.
    qint64 takeAnswers(qint64 now)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const GimbalModel::Answer &answer : model.takeAnswers(now)) {
            if (answer.floodNs > 0)
                floodUntilNs = std::max(floodUntilNs, now + answer.floodNs);
            else
                writeBuffer.append(answer.bytes.constData(), answer.bytes.size());
        }
        return model.nextAnswerNs();
    }

    // The flood's next bytes, at least FloodChunk of them.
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

    void run()
    {
        // Answers are timed to the microsecond; the default slack would blur them.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        for (;;) {
            const qint64 now = nowNs();
            const qint64 nextDueNs = takeAnswers(now);
            if (writeBuffer.isEmpty() && floodUntilNs > now) {
                const ssize_t n = ::write(master, noise(), FloodChunk);
                if (n > 0)
                    floodNoiseAt = (floodNoiseAt + int(n)) % (FloodNoiseBytes - FloodChunk);
            } else if (!writeBuffer.isEmpty()) {
                const ssize_t n = ::write(master, writeBuffer.constData(), writeBuffer.size());
                if (n > 0) {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        sentBytes.append(writeBuffer.constData(), int(n));
                    }
                    writeBuffer.remove(0, int(n));
                } else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    writeBuffer.clear();
            }

            pollfd fds[2] = {{wake, POLLIN, 0}, {master, POLLIN, 0}};
            if (!writeBuffer.isEmpty() || floodUntilNs > now)
                fds[1].events |= POLLOUT;
            timespec timeout{};
            timespec *timeoutPtr = nullptr;
            if (nextDueNs != GimbalModel::Never) {
                qint64 wait = std::max<qint64>(0, nextDueNs - nowNs());
                if (wait > 2 * WakeEarlyNs)
                    wait -= WakeEarlyNs;
                timeout.tv_sec = wait / simwire::NsPerSecond;
                timeout.tv_nsec = wait % simwire::NsPerSecond;
                timeoutPtr = &timeout;
            }
            if (::ppoll(fds, 2, timeoutPtr, nullptr) < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                bool quitNow = false;
                takeRequests(&quitNow);
                if (quitNow)
                    break;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
                QByteArray in;
                qint64 atNs = 0;
                if (readAvailable(in, &atNs)) {
                    if (feedModel(in, atNs))
                        break; // a fault dropped the link
                    continue;
                }
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                // A hung-up master; cannot happen while our own slave end is open.
                QStringList lines;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    lines = model.lineLost(nowNs());
                }
                tell(lines);
                break;
            }
        }
        // Closing the master hangs up the host's end at once.
        closeFd(master);
        closeFd(slave);
        running = false;
    }
};

SimulatedGimbal::SimulatedGimbal() : d(new Impl) {}

SimulatedGimbal::~SimulatedGimbal()
{
    stop();
    delete d;
}

bool SimulatedGimbal::start()
{
    if (d->running)
        return true;
    stop(); // joins a thread that ended by itself and frees its descriptors

    int master = -1;
    int slave = -1;
    QString path;
    if (!pty::openRaw(&master, &slave, &path))
        return false;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        closeFd(master);
        closeFd(slave);
        return false;
    }

    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->path = path;
        d->quit = false;
        d->injected.clear();
        d->floodRequestMs = -1;
        d->wake = wake;
        d->model.reconnect();
    }
    d->master = master;
    d->slave = slave;
    d->writeBuffer.clear();
    d->floodUntilNs = 0;
    d->running = true;
    d->thread = std::thread([this] { d->run(); });
    return true;
}

void SimulatedGimbal::stop()
{
    if (d->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            d->quit = true;
        }
        d->wakeUp();
        d->thread.join();
    }
    closeFd(d->master);
    closeFd(d->slave);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        closeFd(d->wake);
    }
    d->running = false;
}

bool SimulatedGimbal::isRunning() const
{
    return d->running;
}

QString SimulatedGimbal::devicePath() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->path;
}

void SimulatedGimbal::setIdentityReply(quint8 code, const QVector<Piece> &pieces)
{
    const QVector<Piece> own = deepCopy(pieces);
    d->withModel([&](GimbalModel &m) { m.setIdentityReply(code, own); });
}

void SimulatedGimbal::setIdentityAfterUpgrade(quint8 code, const QVector<Piece> &pieces)
{
    const QVector<Piece> own = deepCopy(pieces);
    d->withModel([&](GimbalModel &m) { m.setIdentityAfterUpgrade(code, own); });
}

void SimulatedGimbal::setBootTime(int ms)
{
    d->withModel([&](GimbalModel &m) { m.setBootTime(ms); });
}

void SimulatedGimbal::setIdentitySilent()
{
    d->withModel([](GimbalModel &m) { m.setIdentitySilent(); });
}

void SimulatedGimbal::setCalibrationReply(const QByteArray &bytes, int delayMs)
{
    d->withModel([&](GimbalModel &m) { m.setCalibrationReply(deepCopy(bytes), delayMs); });
}

void SimulatedGimbal::setFault(const Fault &fault)
{
    Fault own = fault;
    own.ack = deepCopy(fault.ack);
    d->withModel([&](GimbalModel &m) { m.setFault(own); });
}

void SimulatedGimbal::setPacing(int baud)
{
    d->withModel([&](GimbalModel &m) { m.setPacing(baud); });
}

void SimulatedGimbal::setBootloaderStartup(int ms)
{
    d->withModel([&](GimbalModel &m) { m.setBootloaderStartup(ms); });
}

void SimulatedGimbal::inject(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->injected.append(deepCopy(bytes));
    }
    d->wakeUp();
}

void SimulatedGimbal::flood(int durationMs)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->floodRequestMs = std::max(d->floodRequestMs, std::max(0, durationMs));
    }
    d->wakeUp();
}

void SimulatedGimbal::dropLink()
{
    // Closing the master is what an unplugged cable looks like to the host.
    stop();
}

QByteArray SimulatedGimbal::received() const
{
    return d->withModel([](const GimbalModel &m) { return deepCopy(m.received()); });
}

void SimulatedGimbal::clearReceived()
{
    d->withModel([](GimbalModel &m) { m.clearReceived(); });
}

QByteArray SimulatedGimbal::sent() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return deepCopy(d->sentBytes);
}

QVector<SimulatedGimbal::Arrival> SimulatedGimbal::arrivals() const
{
    return d->withModel([](const GimbalModel &m) {
        QVector<Arrival> copy;
        for (const Arrival &a : m.arrivals())
            copy.append(Arrival{a.ns, deepCopy(a.line)});
        return copy;
    });
}

QByteArray SimulatedGimbal::image(int axis) const
{
    return d->withModel([axis](const GimbalModel &m) { return deepCopy(m.image(axis)); });
}

int SimulatedGimbal::eraseCount(int axis) const
{
    return d->withModel([axis](const GimbalModel &m) { return m.eraseCount(axis); });
}

int SimulatedGimbal::restartCount(int axis) const
{
    return d->withModel([axis](const GimbalModel &m) { return m.restartCount(axis); });
}

void SimulatedGimbal::setSaveDirectory(const QString &dir)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->saveDir = dir;
}

void SimulatedGimbal::setLogger(Logger logger)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->logger = std::move(logger);
}
