#include "cli/InterruptGuard.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The signals that ask the program to end.
const int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int StopSignalCount = int(sizeof StopSignals / sizeof StopSignals[0]);
// How a shell reports a program that a signal ended.
constexpr int SignalExitBase = 128;

const char *guardWarning = nullptr;
volatile sig_atomic_t interrupts = 0;
// The handler only writes the signal's number here; the guard's thread reads it.
int wakePipe[2] = {-1, -1};
struct sigaction previousActions[StopSignalCount];
bool actionSaved[StopSignalCount] = {};

void onSignal(int signalNumber)
{
    // Only async-signal-safe calls in here.
    const int savedErrno = errno;
    if (signalNumber == SIGINT && interrupts++ == 0) {
        const ssize_t ignored = ::write(STDERR_FILENO, guardWarning, std::strlen(guardWarning));
        (void)ignored;
    } else {
        const unsigned char number = static_cast<unsigned char>(signalNumber);
        const ssize_t ignored = ::write(wakePipe[1], &number, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

bool makePipe()
{
    if (::pipe(wakePipe) != 0)
        return false;
    for (int fd : wakePipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
}

void closePipe()
{
    for (int &fd : wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

InterruptGuard::InterruptGuard(const char *warning, QObject *parent) : QObject(parent)
{
    guardWarning = warning;
    interrupts = 0;
    if (!makePipe())
        return;
    notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        while (::read(wakePipe[0], &number, 1) == 1)
            emit stopRequested(SignalExitBase + number);
    });

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < StopSignalCount; ++i) {
        actionSaved[i] = ::sigaction(StopSignals[i], &action, &previousActions[i]) == 0;
        installed = installed || actionSaved[i];
    }
}

InterruptGuard::~InterruptGuard()
{
    for (int i = 0; installed && i < StopSignalCount; ++i) {
        if (actionSaved[i])
            ::sigaction(StopSignals[i], &previousActions[i], nullptr);
        actionSaved[i] = false;
    }
    delete notifier;
    closePipe();
}

#else

InterruptGuard::InterruptGuard(const char *, QObject *parent) : QObject(parent) {}
InterruptGuard::~InterruptGuard() = default;

#endif
