#include "port/PortIdentity.h"

#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_WIN)
// Before SetupAPI's header, which needs its types.
#include <windows.h>

#include <setupapi.h>
#endif

namespace {

#if defined(Q_OS_WIN)
const QString DevicePrefix = QStringLiteral("\\\\.\\");
// The device class of serial and parallel ports (GUID_DEVCLASS_PORTS),
// spelt out: MinGW's import libraries do not all define it.
const GUID PortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
#endif

} // namespace

namespace PortIdentity {

QString canonical(const QString &portName)
{
#if defined(Q_OS_WIN)
    QString name = portName.trimmed();
    if (name.startsWith(DevicePrefix))
        name = name.mid(DevicePrefix.size());
    return name.toUpper();
#else
    // As QSerialPort reads a name: a path as it is, any other under /dev.
    const QString path = portName.startsWith(QLatin1Char('/')) ||
                                 portName.startsWith(QLatin1String("./")) ||
                                 portName.startsWith(QLatin1String("../"))
                             ? portName
                             : QStringLiteral("/dev/") + portName;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : resolved;
#endif
}

bool same(const QString &a, const QString &b)
{
    return canonical(a) == canonical(b);
}

QString location(const QString &portName)
{
#if defined(Q_OS_LINUX)
    const QString device = canonical(portName);
    const QDir byPath(QStringLiteral("/dev/serial/by-path"));
    const QFileInfoList links =
        byPath.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &link : links) {
        if (link.canonicalFilePath() == device)
            return link.fileName();
    }
    // A USB or PCI device has its place in sysfs; a pseudo-terminal has none.
    const QString sysfs =
        QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(QFileInfo(device).fileName()))
            .canonicalFilePath();
    return sysfs;
#elif defined(Q_OS_WIN)
    const QString wanted = canonical(portName);
    HDEVINFO set = ::SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return QString();
    QString found;
    SP_DEVINFO_DATA info;
    info.cbSize = sizeof info;
    for (DWORD i = 0; found.isEmpty() && ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t name[64] = {};
        DWORD size = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        const bool named =
            ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(name),
                               &size) == ERROR_SUCCESS &&
            type == REG_SZ;
        ::RegCloseKey(key);
        if (!named || QString::fromWCharArray(name).toUpper() != wanted)
            continue;
        wchar_t where[512] = {};
        if (::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_LOCATION_INFORMATION, nullptr,
                                                reinterpret_cast<BYTE *>(where),
                                                sizeof where - sizeof(wchar_t), nullptr))
            found = QString::fromWCharArray(where);
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return found;
#else
    Q_UNUSED(portName)
    return QString();
#endif
}

} // namespace PortIdentity
