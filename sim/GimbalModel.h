#pragma once

#include "CommandFramer.h"
#include "GimbalBootloader.h"
#include "GimbalOutput.h"
#include "SimWire.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QVector>

// The simulated gimbal without its line: bytes from the host go in with the
// time they were read, answers come out with the time they may leave. It
// answers the identity requests and the calibration command and, after an
// axis command, hands over to that axis's bootloader until its restart; it
// records every byte it receives and can be told to misbehave. It reads no
// clock, touches no file and runs no thread; it is not thread-safe.
class GimbalModel
{
public:
    // One piece of an answer, sent delayMs after the previous one (or after
    // the request for the first piece).
    struct Piece
    {
        QByteArray bytes;
        int delayMs = 0;
    };

    using Step = GimbalBootloader::Step;
    using FaultKind = GimbalBootloader::FaultKind;
    using Fault = GimbalBootloader::Fault;
    using ImageSink = GimbalBootloader::ImageSink;
    using Answer = GimbalOutput::Answer;
    using Arrival = GimbalOutput::Arrival;
    static constexpr qint64 Never = GimbalOutput::Never;
    static constexpr int DefaultBootloaderStartupMs = GimbalBootloader::DefaultStartupMs;

    // Answers with defaultSerialNumber, defaultFirmware and defaultHardware,
    // and 0x22 0x01 to the calibration.
    GimbalModel();

    // Identity: what to send for request code 0x41, 0x42 or 0x40. No entry,
    // or an empty list, means silence.
    void setIdentityReply(quint8 code, const QVector<Piece> &pieces);
    void setIdentitySilent();
    // What to send for an identity request once all three axes have been
    // restarted by their bootloaders, as new firmware would (a changed
    // firmware version); codes without an entry keep their first answer.
    void setIdentityAfterUpgrade(quint8 code, const QVector<Piece> &pieces);
    // How long the gimbal takes to start its firmware after the restart that
    // completes an upgrade; identity requests meanwhile go unanswered.
    void setBootTime(int ms);
    // Calibration (0x22): bytes sent after delayMs; empty means silence.
    void setCalibrationReply(const QByteArray &bytes, int delayMs = 0);
    // Bootloader misbehaviour, pacing, start-up time and where images go on a
    // restart: see GimbalBootloader.
    void setFault(const Fault &fault);
    void setPacing(int baud);
    void setBootloaderStartup(int ms);
    void setImageSink(ImageSink sink);

    // Bytes the host wrote, read at atNs (steady clock, ns): everything that
    // was waiting then, since a program block ends with the bytes that
    // arrived at once. Returns the lines logged for them.
    QStringList receive(const QByteArray &bytes, qint64 atNs);
    // The answers due by nowNs, in order; each is handed out once.
    QVector<Answer> takeAnswers(qint64 nowNs);
    // When the next answer is due; Never when none is pending.
    qint64 nextAnswerNs() const;
    // True once a fault dropped the link: the rest of its bytes was not
    // looked at, pending answers are gone, and the line should go.
    bool linkDropped() const;
    // The host's end of the line went away at atNs; returns the line logged.
    QStringList lineLost(qint64 atNs);
    // A fresh line: command mode, nothing pending. Configuration, records and
    // a used fault are kept.
    void reconnect();

    // Everything received so far, in order, and a way to forget it (with
    // the arrivals below).
    const QByteArray &received() const { return receivedBytes; }
    void clearReceived();
    // Every line logged, with the time the bytes that led to it were read.
    const QVector<Arrival> &arrivals() const { return output.arrivals(); }
    // Bootloader records per axis; see GimbalBootloader.
    QByteArray image(int axis) const { return bootloader.image(axis); }
    int eraseCount(int axis) const { return bootloader.eraseCount(axis); }
    int restartCount(int axis) const { return bootloader.restartCount(axis); }

    static QByteArray frame(quint8 type, const QByteArray &payload);
    static QByteArray frameWithChecksum(quint8 type, const QByteArray &payload, quint8 checksum);
    static const QByteArray defaultSerialNumber; // "VT2026A0001234"
    static const QByteArray defaultFirmware;     // payload for 1.2.05
    static const QByteArray defaultHardware;     // payload for 2017615

private:
    void command(quint8 code, qint64 atNs);

    GimbalOutput output;
    GimbalBootloader bootloader{output};
    QMap<quint8, QVector<Piece>> identity;
    QMap<quint8, QVector<Piece>> identityAfterUpgrade;
    bool upgraded = false;
    int bootMs = 0;
    qint64 bootedNs = 0; // the firmware answers from here on
    QByteArray calibration;
    int calibrationDelayMs = 0;
    QByteArray receivedBytes;
    bool inBootloader = false;
    CommandFramer commands;
};
