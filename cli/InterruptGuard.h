#pragma once

// While it lives, the first Ctrl+C (SIGINT) only prints a warning; the
// second stops the program as usual. For work that must not be cut short
// by a slip of the hand. Does nothing where there are no POSIX signals.
class InterruptGuard
{
public:
    // warning must stay valid while the guard lives.
    explicit InterruptGuard(const char *warning);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

private:
    bool installed = false;
};
