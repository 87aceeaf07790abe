#include "cli/PortChoice.h"

#include "cli/CliText.h"
#include "cli/Console.h"
#include "port/PrintableText.h"

namespace PortChoice {

QString one(const QString &given)
{
    if (!given.isEmpty())
        return given;
    PortEntry chosen;
    for (const PortEntry &port : PortList::available()) {
        if (PortList::isCandidate(port))
            chosen = port; // the scan keeps the last one it opens
    }
    if (chosen.portName.isEmpty()) {
        Console::write(stderr, QStringLiteral("No serial port looks like a gimbal (none has USB or "
                                              "STM in its description); connect it, or name its "
                                              "port with --port.\n"));
        return QString();
    }
    Console::write(stderr,
                   QStringLiteral("Using %1 (%2).\n")
                       .arg(printableText(chosen.portName), printableText(chosen.friendlyName)));
    return chosen.portName;
}

QList<PortEntry> all(FILE *err)
{
    QList<PortEntry> ports;
    for (const PortEntry &port : PortList::available()) {
        if (PortList::isCandidate(port))
            ports.append(port);
    }
    if (ports.isEmpty())
        CliText::writeLine(err, QStringLiteral("No serial port looks like a gimbal (none has USB "
                                               "or STM in its description); connect the gimbals, "
                                               "or name their ports with --port."));
    return ports;
}

} // namespace PortChoice
