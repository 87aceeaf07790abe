#include "cli/InterruptGuard.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

const char *guardWarning = nullptr;
volatile sig_atomic_t interrupts = 0;
struct sigaction previousAction;

void onInterrupt(int signalNumber)
{
    if (interrupts++ == 0) {
        // Only async-signal-safe calls in here.
        const ssize_t ignored = ::write(STDERR_FILENO, guardWarning, std::strlen(guardWarning));
        (void)ignored;
        return;
    }
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

} // namespace

InterruptGuard::InterruptGuard(const char *warning)
{
    guardWarning = warning;
    interrupts = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed = ::sigaction(SIGINT, &action, &previousAction) == 0;
}

InterruptGuard::~InterruptGuard()
{
    if (installed)
        ::sigaction(SIGINT, &previousAction, nullptr);
}

#else

InterruptGuard::InterruptGuard(const char *) {}
InterruptGuard::~InterruptGuard() = default;

#endif
