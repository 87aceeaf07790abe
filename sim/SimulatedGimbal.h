#pragma once

#include "GimbalModel.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <functional>

// A gimbal on the far end of a pseudo-terminal: the loop that feeds a
// GimbalModel with what the host writes, stamped with the steady clock, and
// writes its answers to the host when they are due. It answers the identity
// requests, the calibration command and, after an axis command, that axis's
// bootloader; it records every byte it receives and can be told to
// misbehave. Runs on a thread of its own; every method is thread-safe.
class SimulatedGimbal
{
public:
    // The model's vocabulary; GimbalModel and GimbalBootloader say what each means.
    using Piece = GimbalModel::Piece;
    using Step = GimbalModel::Step;
    using FaultKind = GimbalModel::FaultKind;
    using Fault = GimbalModel::Fault;
    using Arrival = GimbalModel::Arrival;

    SimulatedGimbal();
    ~SimulatedGimbal();
    SimulatedGimbal(const SimulatedGimbal &) = delete;
    SimulatedGimbal &operator=(const SimulatedGimbal &) = delete;

    // Opens the pseudo-terminal and starts answering; false on failure.
    // After stop() or a dropped link it opens a fresh one (a new path) with
    // the same configuration; the records are kept.
    bool start();
    void stop();
    // False once stopped or once the link was dropped.
    bool isRunning() const;
    // The device the host opens, e.g. /dev/pts/7.
    QString devicePath() const;

    // Identity: what to send for request code 0x41, 0x42 or 0x40. No entry,
    // or an empty list, means silence. The default answers carry
    // defaultSerialNumber, defaultFirmware and defaultHardware.
    void setIdentityReply(quint8 code, const QVector<Piece> &pieces);
    void setIdentitySilent();
    // After a complete upgrade: see GimbalModel.
    void setIdentityAfterUpgrade(quint8 code, const QVector<Piece> &pieces);
    void setBootTime(int ms);

    // Calibration (0x22): bytes sent after delayMs; empty means silence.
    void setCalibrationReply(const QByteArray &bytes, int delayMs = 0);

    // Bootloader misbehaviour; one fault at a time, None clears it. A
    // DropLink fault closes the pseudo-terminal when its request arrives.
    void setFault(const Fault &fault);

    // Paces every bootloader answer as a line of this many baud (8N1) would:
    // held until the request's and the answer's bytes could have crossed,
    // counted from the request's first byte. 0 (the default) does not pace.
    void setPacing(int baud);

    // After an axis command the bootloader takes this long to start and
    // ignores whatever arrives meanwhile, as a real one does; a host has to
    // wait before it synchronises. Negative values count as 0.
    static constexpr int DefaultBootloaderStartupMs = GimbalModel::DefaultBootloaderStartupMs;
    void setBootloaderStartup(int ms);

    // Sends bytes to the host at once (unsolicited).
    void inject(const QByteArray &bytes);
    // Sends random bytes for durationMs without a pause (a flooding gimbal).
    void flood(int durationMs);
    // Closes the host's link now, as an unplugged cable would.
    void dropLink();

    // Everything received so far, in order, and a way to forget it (with
    // the arrivals below).
    QByteArray received() const;
    void clearReceived();
    // Everything written to the host so far, in order, flood bytes included.
    QByteArray sent() const;

    // Every line the logger is given, with the time (steady clock, in ns)
    // the bytes that led to it were read: when a request arrived.
    QVector<Arrival> arrivals() const;

    // Bootloader state per axis: the programmed bytes since the last erase,
    // and how many erases and restarts arrived.
    QByteArray image(int axis) const;
    int eraseCount(int axis) const;
    int restartCount(int axis) const;
    // Where programmed images are written on each restart ("m_x.bin" ...,
    // the bare image bytes); empty means nowhere.
    void setSaveDirectory(const QString &dir);

    // Called on the simulator's thread with one line per request it
    // recognised (e.g. "x: block 3 (512 bytes)"); must not call stop(),
    // dropLink() or the destructor.
    using Logger = std::function<void(const QString &line)>;
    void setLogger(Logger logger);

    static QByteArray frame(quint8 type, const QByteArray &payload)
    {
        return GimbalModel::frame(type, payload);
    }
    static QByteArray frameWithChecksum(quint8 type, const QByteArray &payload, quint8 checksum)
    {
        return GimbalModel::frameWithChecksum(type, payload, checksum);
    }
    static inline const QByteArray &defaultSerialNumber = GimbalModel::defaultSerialNumber;
    static inline const QByteArray &defaultFirmware = GimbalModel::defaultFirmware;
    static inline const QByteArray &defaultHardware = GimbalModel::defaultHardware;

private:
    struct Impl;
    Impl *d;
};
