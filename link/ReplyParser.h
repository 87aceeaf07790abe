#pragma once

#include "link/GimbalProtocol.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Byte-by-byte parser of the gimbal's reply frames (GimbalProtocol):
// header, type, length L (payload + 1), L - 1 payload bytes, additive checksum.
class ReplyParser
{
public:
    enum State : quint8 { Idle, AwaitType, AwaitLength, Payload, AwaitChecksum };

    static constexpr int MaxPayload = GimbalProtocol::MaxReplyPayload;

    // Feeds one byte; true when it completed a frame with a matching
    // checksum (then type() and the payload describe that frame).
    bool feed(quint8 byte);
    void reset() { state = Idle; }

    State currentState() const { return state; }
    bool insideFrame() const { return state != Idle; }
    quint8 type() const { return replyType; }
    int payloadSize() const { return int(payloadLength); }
    const quint8 *payloadBytes() const { return payload; }

    // The text a complete frame stands for, as the window shows it.
    QString text() const;

    static QString firmwareText(const quint8 *p);
    static QString hardwareText(const quint8 *p, int size);
    static QString serialNumberText(const quint8 *p, int size);

private:
    State state = Idle;
    quint8 replyType = 0;
    unsigned payloadLength = 0;
    int payloadCount = 0;
    quint8 checksum = 0;
    // Keeps its bytes between frames: a short firmware reply reuses them.
    quint8 payload[MaxPayload] = {};
};
