#pragma once

#include <QString>
#include <memory>

class LogindInhibitor;
class TraceSink;
struct PowerCalls;

// Keeps the computer from sleeping (and, during an upgrade, Windows from
// ending the session unasked) while a job talks to the gimbal: on Linux a
// logind inhibitor, on Windows the thread's execution state and a shut-down
// reason on the window. Without logind the job goes on, and the debug log
// says so. hold() and release() belong on one thread: Windows keeps the
// execution state per thread.
class KeepAwake
{
public:
    enum class Job { Upgrade, Calibration };

    // Who holds the inhibitor, as logind lists it.
    static constexpr const char *Who = "Vantrel_Tool";

    KeepAwake();
    // Releases what it holds.
    ~KeepAwake();
    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;

    // The top-level window (an HWND) that an upgrade's shut-down reason
    // goes on; 0, as for vantrel-cli, keeps to the execution state.
    void setWindow(quintptr nativeWindow) { window = nativeWindow; }
    // Where holding and releasing are noted (null: nowhere).
    void setTrace(std::shared_ptr<TraceSink> sink) { trace = std::move(sink); }

    // From now until release(); reason is the sentence logind and Windows
    // show (reasonText()). A hold for another job replaces the one held.
    void hold(Job job, const QString &reason);
    void release();
    bool isHeld() const { return held; }
    Job job() const { return heldJob; }

    // The sentence for job, in Chinese or English.
    static QString reasonText(Job job, bool chinese);

    // Replaces the Windows calls, on any system (null: the system's, which
    // elsewhere than on Windows are none).
    static void setPowerCalls(const PowerCalls *calls);

private:
    void note(const QString &words);

    quintptr window = 0;
    std::shared_ptr<TraceSink> trace;
    std::unique_ptr<LogindInhibitor> inhibitor;
    bool held = false;
    Job heldJob = Job::Upgrade;
    bool executionState = false;
    bool shutdownReason = false;
};
