#pragma once

#include "upgrade/UpgradeFailure.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class TraceSink;
class Worker;

// Drives one gimbal through a Worker of its own on its own thread, from the
// port's opening to a typed result: the identity where the request asks for
// it, the command (identity, calibration or upgrade), a stop. It words
// nothing: what the result means to a person is for its caller to say.
class GimbalSession : public QObject
{
    Q_OBJECT
public:
    enum class Command { Info, Calibrate, Upgrade };
    enum class Phase { Waiting, Identity, Calibrating, Upgrading, IdentityAfter, Done };
    enum class Part { Serial, Firmware, Hardware };

    // How long the identity is asked again after an upgrade while the
    // gimbal starts its new firmware.
    static constexpr int IdentityAfterMs = 10000;
    // Pause between two such attempts.
    static constexpr int IdentityRetryMs = 500;
    // How long a stopped session gets to unwind (an upgrade removes its
    // images) before it ends without it.
    static constexpr int StopBoundMs = 2000;

    struct Request
    {
        Command command = Command::Info;
        QString port; // a name or a device path
        // The package an upgrade writes and the SHA-256 its bytes must have
        // (hexadecimal; empty: a checksum file beside it decides); or its
        // bytes as they were checked, which are then cut as they are.
        QString package;
        QString packageSha256;
        QByteArray packageBytes;
        QString packageSigner; // PackageSignature::signer() of those bytes, for the trace
        // An upgrade reads the identity before it (a gimbal that does not
        // answer is upgraded all the same) and again once it completed,
        // retrying for IdentityAfterMs. Info always reads it; a calibration
        // never does.
        bool identityBefore = false;
        bool identityAfter = false;
    };

    struct Identity;
    // Asked once the identity before the command is in, before anything
    // more is sent: false ends the session there, Ok with Cause::Declined
    // (the caller knows why: a gimbal that needs nothing, or may not have it).
    // A stop() from within it ends the session before the command.
    using Gate = std::function<bool(const Identity &before)>;

    // What the gimbal said of itself, as it sent it.
    struct Identity
    {
        QString serial;
        QString firmware;
        QString hardware;
        bool hasSerial = false;
        bool hasFirmware = false;
        bool hasHardware = false;

        bool answered() const { return hasSerial || hasFirmware || hasHardware; }
        bool complete() const { return hasSerial && hasFirmware && hasHardware; }
    };

    enum class Outcome { Ok, Failed, Stopped };
    // What ended a session that is not Ok, or Completed.
    enum class Cause {
        Completed,
        PortOpen,        // the port would not open: openError
        IdentityMissing, // Info: a part of the identity did not come
        LinkLost,        // Info: the port went before the query ended
        NoAnswer,        // a calibration not answered, or its link lost
        Upgrade,         // the upgrade failed or was stopped: failure says where
        BeforeCommand,   // stopped before the command was sent
        NotUnwound,      // stopped, and not ended within StopBoundMs
        Declined         // the gate kept the command back
    };

    struct Result
    {
        Outcome outcome = Outcome::Failed;
        Cause cause = Cause::Completed;
        QString openError;           // the system's reason
        UpgradeFailure failure;      // step None when the upgrade did not fail
        bool linkLost = false;       // the device went after the port had opened
        bool calibrationRan = false; // its progress run had begun
        // stop() came before the end, in phase stoppedIn; an upgrade that
        // had completed stays Ok.
        bool stopped = false;
        Phase stoppedIn = Phase::Waiting;
        bool upgradeCompleted = false;
        Identity before;
        // Read after a completed upgrade; answered once its firmware came.
        Identity after;
        qint64 elapsedMs = 0;
    };

    explicit GimbalSession(const Request &request, QObject *parent = nullptr);
    ~GimbalSession() override;

    // Traces this gimbal's link (before start()).
    void setTrace(std::shared_ptr<TraceSink> sink) { trace = std::move(sink); }
    // The gate before the command (before start()); none lets every command go.
    void setGate(Gate check) { gate = std::move(check); }
    void start();
    // Ends what runs at once. True when the session unwinds and finishes
    // later; false when it has finished (before the command was sent, or
    // after a completed upgrade) or had already.
    bool stop();

    const Request &request() const { return req; }
    Phase phase() const { return current; }
    bool isDone() const { return current == Phase::Done; }
    int axis() const { return currentAxis; } // -1 before the first
    int percent() const { return progress; } // 0..100
    const Identity &identityBefore() const { return res.before; }
    const Identity &identityAfter() const { return res.after; }
    // Complete once finished() was emitted.
    const Result &result() const { return res; }

signals:
    // A part of the identity came, before or after the command.
    void identityReceived(GimbalSession::Part part, const QString &text);
    // The command is about to go to the Worker.
    void commandStarted();
    // The phase, axis, percent or identity changed; the end is finished() alone.
    void changed();
    void finished();

private:
    void onPortOpened(bool open);
    void onPortOpenFailed(const QString &reason);
    void onIdentity(Part part, const QString &text);
    void onIdentityQueryDone();
    void beginCommand();
    void onProgress(int value);
    void onUpgradeDone();
    void askIdentityAgain();
    void onCalibrationResult(int code);
    void onNoAnswer();
    void setPhase(Phase phase);
    // Lets the Worker go: it ends what it does, and its thread ends with it.
    void release();
    void finish(Outcome outcome, Cause cause);

    Request req;
    Gate gate;
    Result res;
    QPointer<Worker> worker;
    std::shared_ptr<TraceSink> trace;
    Phase current = Phase::Waiting;
    int currentAxis = -1;
    int progress = 0;
    bool opened = false;
    bool commandSent = false;
    bool upgradeOk = false; // uploadIsOk() came
    QElapsedTimer clock;
    QElapsedTimer sinceUpgrade;
};
