#pragma once

#include "TraceReplay.h"

#include <QString>
#include <functional>
#include <memory>

// A trace's gimbal on a pseudo-terminal: TraceReplay on the loop every
// gimbal here shares, so it is handed what the host writes, stamped with the
// steady clock, and its answers are written when they are due. A hang-up in
// the trace closes the line for good.
class ReplayGimbal
{
public:
    // Called on the loop's thread with what the replay logs.
    using Logger = std::function<void(const QString &line)>;
    // Called on the loop's thread once a checked replay is over.
    using Ended = std::function<void()>;

    explicit ReplayGimbal(const TraceReplay &replay, Logger logger = Logger());
    ~ReplayGimbal();
    ReplayGimbal(const ReplayGimbal &) = delete;
    ReplayGimbal &operator=(const ReplayGimbal &) = delete;

    // A replay that checks the host (before start()): it is over at the
    // first difference, at the trace's hang-up, or, once the whole trace
    // has been played, when the host closes its port; then ended is called.
    void setCheck(Ended ended);

    // Opens the pseudo-terminal and starts the trace's clock; false on failure.
    bool start();
    void stop();
    // The device the host opens.
    QString devicePath() const;

    // Once stopped: empty when the host sent exactly the trace's bytes to
    // its end; else the first difference, in one line.
    QString verdict() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
