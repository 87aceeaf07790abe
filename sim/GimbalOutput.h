#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <deque>
#include <limits>

// What the simulated gimbal puts out: its answers, each with the time it may
// leave, and its log, each line with the time the bytes that led to it were
// read. Times are a steady clock's, in ns; nothing here reads a clock.
class GimbalOutput
{
public:
    // Bytes for the host from dueNs on; a non-zero floodNs stands for random
    // bytes without a pause for that long instead.
    struct Answer
    {
        qint64 dueNs = 0;
        QByteArray bytes;
        qint64 floodNs = 0;
    };

    struct Arrival
    {
        qint64 ns = 0;
        QString line;
    };

    // The time of the next answer when none is pending.
    static constexpr qint64 Never = std::numeric_limits<qint64>::max();

    // Answers leave in the order they are given: none is due before the one ahead of it.
    void send(qint64 dueNs, const QByteArray &bytes);
    void flood(qint64 dueNs, qint64 durationNs);
    // The answers due by nowNs, in order, taken out of the queue.
    QVector<Answer> takeDue(qint64 nowNs);
    qint64 nextDueNs() const;

    void log(qint64 ns, const QString &line);
    const QVector<Arrival> &arrivals() const { return lines; }
    void clearArrivals() { lines.clear(); }

    // The link is gone, and the answers still pending with it.
    void dropLink();
    bool linkDropped() const { return dropped; }
    // A fresh link: nothing pending, nothing dropped; the log is kept.
    void reset();

private:
    void push(Answer answer);

    std::deque<Answer> pending;
    QVector<Arrival> lines;
    bool dropped = false;
};
