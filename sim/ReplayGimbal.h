#pragma once

#include "TraceReplay.h"

#include <QString>
#include <functional>

// A trace's gimbal on a pseudo-terminal: the loop that hands TraceReplay
// what the host writes, stamped with the steady clock, and writes its
// answers when they are due. Runs on a thread of its own from start() to
// stop(); a hang-up in the trace closes the line for good.
class ReplayGimbal
{
public:
    // Called on the loop's thread with what the replay logs.
    using Logger = std::function<void(const QString &line)>;

    explicit ReplayGimbal(const TraceReplay &replay, Logger logger = Logger());
    ~ReplayGimbal();
    ReplayGimbal(const ReplayGimbal &) = delete;
    ReplayGimbal &operator=(const ReplayGimbal &) = delete;

    // Opens the pseudo-terminal and starts the trace's clock; false on failure.
    bool start();
    void stop();
    // The device the host opens.
    QString devicePath() const;

private:
    struct Impl;
    Impl *d;
};
