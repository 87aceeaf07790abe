#pragma once

#include <QString>

// A "block" inhibitor of sleep, shut-down and idle taken from logind
// (org.freedesktop.login1) on the system bus: held as long as its file
// descriptor is open. The bus is the one DBUS_SYSTEM_BUS_ADDRESS names, if
// set; logind's own otherwise.
class LogindInhibitor
{
public:
    // What is inhibited, and how.
    static constexpr const char *What = "sleep:shutdown:idle";
    static constexpr const char *Mode = "block";
    // How long logind gets to answer: a job waits for it before it starts.
    static constexpr int CallTimeoutMs = 2000;

    LogindInhibitor() = default;
    ~LogindInhibitor();
    LogindInhibitor(const LogindInhibitor &) = delete;
    LogindInhibitor &operator=(const LogindInhibitor &) = delete;

    // Asks logind for the inhibitor; false with the reason in *error when
    // there is no system bus, no logind, or it refused.
    bool take(const QString &who, const QString &why, QString *error);
    // Closes the descriptor: logind lets the system sleep again.
    void close();
    bool isHeld() const { return descriptor >= 0; }
    int fileDescriptor() const { return descriptor; }

private:
    int descriptor = -1;
};
