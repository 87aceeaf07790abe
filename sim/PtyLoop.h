#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <limits>
#include <memory>

// The gimbal's end of a pseudo-terminal on a thread of its own: reads what
// the host writes, stamped with the steady clock, hands it to a Peer, and
// writes what the Peer says is due when it is due. The simulated gimbal and
// the replay of a trace are both Peers of this one loop.
class PtyLoop
{
public:
    static constexpr qint64 Never = std::numeric_limits<qint64>::max();

    // The gimbal behind the line. Called on the loop's thread only.
    class Peer
    {
    public:
        virtual ~Peer() = default;
        // Appends to *out what is due by nowNs and returns when the next
        // output is due (Never: not until the host sends). Setting *hangUp
        // closes the line for good after what is due has been written.
        virtual qint64 due(qint64 nowNs, QByteArray *out, bool *hangUp) = 0;
        // What the host wrote, read at atNs; true hangs the line up at once,
        // whatever was still to be written.
        virtual bool received(const QByteArray &bytes, qint64 atNs) = 0;
        // Bytes that reached the host's side of the line.
        virtual void wrote(const char *data, qint64 size)
        {
            Q_UNUSED(data)
            Q_UNUSED(size)
        }
        // The host's side is gone and nothing holds it open: the loop ends.
        virtual void lost(qint64 nowNs) { Q_UNUSED(nowNs) }
        // wake() was called from another thread.
        virtual void woken() {}
        // The loop has ended by itself (a hang-up or a lost line), not by stop().
        virtual void ended() {}
    };

    PtyLoop();
    ~PtyLoop();
    PtyLoop(const PtyLoop &) = delete;
    PtyLoop &operator=(const PtyLoop &) = delete;

    // Opens a fresh pseudo-terminal (a new path after a stop or a hang-up)
    // and runs peer on it until stop() or a hang-up; false on failure.
    bool start(Peer *peer);
    void stop();
    bool isRunning() const;
    // The device the host opens, e.g. /dev/pts/7.
    QString devicePath() const;
    // Makes the loop call Peer::woken() soon; from any thread.
    void wake();

    // From the Peer, on the loop's thread: sends random bytes without a
    // pause until untilNs whenever nothing else waits to be written.
    void floodUntil(qint64 untilNs);
    // From the Peer, on the loop's thread: stops holding the host's side
    // open, so that the host closing its port ends the loop (lost()).
    void releaseHostSide();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
