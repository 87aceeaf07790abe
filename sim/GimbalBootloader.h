#pragma once

#include "CommandFramer.h"

#include <QByteArray>
#include <QString>
#include <functional>

class GimbalOutput;

// The gimbal's side of the bootloader protocol, for whichever axis the last
// axis command chose: sync, erase, program blocks and restart, each answered
// (or, with a fault, not) through the output it is given. It keeps the
// programmed images and counts erases and restarts. Time is an input.
class GimbalBootloader
{
public:
    // The steps of a bootloader exchange at which a fault can be placed.
    enum class Step { Sync, Erase, Block, Restart };

    enum class FaultKind {
        None,
        Silent,   // no answer at all
        WrongAck, // answer with Fault::ack instead of 0x12 0x10
        LateAck,  // answer correctly after Fault::delayMs
        HalfAck,  // send only 0x12
        DropLink, // drop the link when the request arrives
        Flood,    // answer with a stream of random bytes for delayMs
    };

    struct Fault
    {
        int axis = 0; // 0 x, 1 y, 2 z
        Step step = Step::Sync;
        int block = 0; // for Step::Block: an index, 0 the first after an erase (logged as 1)
        FaultKind kind = FaultKind::None;
        QByteArray ack;  // for WrongAck
        int delayMs = 0; // for LateAck and Flood
    };

    // After an axis command the bootloader takes this long to start and
    // ignores whatever arrives meanwhile, as a real one does.
    static constexpr int DefaultStartupMs = 30;

    // Keeps an axis's image when its restart is accepted, before the restart
    // is counted; returns why it could not, or nothing.
    using ImageSink = std::function<QString(int axis, const QByteArray &image)>;

    explicit GimbalBootloader(GimbalOutput &output);

    // One fault at a time, used up once it happened; None clears it.
    void setFault(const Fault &fault);
    // Holds every answer until the request's and the answer's bytes could
    // have crossed a line of this many baud (8N1), counted from the
    // request's first byte; 0 does not pace.
    void setPacing(int baud);
    // Negative values count as 0.
    void setStartup(int ms);
    void setImageSink(ImageSink sink);

    // The programmed bytes since the last erase, and how many erases and
    // restarts arrived, per axis.
    QByteArray image(int axis) const;
    int eraseCount(int axis) const;
    int restartCount(int axis) const;

    // The axis command of axis arrived at atNs: its bootloader starts.
    void enter(int axis, qint64 atNs);
    // False while it is still starting at atNs: bytes then are lost.
    bool listening(qint64 atNs) const { return atNs >= readyNs; }
    // One byte read at atNs; last: nothing was waiting behind it, which is
    // what ends a program block. False once a restart hands the gimbal back
    // to its command protocol.
    bool feed(quint8 b, qint64 atNs, bool last);
    // A fresh link: no request under way. Configuration, records and a used
    // fault are kept.
    void reset();

    QString axisName() const;

private:
    enum class State { Request, AwaitEnd, Count, Data };

    FaultKind arrive(Step step, int block, qint64 atNs, const QString &what);
    qint64 pacedDue(qint64 atNs, int requestBytes, int answerBytes) const;
    void acknowledge(FaultKind kind, qint64 atNs, int requestBytes);
    bool request(quint8 b, qint64 atNs);
    void finishSync(qint64 atNs);
    void finishErase(qint64 atNs);
    void finishBlock(qint64 atNs);
    bool finishRestart(qint64 atNs);

    GimbalOutput &output;
    Fault fault;
    bool faultUsed = false;
    int pacingBaud = 0;
    int startupMs = DefaultStartupMs;
    ImageSink imageSink;
    QByteArray images[3];
    int erases[3] = {0, 0, 0};
    int restarts[3] = {0, 0, 0};
    int blocksSinceErase[3] = {0, 0, 0};

    int axis = 0;
    qint64 readyNs = 0; // listens from here on
    CommandFramer commands;
    State state = State::Request;
    quint8 pendingRequest = 0;
    qint64 requestStartNs = 0;
    int blockWords = 0;
    QByteArray blockData;
};
