#pragma once

#include <QString>
#include <QtGlobal>

class SerialLink;
class StopFlag;

// The gimbal's command protocol (GimbalProtocol) on a serial link that may
// be missing or closed: the one place that writes a command and waits for
// its answer. A value over a link and a stop that outlive it.
class CommandChannel
{
public:
    CommandChannel(SerialLink *link, StopFlag &stop) : link(link), stop(stop) {}

    // Writes the prefix and code in one write; the result is not examined
    // (a missing or closed port takes nothing).
    void send(quint8 code);

    // Waits up to timeoutMs for a byte from the gimbal; true when one is
    // waiting. Ends early on a stop or a lost link.
    bool awaitAnswer(int timeoutMs);

    // A command code as the trace's events name it, e.g. "0x41".
    static QString codeText(quint8 code);

private:
    SerialLink *link;
    StopFlag &stop;
};
