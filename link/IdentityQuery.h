#pragma once

#include "link/ReplyParser.h"

#include <QObject>
#include <QString>
#include <functional>

class SerialLink;
class StopFlag;

// The identity query: the hardware information, firmware version and serial
// number requests, each answered (or not) before the next goes out, and the
// replies as they are read. Runs on the caller's thread and blocks it; every
// wait ends early on the stop. Keep one per gimbal link: the parser's bytes
// outlive a query, as a short firmware reply reuses them.
class IdentityQuery : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Completed, // all three requests went out and their replies were read
        Stopped,   // the stop was raised
        NoLink,    // linkUp() said no after a request's wait
    };

    explicit IdentityQuery(StopFlag &stop, QObject *parent = nullptr);

    // Sends the requests on link and reads the replies, reporting each by
    // its signal; its events go to the link's trace. linkUp is asked after
    // each request's wait: false ends the query there.
    Outcome run(SerialLink &link, const std::function<bool()> &linkUp);

signals:
    // The texts as ReplyParser makes them; a reply is taken by its type
    // alone, whichever request is outstanding.
    void hardwareInfo(QString text);
    void firmwareVersion(QString text);
    void serialNumber(QString text);

private:
    void readReply(SerialLink &link);
    void parseReplyByte(SerialLink &link, quint8 byte);
    void handleReplyFrame(SerialLink &link);

    StopFlag &stop;
    ReplyParser parser;
    QString replyText;
};
