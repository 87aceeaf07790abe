#include "link/CommandChannel.h"

#include "link/GimbalProtocol.h"
#include "link/StopFlag.h"
#include "port/SerialLink.h"

void CommandChannel::send(quint8 code)
{
    if (!link)
        return;
    const char command[] = {char(GimbalProtocol::CommandPrefix[0]),
                            char(GimbalProtocol::CommandPrefix[1]), char(code)};
    link->write(command, sizeof command);
}

bool CommandChannel::awaitAnswer(int timeoutMs)
{
    if (link && link->isOpen())
        return link->waitForByte(timeoutMs);
    if (link && link->linkLost())
        return false;
    // A port that never opened: the request still gets its time-out, so the
    // failure is reported when a gimbal's silence would be.
    stop.pause(timeoutMs);
    return false;
}

QString CommandChannel::codeText(quint8 code)
{
    return QStringLiteral("0x%1").arg(code, 2, 16, QLatin1Char('0'));
}
