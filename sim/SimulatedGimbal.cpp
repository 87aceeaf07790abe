#include "SimulatedGimbal.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Command protocol: 0xBB 0x66 code.
constexpr quint8 CommandFirst = 0xBB;
constexpr quint8 CommandSecond = 0x66;
constexpr quint8 CodeCalibrate = 0x22; // any answer
constexpr quint8 CodeAxisX = 0x13;     // 0x13, 0x14, 0x15: bootloader of x, y, z
constexpr quint8 CodeAxisZ = 0x15;

// Reply frames: 0x55 type length payload checksum.
constexpr quint8 FrameHeader = 0x55;

// Bootloader requests, each closed by EndOfCommand, and its acknowledgement.
constexpr quint8 RequestSync = 0x21;
constexpr quint8 RequestErase = 0x23;
constexpr quint8 RequestProgram = 0x27;
constexpr quint8 RequestRestart = 0x30;
constexpr quint8 EndOfCommand = 0x20;
constexpr quint8 AckFirst = 0x12;
constexpr quint8 AckSecond = 0x10;

// A program block: the count byte counts whole words, up to three bytes more may follow.
constexpr int WordSize = 4;
constexpr int MaxExtraBytes = 3;

// Bits per byte on an 8N1 line, for pacing.
constexpr qint64 BitsPerByte = 10;
constexpr qint64 NsPerSecond = 1000000000;
constexpr qint64 NsPerMs = 1000000;
// Long sleeps overshoot more; they stop this much early and sleep the rest again.
constexpr qint64 WakeEarlyNs = 200000;

// Bytes read from the master at once, and written per flood burst.
constexpr int ReadChunk = 4096;
constexpr int FloodChunk = 256;

const char *const AxisNames[] = {"x", "y", "z"};
const char *const ImageNames[] = {"m_x.bin", "m_y.bin", "m_z.bin"};

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString hexByte(quint8 b)
{
    return QStringLiteral("0x%1").arg(b, 2, 16, QLatin1Char('0'));
}

