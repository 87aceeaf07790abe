#include "port/PortList.h"

#include "port/PortIdentity.h"

#include <QSerialPortInfo>

#include <mutex>

namespace {

// Friendly-name marks of the gimbal's USB and STM virtual COM ports.
const QString UsbMark = QStringLiteral("USB");
const QString StmMark = QStringLiteral("STM");

// A standard mutex rather than QMutex: its hand-off is visible to the
// thread sanitizer, which cannot see into the system's Qt.
std::mutex &providerMutex()
{
    static std::mutex mutex;
    return mutex;
}

PortList::Provider &currentProvider()
{
    static PortList::Provider provider;
    return provider;
}

QList<PortEntry> systemPorts()
{
    // One thread at a time: on Linux the list comes through libudev, whose
    // calls share state (the thread sanitizer caught two Workers' traces
    // reading it at once).
    static std::mutex systemMutex;
    std::lock_guard<std::mutex> locker(systemMutex);
    QList<PortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append(PortEntry{info.portName(), info.description(),
                               PortIdentity::location(info.portName())});
    return ports;
}

} // namespace

namespace PortList {

QList<PortEntry> available()
{
    Provider provider;
    {
        std::lock_guard<std::mutex> locker(providerMutex());
        provider = currentProvider();
    }
    return provider ? provider() : systemPorts();
}

void setProvider(Provider provider)
{
    std::lock_guard<std::mutex> locker(providerMutex());
    currentProvider() = std::move(provider);
}

bool isCandidate(const PortEntry &entry)
{
    return !entry.portName.isEmpty() && (entry.friendlyName.contains(UsbMark, Qt::CaseSensitive) ||
                                         entry.friendlyName.contains(StmMark, Qt::CaseSensitive));
}

} // namespace PortList
