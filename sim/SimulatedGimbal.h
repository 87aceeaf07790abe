#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A gimbal on the far end of a pseudo-terminal. It answers the identity
// requests, the calibration command and, after an axis command, that axis's
// bootloader; it records every byte it receives and can be told to
// misbehave. Runs on a thread of its own; every method is thread-safe.
class SimulatedGimbal
{
public:
    // One piece of an answer, sent delayMs after the previous one (or after
    // the request for the first piece).
    struct Piece
    {
        QByteArray bytes;
        int delayMs = 0;
    };

    // The steps of a bootloader exchange at which a fault can be placed.
    enum class Step { Sync, Erase, Block, Restart };

    enum class FaultKind {
        None,
        Silent,   // no answer at all
        WrongAck, // answer with Fault::ack instead of 0x12 0x10
        LateAck,  // answer correctly after Fault::delayMs
        HalfAck,  // send only 0x12
        DropLink, // close the pseudo-terminal when the request arrives
        Flood,    // answer with a stream of random bytes for delayMs
    };

    struct Fault
    {
        int axis = 0; // 0 x, 1 y, 2 z
        Step step = Step::Sync;
        int block = 0; // for Step::Block: 0 is the first block
        FaultKind kind = FaultKind::None;
        QByteArray ack;  // for WrongAck
        int delayMs = 0; // for LateAck and Flood
    };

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

    // Identity request codes, and the types of the frames that answer them.
    enum : quint8 { CodeSerialNumber = 0x40, CodeHardware = 0x41, CodeFirmware = 0x42 };
    enum : quint8 { TypeSerialNumber = 0xBD, TypeHardware = 0xBE, TypeFirmware = 0xBF };

    // Identity: what to send for request code 0x41, 0x42 or 0x40. No entry,
    // or an empty list, means silence. The default answers carry
    // defaultSerialNumber, defaultFirmware and defaultHardware.
    void setIdentityReply(quint8 code, const QVector<Piece> &pieces);
    void setIdentitySilent();

    // Calibration (0x22): bytes sent after delayMs; empty means silence.
    void setCalibrationReply(const QByteArray &bytes, int delayMs = 0);

    // Bootloader misbehaviour; one fault at a time, None clears it.
    void setFault(const Fault &fault);

    // Paces every bootloader answer as a line of this many baud (8N1) would:
    // held until the request's and the answer's bytes could have crossed,
    // counted from the request's first byte. 0 (the default) does not pace.
    void setPacing(int baud);

    // After an axis command the bootloader takes this long to start and
    // ignores whatever arrives meanwhile, as a real one does; a host has to
    // wait before it synchronises. Negative values count as 0.
    static constexpr int DefaultBootloaderStartupMs = 30;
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

    // Every line the logger is given, with the time (steady clock, in ns)
    // the bytes that led to it were read: when a request arrived.
    struct Arrival
    {
        qint64 ns = 0;
        QString line;
    };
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

    static QByteArray frame(quint8 type, const QByteArray &payload);
    static QByteArray frameWithChecksum(quint8 type, const QByteArray &payload, quint8 checksum);
    static const QByteArray defaultSerialNumber; // "VT2026A0001234"
    static const QByteArray defaultFirmware;     // payload for 1.2.05
    static const QByteArray defaultHardware;     // payload for 2017615

private:
    struct Impl;
    Impl *d;
};