// Records leave as copies of their own: a buffer shared with the simulator's
// thread would be freed there, which thread checkers cannot follow through Qt.
QByteArray deepCopy(const QByteArray &bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

const QByteArray SimulatedGimbal::defaultSerialNumber("VT2026A0001234");
const QByteArray SimulatedGimbal::defaultFirmware("\x05\x00\x02\x01", 4);
const QByteArray SimulatedGimbal::defaultHardware("\x14\x11\x06\x0F", 4);

struct SimulatedGimbal::Impl
{
    // Configuration and records, shared with the callers' threads.
    mutable std::mutex mutex;
    QMap<quint8, QVector<Piece>> identity;
    QByteArray calibration{"\x22\x01", 2};
    int calibrationDelayMs = 0;
    Fault fault;
    bool faultUsed = false;
    int pacingBaud = 0;
    int startupMs = DefaultBootloaderStartupMs;
    QString saveDir;
    Logger logger;
    QByteArray received;
    QVector<Arrival> arrivals;
    QByteArray images[3];
    int erases[3] = {0, 0, 0};
    int restarts[3] = {0, 0, 0};
    // Requests from other threads, taken by the loop when woken.
    QByteArray injected;
    int floodRequestMs = -1;
    bool quit = false;
    QString path;

    int master = -1;
    int slave = -1; // kept open so a host closing its end does not hang the master up
    int wake = -1;
    std::thread thread;
    std::atomic_bool running{false};

    // Loop state, touched only by the simulator's thread.
    enum class Mode { Command, Bootloader };
    enum class Boot { Request, AwaitEnd, Count, Data };
    struct Out
    {
        qint64 dueNs;
        QByteArray bytes;
        qint64 floodNs; // non-zero: flood for this long instead of sending bytes
    };
    Mode mode = Mode::Command;
    int axis = 0;
    qint64 bootReadyNs = 0; // the bootloader listens from here on
    qint64 lastReadNs = 0;  // when the bytes being handled were read
    int commandState = 0;   // 0xBB and 0x66 seen so far
    Boot boot = Boot::Request;
    quint8 pendingRequest = 0;
    qint64 requestStartNs = 0;
    int blockWords = 0;
    QByteArray blockData;
    int blocksSinceErase[3] = {0, 0, 0};
    std::deque<Out> out;
    QByteArray writeBuffer;
    qint64 floodUntilNs = 0;
    bool dropped = false;
    std::mt19937 rng{std::random_device{}()};

    void resetLoopState()
    {
        mode = Mode::Command;
        axis = 0;
        bootReadyNs = 0;
        commandState = 0;
        boot = Boot::Request;
        blockData.clear();
        std::fill(std::begin(blocksSinceErase), std::end(blocksSinceErase), 0);
        out.clear();
        writeBuffer.clear();
        floodUntilNs = 0;
        dropped = false;
    }

    void wakeUp() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (wake >= 0) {
            const quint64 one = 1;
            [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
        }
    }

    void log(const QString &line)
    {
        Logger l;
        {
            std::lock_guard<std::mutex> lock(mutex);
            l = logger;
            arrivals.append(Arrival{lastReadNs, line});
        }
        if (l)
            l(line);
    }

    QString axisName() const { return QString::fromLatin1(AxisNames[axis]); }

    void schedule(qint64 dueNs, const QByteArray &bytes, qint64 floodNs = 0)
    {
        if (!out.empty())
            dueNs = std::max(dueNs, out.back().dueNs); // answers leave in order
        out.push_back(Out{dueNs, bytes, floodNs});
    }

    // When an answer of answerBytes to a request of requestBytes may leave.
    qint64 pacedDue(int requestBytes, int answerBytes) const
    {
        int baud;
        {
            std::lock_guard<std::mutex> lock(mutex);
            baud = pacingBaud;
        }
        if (baud <= 0)
            return 0;
        return requestStartNs + (requestBytes + answerBytes) * BitsPerByte * NsPerSecond / baud;
    }

    FaultKind takeFault(Step step, int block, Fault *f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (faultUsed || fault.kind == FaultKind::None || fault.axis != axis || fault.step != step)
            return FaultKind::None;
        if (step == Step::Block && fault.block != block)
            return FaultKind::None;
        faultUsed = true;
        *f = fault;
        return f->kind;
    }

    void dropNow()
    {
        closeFd(master);
        closeFd(slave);
        dropped = true;
        out.clear();
        writeBuffer.clear();
        floodUntilNs = 0;
    }

    // Sends the acknowledgement of a bootloader request, or what the fault puts in its place.
    void acknowledge(FaultKind kind, const Fault &f, int requestBytes)
    {
        const QByteArray ack(1, char(AckFirst));
        const QByteArray fullAck = ack + char(AckSecond);
        switch (kind) {
        case FaultKind::None:
            schedule(pacedDue(requestBytes, fullAck.size()), fullAck);
            break;
        case FaultKind::Silent:
        case FaultKind::DropLink:
            break;
        case FaultKind::WrongAck:
            schedule(pacedDue(requestBytes, f.ack.size()), f.ack);
            break;
        case FaultKind::LateAck:
            schedule(std::max(pacedDue(requestBytes, fullAck.size()),
                              nowNs() + qint64(f.delayMs) * NsPerMs),
                     fullAck);
            break;
        case FaultKind::HalfAck:
            schedule(pacedDue(requestBytes, ack.size()), ack);
            break;
        case FaultKind::Flood:
            schedule(pacedDue(requestBytes, 0), QByteArray(),
                     std::max<qint64>(1, qint64(f.delayMs) * NsPerMs));
            break;
        }
    }

    static QString faultName(FaultKind kind)
    {
        switch (kind) {
        case FaultKind::None:
            return QString();
        case FaultKind::Silent:
            return QStringLiteral("silent");
        case FaultKind::WrongAck:
            return QStringLiteral("wrong-ack");
        case FaultKind::LateAck:
            return QStringLiteral("late-ack");
        case FaultKind::HalfAck:
            return QStringLiteral("half-ack");
        case FaultKind::DropLink:
            return QStringLiteral("drop");
        case FaultKind::Flood:
            return QStringLiteral("flood");
        }
        return QString();
    }

    void logRequest(const QString &what, FaultKind kind)
    {
        QString line = axisName() + QStringLiteral(": ") + what;
        if (kind != FaultKind::None)
            line += QStringLiteral(" [fault: ") + faultName(kind) + QLatin1Char(']');
        log(line);
    }

    void handleCommand(quint8 code)
    {
        if (code == CodeHardware || code == CodeFirmware || code == CodeSerialNumber) {
            QVector<Piece> pieces;
            {
                std::lock_guard<std::mutex> lock(mutex);
                pieces = identity.value(code);
            }
            log(QStringLiteral("identity ") + hexByte(code) +
                (pieces.isEmpty() ? QStringLiteral(" (silent)") : QString()));
            qint64 due = nowNs();
            for (const Piece &p : pieces) {
                due += qint64(p.delayMs) * NsPerMs;
                if (!p.bytes.isEmpty())
                    schedule(due, p.bytes);
            }
        } else if (code == CodeCalibrate) {
            QByteArray bytes;
            int delayMs;
            {
                std::lock_guard<std::mutex> lock(mutex);
                bytes = calibration;
                delayMs = calibrationDelayMs;
            }
            log(QStringLiteral("calibration") +
                (bytes.isEmpty() ? QStringLiteral(" (silent)") : QString()));
            if (!bytes.isEmpty())
                schedule(nowNs() + qint64(delayMs) * NsPerMs, bytes);
        } else if (code >= CodeAxisX && code <= CodeAxisZ) {
            enterBootloader(code - CodeAxisX);
        } else {
            log(QStringLiteral("unknown command ") + hexByte(code));
        }
    }

    void enterBootloader(int newAxis)
    {
        int startup;
        {
            std::lock_guard<std::mutex> lock(mutex);
            startup = startupMs;
        }
        mode = Mode::Bootloader;
        axis = newAxis;
        boot = Boot::Request;
        commandState = 0;
        bootReadyNs = lastReadNs + qint64(startup) * NsPerMs;
        log(QStringLiteral("axis ") + axisName() + QStringLiteral(": bootloader"));
    }

    void commandByte(quint8 b)
    {
        switch (commandState) {
        case 0:
            if (b == CommandFirst)
                commandState = 1;
            break;
        case 1:
            commandState = b == CommandSecond ? 2 : (b == CommandFirst ? 1 : 0);
            break;
        default:
            commandState = 0;
            handleCommand(b);
            break;
        }
    }

    void finishSync()
    {
        Fault f;
        const FaultKind kind = takeFault(Step::Sync, 0, &f);
        logRequest(QStringLiteral("sync"), kind);
        if (kind == FaultKind::DropLink)
            return dropNow();
        acknowledge(kind, f, 2);
    }

    void finishErase()
    {
        Fault f;
        const FaultKind kind = takeFault(Step::Erase, 0, &f);
        logRequest(QStringLiteral("erase"), kind);
        if (kind == FaultKind::DropLink)
            return dropNow();
        {
            std::lock_guard<std::mutex> lock(mutex);
            images[axis].clear();
            ++erases[axis];
        }
        blocksSinceErase[axis] = 0;
        acknowledge(kind, f, 2);
    }

    void finishBlock()
    {
        const QByteArray data = blockData.left(blockData.size() - 1);
        const int index = blocksSinceErase[axis];
        Fault f;
        const FaultKind kind = takeFault(Step::Block, index, &f);
        logRequest(QStringLiteral("block %1 (%2 bytes)").arg(index).arg(data.size()), kind);
        if (kind == FaultKind::DropLink)
            return dropNow();
        {
            std::lock_guard<std::mutex> lock(mutex);
            images[axis].append(data);
        }
        ++blocksSinceErase[axis];
        acknowledge(kind, f, 1 + 1 + data.size() + 1);
    }

    void finishRestart()
    {
        Fault f;
        const FaultKind kind = takeFault(Step::Restart, 0, &f);
        QByteArray image;
        QString dir;
        {
            std::lock_guard<std::mutex> lock(mutex);
            image = images[axis];
            dir = saveDir;
        }
        logRequest(QStringLiteral("restart, %1 bytes").arg(image.size()), kind);
        if (kind == FaultKind::DropLink)
            return dropNow();
        // A silent restart is one the bootloader ignored: it stays in charge.
        if (kind == FaultKind::Silent)
            return;
        // Saved before the count goes up: whoever sees the restart finds the file.
        if (!dir.isEmpty())
            saveImage(dir, image);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++restarts[axis];
        }
        acknowledge(kind == FaultKind::None ? FaultKind::Silent : kind, f, 2);
        mode = Mode::Command;
        commandState = 0;
    }

    void saveImage(const QString &dir, const QByteArray &image)
    {
        QSaveFile file(QDir(dir).filePath(QString::fromLatin1(ImageNames[axis])));
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit())
            log(axisName() + QStringLiteral(": cannot save image: ") + file.errorString());
    }

    // Reads whatever the host has written and is waiting now; false when nothing is.
    bool readMore(QByteArray &in)
    {
        char buf[ReadChunk];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n == 0)
            errno = EIO; // an end of file is a hang-up as well
        if (n <= 0)
            return false;
        lastReadNs = nowNs();
        in.append(buf, int(n));
        std::lock_guard<std::mutex> lock(mutex);
        received.append(buf, int(n));
        return true;
    }

    void bootloaderByte(quint8 b, qint64 arrivalNs, QByteArray &in, int i)
    {
        switch (boot) {
        case Boot::Request:
            // An axis command here is a host that retries or moves on without a restart.
            if (commandState == 2) {
                commandState = 0;
                if (b >= CodeAxisX && b <= CodeAxisZ)
                    enterBootloader(b - CodeAxisX);
                else
                    log(axisName() + QStringLiteral(": ignored command ") + hexByte(b));
                return;
            }
            if (commandState == 1 && b == CommandSecond) {
                commandState = 2;
                return;
            }
            commandState = b == CommandFirst ? 1 : 0;
            if (commandState == 1)
                return;
            requestStartNs = arrivalNs;
            if (b == RequestSync || b == RequestErase || b == RequestRestart) {
                pendingRequest = b;
                boot = Boot::AwaitEnd;
            } else if (b == RequestProgram) {
                boot = Boot::Count;
            } else {
                log(axisName() + QStringLiteral(": ignored ") + hexByte(b));
            }
            break;
        case Boot::AwaitEnd:
            boot = Boot::Request;
            if (b != EndOfCommand) {
                log(axisName() + QStringLiteral(": request ") + hexByte(pendingRequest) +
                    QStringLiteral(" not closed"));
                bootloaderByte(b, arrivalNs, in, i);
            } else if (pendingRequest == RequestSync) {
                finishSync();
            } else if (pendingRequest == RequestErase) {
                finishErase();
            } else {
                finishRestart();
            }
            break;
        case Boot::Count:
            blockWords = b;
            blockData.clear();
            boot = Boot::Data;
            break;
        case Boot::Data: {
            blockData.append(char(b));
            const int least = blockWords * WordSize + 1;
            const int most = least + MaxExtraBytes;
            // The host writes a block at once: a 0x20 with nothing behind it ends the block.
            if (b == EndOfCommand && blockData.size() >= least &&
                (blockData.size() >= most || (i + 1 >= in.size() && !readMore(in)))) {
                boot = Boot::Request;
                finishBlock();
            } else if (blockData.size() >= most) {
                boot = Boot::Request;
                log(axisName() + QStringLiteral(": malformed block dropped"));
            }
            break;
        }
        }
    }

    void consume(QByteArray &in)
    {
        const qint64 arrivalNs = lastReadNs;
        int ignored = 0;
        for (int i = 0; i < in.size() && !dropped; ++i) {
            const quint8 b = quint8(in.at(i));
            if (mode == Mode::Command)
                commandByte(b);
            else if (arrivalNs < bootReadyNs)
                ++ignored; // still starting: the byte is lost
            else
                bootloaderByte(b, arrivalNs, in, i);
        }
        if (ignored > 0)
            log(axisName() + QStringLiteral(": starting, %1 bytes ignored").arg(ignored));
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
            floodUntilNs = std::max(floodUntilNs, nowNs() + qint64(floodMs) * NsPerMs);
    }

    void run()
    {
        // Answers are timed to the microsecond; the default slack would blur them.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        for (;;) {
            qint64 now = nowNs();
            while (!out.empty() && out.front().dueNs <= now) {
                const Out item = out.front();
                out.pop_front();
                if (item.floodNs > 0)
                    floodUntilNs = std::max(floodUntilNs, now + item.floodNs);
                else
                    writeBuffer.append(item.bytes);
            }
            if (writeBuffer.isEmpty() && floodUntilNs > now) {
                writeBuffer.resize(FloodChunk);
                for (char &c : writeBuffer)
                    c = char(rng());
            }
            if (!writeBuffer.isEmpty()) {
                const ssize_t n = ::write(master, writeBuffer.constData(), writeBuffer.size());
                if (n > 0)
                    writeBuffer.remove(0, int(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    writeBuffer.clear();
            }

            pollfd fds[2] = {{wake, POLLIN, 0}, {master, POLLIN, 0}};
            if (!writeBuffer.isEmpty() || floodUntilNs > now)
                fds[1].events |= POLLOUT;
            timespec timeout{};
            timespec *timeoutPtr = nullptr;
            if (!out.empty()) {
                qint64 wait = std::max<qint64>(0, out.front().dueNs - nowNs());
                if (wait > 2 * WakeEarlyNs)
                    wait -= WakeEarlyNs;
                timeout.tv_sec = wait / NsPerSecond;
                timeout.tv_nsec = wait % NsPerSecond;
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
                if (readMore(in)) {
                    consume(in);
                    if (dropped)
                        break;
                    continue;
                }
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                // A hung-up master; cannot happen while our own slave end is open.
                log(QStringLiteral("link lost"));
                break;
            }
        }
        // Closing the master hangs up the host's end at once.
        closeFd(master);
        closeFd(slave);
        running = false;
    }
};

