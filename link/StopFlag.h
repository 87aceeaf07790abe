#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

// A stop that someone on another thread raises once, and every wait of the
// link's jobs watches: a pause ends the moment it is raised, and the serial
// link reads flag() to end its own waits.
class StopFlag
{
public:
    // Thread-safe; wakes every pause at once.
    void raise();
    bool isRaised() const { return raised.load(); }

    // Sleeps ms milliseconds on a condition variable unless the flag is
    // raised first; false when it was.
    bool pause(int ms);

    // For SerialLink::setAbortFlag(); lives as long as this object.
    const std::atomic_bool *flag() const { return &raised; }

private:
    std::atomic_bool raised{false};
    std::mutex mutex;
    std::condition_variable wake;
};
