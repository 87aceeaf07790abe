#pragma once

#include <QList>
#include <QString>
#include <functional>

// One present serial port as the scan sees it.
struct PortEntry
{
    PortEntry() = default;
    PortEntry(const QString &portName, const QString &friendlyName,
              const QString &location = QString())
        : portName(portName), friendlyName(friendlyName), location(location)
    {
    }

    QString portName;     // name to open (COM3, ttyUSB0, or a device path)
    QString friendlyName; // the description the operating system gives it
    QString location;     // where it is plugged in (PortIdentity::location); may be empty
};

// The list of present serial ports. The product reads the system's list;
// tests and the demo put their own list in its place.
namespace PortList {

using Provider = std::function<QList<PortEntry>()>;

// The ports present now: from the provider if one is set, else from
// QSerialPortInfo (description as the friendly name). Thread-safe.
QList<PortEntry> available();

// Replaces the system's list; an empty provider restores it.
void setProvider(Provider provider);

// The scan's selection rule: a non-empty name and "USB" or "STM" in the
// friendly name, case-sensitive.
bool isCandidate(const PortEntry &entry);

} // namespace PortList
