#pragma once

#include <QObject>

class QSocketNotifier;

// While it lives, the first Ctrl+C only prints a warning; a second Ctrl+C,
// or a request to end the program (POSIX: SIGTERM, SIGHUP; Windows: closing
// the console), does not end it at once but emits stopRequested, so the
// guarded work can stop and clean up first. On Windows Ctrl+Break counts as
// Ctrl+C. For work that must not be cut short by a slip of the hand, nor
// leave its files behind. One guard at a time.
class InterruptGuard : public QObject
{
    Q_OBJECT
public:
    // warning must stay valid while the guard lives.
    explicit InterruptGuard(const char *warning, QObject *parent = nullptr);
    ~InterruptGuard() override;

    // The first Ctrl+C's warning from now on (valid while the guard lives),
    // so that it says what is running when the key is pressed.
    void setWarning(const char *warning);

    // While disarmed (nothing is at stake, as between two upgrades of a
    // station), the first Ctrl+C asks to stop at once, without a warning.
    // Arming again makes the next Ctrl+C a first one. Armed at first.
    void setArmed(bool armed);
    // Emits now what the signals of the past asked for and the guard's
    // thread has not yet heard: a stop asked while disarmed is known before
    // whatever the caller was about to begin.
    void deliverPending();

signals:
    // The first Ctrl+C's warning was written (to standard error).
    void warned();
    // On the guard's thread, once per request: stop now, then end the
    // program with exitCode (POSIX: 128 plus the signal's number; Windows:
    // STATUS_CONTROL_C_EXIT, as if Ctrl+C had ended it).
    void stopRequested(int exitCode);

private:
#if defined(Q_OS_UNIX)
    void readPipe();
#endif
    bool installed = false;
#if defined(Q_OS_UNIX)
    QSocketNotifier *notifier = nullptr;
#endif
};
