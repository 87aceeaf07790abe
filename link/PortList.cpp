/*
 * Lists the serial ports, from a provider that replaces the system's list once one is set, and
 * tells by name which may be a gimbal's. The provider is shared by the whole process under one
 * mutex.
 */
#include "link/PortList.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSerialPortInfo>

namespace {

// Friendly-name marks of the gimbal's USB and STM virtual COM ports.
const QString UsbMark = QStringLiteral("USB");
const QString StmMark = QStringLiteral("STM");

QMutex &providerMutex()
{
    static QMutex mutex;
    return mutex;
}

PortList::Provider &currentProvider()
{
    static PortList::Provider provider;
    return provider;
}

QList<PortEntry> systemPorts()
{
    QList<PortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append(PortEntry{info.portName(), info.description()});
    return ports;
}

} // namespace

namespace PortList {

QList<PortEntry> available()
{
    // Copied under the lock but called outside it, so a provider may take its time or call
    // setProvider() without a deadlock.
    Provider provider;
    {
        QMutexLocker locker(&providerMutex());
        provider = currentProvider();
    }
    return provider ? provider() : systemPorts();
}

void setProvider(Provider provider)
{
    QMutexLocker locker(&providerMutex());
    currentProvider() = std::move(provider);
}

bool isCandidate(const PortEntry &entry)
{
    // Case counts: "USB Serial" passes, "usb serial" does not.
    return !entry.portName.isEmpty() && (entry.friendlyName.contains(UsbMark, Qt::CaseSensitive) ||
                                         entry.friendlyName.contains(StmMark, Qt::CaseSensitive));
}

} // namespace PortList