SimulatedGimbal::SimulatedGimbal() : d(new Impl)
{
    setIdentityReply(CodeHardware, {Piece{frame(TypeHardware, defaultHardware), 0}});
    setIdentityReply(CodeFirmware, {Piece{frame(TypeFirmware, defaultFirmware), 0}});
    setIdentityReply(CodeSerialNumber,
                     {Piece{frame(TypeSerialNumber, defaultSerialNumber + '\0'), 0}});
}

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
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) < 0)
        return false;
    termios tio{};
    char name[128];
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool ok = wake >= 0 && ::tcgetattr(slave, &tio) == 0;
    if (ok) {
        // Raw before any host opens it, so nothing is echoed back or translated.
        ::cfmakeraw(&tio);
        ok = ::tcsetattr(slave, TCSANOW, &tio) == 0 &&
             ::ptsname_r(master, name, sizeof name) == 0 &&
             ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) == 0 &&
             ::fcntl(master, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(slave, F_SETFD, FD_CLOEXEC) == 0;
    }
    if (!ok) {
        ::close(master);
        ::close(slave);
        if (wake >= 0)
            ::close(wake);
        return false;
    }

    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->path = QString::fromLocal8Bit(name);
        d->quit = false;
        d->injected.clear();
        d->floodRequestMs = -1;
    }
    d->master = master;
    d->slave = slave;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->wake = wake;
    }
    d->resetLoopState();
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
    std::lock_guard<std::mutex> lock(d->mutex);
    d->identity[code] = pieces;
}

