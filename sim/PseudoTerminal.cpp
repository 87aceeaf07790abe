/*
 * Opens and configures the pseudo-terminal pair, and supplies the clock and the closing of
 * descriptors that go with it.
 */
#include "PseudoTerminal.h"

#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

bool pty::openRaw(int *master, int *slave, QString *slavePath)
{
    if (::openpty(master, slave, nullptr, nullptr, nullptr) < 0)
        return false;
    termios tio{};
    char name[128];
    bool ok = ::tcgetattr(*slave, &tio) == 0;
    if (ok) {
        ::cfmakeraw(&tio);
        // Each call runs only if those before it succeeded, so name is filled in whenever ok stays
        // true.
        ok = ::tcsetattr(*slave, TCSANOW, &tio) == 0 &&
             ::ptsname_r(*master, name, sizeof name) == 0 &&
             ::fcntl(*master, F_SETFL, ::fcntl(*master, F_GETFL) | O_NONBLOCK) == 0 &&
             ::fcntl(*master, F_SETFD, FD_CLOEXEC) == 0 &&
             ::fcntl(*slave, F_SETFD, FD_CLOEXEC) == 0;
    }
    if (!ok) {
        closeFd(*master);
        closeFd(*slave);
        return false;
    }
    *slavePath = QString::fromLocal8Bit(name);
    return true;
}

qint64 pty::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void pty::closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // Cleared through the reference, so a second call does nothing instead of closing a number
    // since reused for another file.
    fd = -1;
}
