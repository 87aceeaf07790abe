#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <limits>

// The gimbal's side of a trace, played back (time is an input, as in
// GimbalModel). The trace's records are gone through in order: the bytes of
// "<" records are sent once the host has sent every byte of the ">" records
// before them, after the delay the trace shows since the record before; a
// "link lost" event hangs the line up in the same way. The host's bytes are
// compared with the trace's as they arrive: at the first that differs, or
// one beyond what the trace holds, the replay says where and answers no more.
// Not thread-safe; the loop that owns it serialises the calls.
class TraceReplay
{
public:
    static constexpr qint64 Never = std::numeric_limits<qint64>::max();

    struct Record
    {
        int line = 0;  // in the trace, from 1
        char kind = 0; // '>', '<' or '#'
        qint64 us = 0; // since the trace began
        QByteArray bytes;
        QString words;
    };

    // What goes to the host when it is due: bytes, or the line hung up.
    struct Output
    {
        QByteArray bytes;
        bool hangUp = false;
    };

    // Reads a trace; its last record may end without a line break. A last
    // line without one that is no record (a killed run, a full disk) is
    // left out; any other line that is no record, times that go back, and
    // a trace without a record are errors: false, and *error says which
    // line and what is wrong with it.
    bool load(const QByteArray &text, QString *error);
    const QVector<Record> &records() const { return script; }
    // Starts the trace's clock at startNs.
    void begin(qint64 startNs);

    // Bytes from the host that arrived at atNs; returns the lines to log
    // (a difference from the trace).
    QStringList receive(const QByteArray &bytes, qint64 atNs);
    // Everything due by nowNs, in order; *log gets the trace's events passed
    // on the way and the end of the trace.
    QVector<Output> take(qint64 nowNs, QStringList *log);
    // When the next output is due; Never while the host has to send first,
    // after the end, a difference or a hang-up.
    qint64 nextDueNs() const;

    // True once the host sent something the trace does not have.
    bool differed() const { return hostDiffered; }
    // True once the trace has been played to its end or hung up.
    bool atEnd() const { return ended; }
    // Empty when the host sent exactly the trace's bytes and the trace was
    // played to its end (or its hang-up); else what went otherwise first.
    QString verdict() const;
    // Bytes the host has sent that matched the trace.
    qint64 hostBytes() const { return matched; }

private:
    // When the host's byte number count (from 1) arrived; Never if not yet.
    qint64 arrivalOf(qint64 count) const;
    qint64 dueOf(const Record &record) const;
    static bool isHangUp(const Record &record);

    QVector<Record> script;
    QByteArray expected;                     // the host's bytes in the trace, in order
    QVector<qint64> expectedEnd;             // per record: host bytes up to its end
    QVector<QPair<qint64, qint64>> arrivals; // (host bytes so far, arrival time)
    int next = 0;
    qint64 matched = 0;
    bool hostDiffered = false;
    QString difference; // the first, as logged
    bool ended = false;
    // The replay's time and the trace's at the record last done.
    qint64 anchorNs = 0;
    qint64 anchorUs = 0;
};