void SimulatedGimbal::setIdentitySilent()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->identity.clear();
}

void SimulatedGimbal::setCalibrationReply(const QByteArray &bytes, int delayMs)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->calibration = bytes;
    d->calibrationDelayMs = delayMs;
}

void SimulatedGimbal::setFault(const Fault &fault)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->fault = fault;
    d->faultUsed = false;
}

void SimulatedGimbal::setPacing(int baud)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pacingBaud = std::max(0, baud);
}

void SimulatedGimbal::setBootloaderStartup(int ms)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->startupMs = std::max(0, ms);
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
    std::lock_guard<std::mutex> lock(d->mutex);
    return deepCopy(d->received);
}

void SimulatedGimbal::clearReceived()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->received.clear();
    d->arrivals.clear();
}

QVector<SimulatedGimbal::Arrival> SimulatedGimbal::arrivals() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    QVector<Arrival> copy;
    copy.reserve(d->arrivals.size());
    for (const Arrival &a : d->arrivals)
        copy.append(Arrival{a.ns, QString(a.line.constData(), a.line.size())});
    return copy;
}

QByteArray SimulatedGimbal::image(int axis) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return axis >= 0 && axis < 3 ? deepCopy(d->images[axis]) : QByteArray();
}

int SimulatedGimbal::eraseCount(int axis) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return axis >= 0 && axis < 3 ? d->erases[axis] : 0;
}

int SimulatedGimbal::restartCount(int axis) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return axis >= 0 && axis < 3 ? d->restarts[axis] : 0;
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

QByteArray SimulatedGimbal::frame(quint8 type, const QByteArray &payload)
{
    quint8 sum = 0;
    for (char c : payload)
        sum = quint8(sum + quint8(c));
    return frameWithChecksum(type, payload, sum);
}

QByteArray SimulatedGimbal::frameWithChecksum(quint8 type, const QByteArray &payload,
                                              quint8 checksum)
{
    QByteArray f;
    f.append(char(FrameHeader));
    f.append(char(type));
    f.append(char(quint8(payload.size() + 1)));
    f.append(payload);
    f.append(char(checksum));
    return f;
}
