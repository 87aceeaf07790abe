#include "cli/InterruptGuard.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>
#include <atomic>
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

// Lock-free, so the handler may read it while the guard's thread changes it.
std::atomic<const char *> guardWarning{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free, "read in a signal handler");
volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t armedNow = 1;
// Written to the pipe after the warning: no signal has the number 0.
constexpr unsigned char WarnedByte = 0;
// The handler only writes the signal's number here; the guard's thread reads it.
int wakePipe[2] = {-1, -1};
struct sigaction previousActions[StopSignalCount];
bool actionSaved[StopSignalCount] = {};

void onSignal(int signalNumber)
{
    // Only async-signal-safe calls in here.
    const int savedErrno = errno;
    if (signalNumber == SIGINT && armedNow && interrupts++ == 0) {
        const char *warning = guardWarning.load();
        const ssize_t ignored = ::write(STDERR_FILENO, warning, std::strlen(warning));
        const ssize_t alsoIgnored = ::write(wakePipe[1], &WarnedByte, 1);
        (void)ignored;
        (void)alsoIgnored;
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
    armedNow = 1;
    if (!makePipe())
        return;
    notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &InterruptGuard::readPipe);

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

void InterruptGuard::readPipe()
{
    unsigned char number = 0;
    while (wakePipe[0] >= 0 && ::read(wakePipe[0], &number, 1) == 1) {
        if (number == WarnedByte)
            emit warned();
        else
            emit stopRequested(SignalExitBase + number);
    }
}

void InterruptGuard::setWarning(const char *warning)
{
    guardWarning = warning;
}

void InterruptGuard::setArmed(bool armed)
{
    if (armed && !armedNow)
        interrupts = 0;
    armedNow = armed ? 1 : 0;
}

void InterruptGuard::deliverPending()
{
    readPipe();
}

#elif defined(Q_OS_WIN)
#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <cstring>
#include <mutex>
#include <windows.h>

namespace {

// What a program that Ctrl+C ends reports on Windows.
constexpr int InterruptedExitCode = int(STATUS_CONTROL_C_EXIT);

std::atomic<const char *> guardWarning{nullptr};
std::atomic<int> interrupts{0};
std::atomic_bool armedNow{true};
// The live guard, for the handler's thread; the mutex keeps it alive while
// the handler queues a request to it.
std::mutex guardMutex;
InterruptGuard *liveGuard = nullptr;
// Set when the guard ends; a closing console waits for it.
HANDLE guardEnded = nullptr;

void writeWarning()
{
    DWORD written = 0;
    const char *warning = guardWarning.load();
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), warning, DWORD(std::strlen(warning)), &written,
                nullptr);
}

void requestStop()
{
    std::lock_guard<std::mutex> lock(guardMutex);
    if (InterruptGuard *guard = liveGuard) {
        QMetaObject::invokeMethod(
            guard, [guard] { emit guard->stopRequested(InterruptedExitCode); },
            Qt::QueuedConnection);
    }
}

void noteWarning()
{
    std::lock_guard<std::mutex> lock(guardMutex);
    if (InterruptGuard *guard = liveGuard)
        QMetaObject::invokeMethod(
            guard, [guard] { emit guard->warned(); }, Qt::QueuedConnection);
}

// Windows calls this on a thread of its own for each console event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (armedNow && interrupts++ == 0) {
            writeWarning();
            noteWarning();
        } else {
            requestStop();
        }
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // As a hang-up on POSIX. Windows ends the process when this returns
        // or after its own time-out (about 5 s): hold it until the guarded
        // work has stopped and cleaned up.
        requestStop();
        ::WaitForSingleObject(guardEnded, INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

InterruptGuard::InterruptGuard(const char *warning, QObject *parent) : QObject(parent)
{
    guardWarning = warning;
    interrupts = 0;
    armedNow = true;
    if (!guardEnded)
        guardEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!guardEnded)
        return;
    ::ResetEvent(guardEnded);
    {
        std::lock_guard<std::mutex> lock(guardMutex);
        liveGuard = this;
    }
    installed = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

InterruptGuard::~InterruptGuard()
{
    if (installed)
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    {
        std::lock_guard<std::mutex> lock(guardMutex);
        liveGuard = nullptr;
    }
    if (guardEnded)
        ::SetEvent(guardEnded);
}

void InterruptGuard::setWarning(const char *warning)
{
    guardWarning = warning;
}

void InterruptGuard::setArmed(bool armed)
{
    if (armed && !armedNow)
        interrupts = 0;
    armedNow = armed;
}

void InterruptGuard::deliverPending()
{
    // The handler's thread queues what it heard to the guard.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

#else

InterruptGuard::InterruptGuard(const char *, QObject *parent) : QObject(parent) {}
InterruptGuard::~InterruptGuard() = default;
void InterruptGuard::setWarning(const char *) {}
void InterruptGuard::setArmed(bool) {}
void InterruptGuard::deliverPending() {}

#endif
