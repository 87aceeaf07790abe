/*
 * Plays a trace to the host by joining a TraceReplay to a PtyLoop. On the loop's thread,
 * received() passes the host's bytes to the replay and due() writes out what the replay releases;
 * the outer methods set up, start and stop the pair. Nothing is locked, so setCheck() belongs
 * before start() and verdict() after stop().
 */
#include "ReplayGimbal.h"

#include "PseudoTerminal.h"
#include "PtyLoop.h"

struct ReplayGimbal::Impl : PtyLoop::Peer
{
    TraceReplay replay;
    Logger logger;
    Ended onEnded;
    bool checking = false;
    bool released = false;
    // Last, so that it stops before the rest goes.
    PtyLoop loop;

    void tell(const QStringList &lines) const
    {
        if (logger) {
            for (const QString &line : lines)
                logger(line);
        }
    }

    qint64 due(qint64 nowNs, QByteArray *out, bool *hangUp) override
    {
        QStringList log;
        const QVector<TraceReplay::Output> outputs = replay.take(nowNs, &log);
        tell(log);
        for (const TraceReplay::Output &output : outputs) {
            if (output.hangUp) {
                *hangUp = true;
                break;
            }
            out->append(output.bytes);
        }
        // Played to its end: the host's close is what a check waits for now.
        if (checking && replay.atEnd() && !*hangUp && !released) {
            // Once per run, though due() may be called again after the end.
            released = true;
            loop.releaseHostSide();
        }
        return replay.nextDueNs();
    }

    bool received(const QByteArray &bytes, qint64 atNs) override
    {
        tell(replay.receive(bytes, atNs));
        // Without a check a difference leaves the line open; the replay merely falls silent.
        return checking && replay.differed();
    }

    void lost(qint64) override { tell({QStringLiteral("replay: the host closed the port")}); }

    void ended() override
    {
        if (onEnded)
            onEnded();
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
}

void ReplayGimbal::setCheck(Ended ended)
{
    d->checking = true;
    d->onEnded = std::move(ended);
}

bool ReplayGimbal::start()
{
    if (d->loop.isRunning())
        return true;
    d->released = false;
    // Trace time 0 becomes now. This precedes the loop's start because due() relies on it from its
    // first call.
    d->replay.begin(pty::nowNs());
    return d->loop.start(d.get());
}

void ReplayGimbal::stop()
{
    d->loop.stop();
}

QString ReplayGimbal::devicePath() const
{
    return d->loop.devicePath();
}

QString ReplayGimbal::verdict() const
{
    return d->replay.verdict();
}
