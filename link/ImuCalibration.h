#pragma once

#include "link/GimbalProtocol.h"

#include <QObject>
#include <functional>

class SerialLink;
class StopFlag;
class TraceSink;

// The IMU calibration: the command and its answer, then the timed progress
// run the gimbal calibrates during. Runs on the caller's thread and blocks
// it; every wait ends early on the stop. The link and the trace may be
// missing (the command then gets its time-out and no answer).
class ImuCalibration : public QObject
{
    Q_OBJECT
public:
    // Step interval of the progress run, in milliseconds, which is also the
    // result code it reports.
    static constexpr int StepMs = GimbalProtocol::CalibrationCompleted;
    // A progress run reports this many steps, 1 to 100 percent.
    static constexpr int ProgressSteps = 100;

    enum class Answer { Answered, Silent, Stopped };
    enum class Run { Completed, LinkLost, Stopped };

    ImuCalibration(SerialLink *link, StopFlag &stop, TraceSink *trace, QObject *parent = nullptr);

    // Sends the calibration command and waits for any answer byte. linkUp is
    // asked once the wait has ended: false counts as no answer.
    Answer start(const std::function<bool()> &linkUp);

    // ProgressSteps steps of ms milliseconds, each reported before its
    // pause; a link lost meanwhile ends it.
    Run progressRun(int ms);

signals:
    void progressChanged(int percent);

private:
    void traceEvent(const QString &words);

    SerialLink *link;
    StopFlag &stop;
    TraceSink *trace;
};
