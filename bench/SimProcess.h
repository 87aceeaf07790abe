#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// A SimulatedGimbal in a child process of its own, so that the host's CPU
// time is the bench process's alone and the pseudo-terminal joins two
// processes, as a real gimbal is a separate device. Must be constructed
// before the bench starts any thread (before the application object).
class SimProcess
{
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool isValid() const { return pid > 0; }

    // Opens a fresh pseudo-terminal and answers on it; the device path.
    QString start();
    void setPacing(int baud);
    // The calibration command's answer: `bytes` bytes, sent at once.
    void setCalibrationReply(int bytes);
    // The image the simulated bootloader holds for an axis, and its counts.
    QByteArray image(int axis);
    int eraseCount(int axis);
    int restartCount(int axis);
    // The child's own CPU time so far, microseconds.
    qint64 cpuMicros();

private:
    QByteArray call(const QByteArray &command);

    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};
