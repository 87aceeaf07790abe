#include "SimulatedGimbal.h"

#include "PseudoTerminal.h"
#include "PtyLoop.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <mutex>

namespace {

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

using pty::nowNs;

} // namespace

struct SimulatedGimbal::Impl : PtyLoop::Peer
{
    // The model and the configuration, shared with the callers' threads.
    mutable std::mutex mutex;
    GimbalModel model;
    QString saveDir;
    Logger logger;
    // Requests from other threads, taken by the loop when woken.
    QByteArray injected;
    int floodRequestMs = -1;
    // Every byte written to the host, in order.
    QByteArray sentBytes;

    QByteArray pendingInjected; // the loop's thread only
    // Last, so that it stops before the rest goes.
    PtyLoop loop;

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

    qint64 due(qint64 now, QByteArray *out, bool *hangUp) override
    {
        Q_UNUSED(hangUp)
        out->append(pendingInjected);
        pendingInjected.clear();
        std::lock_guard<std::mutex> lock(mutex);
        for (const GimbalModel::Answer &answer : model.takeAnswers(now)) {
            if (answer.floodNs > 0)
                loop.floodUntil(now + answer.floodNs);
            else
                out->append(answer.bytes.constData(), answer.bytes.size());
        }
        return model.nextAnswerNs();
    }

    // The model's view of bytes just read; true when a fault dropped the link.
    bool received(const QByteArray &in, qint64 atNs) override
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

    void wrote(const char *data, qint64 size) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sentBytes.append(data, int(size));
    }

    void lost(qint64 now) override
    {
        QStringList lines;
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines = model.lineLost(now);
        }
        tell(lines);
    }

    void woken() override
    {
        QByteArray bytes;
        int floodMs;
        {
            std::lock_guard<std::mutex> lock(mutex);
            bytes.swap(injected);
            floodMs = floodRequestMs;
            floodRequestMs = -1;
        }
        // Out before the next answers.
        pendingInjected.append(bytes);
        if (floodMs >= 0)
            loop.floodUntil(nowNs() + qint64(floodMs) * simwire::NsPerMs);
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
    if (d->loop.isRunning())
        return true;
    d->loop.stop(); // joins a loop that ended by itself
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->injected.clear();
        d->floodRequestMs = -1;
        d->model.reconnect();
    }
    d->pendingInjected.clear();
    return d->loop.start(d);
}

void SimulatedGimbal::stop()
{
    d->loop.stop();
}

bool SimulatedGimbal::isRunning() const
{
    return d->loop.isRunning();
}

QString SimulatedGimbal::devicePath() const
{
    return d->loop.devicePath();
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
    d->loop.wake();
}

void SimulatedGimbal::flood(int durationMs)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->floodRequestMs = std::max(d->floodRequestMs, std::max(0, durationMs));
    }
    d->loop.wake();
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
