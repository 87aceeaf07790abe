/*
 * Passes each host byte to the command framer or to the bootloader, depending on inBootloader.
 * Both sides write answers and log lines to one shared GimbalOutput, which takeAnswers() empties
 * as they fall due. An axis command switches to the bootloader and a restart switches back; once
 * all three axes have restarted, the identity replies can change. After the link has dropped,
 * receive() only records bytes until reconnect() is called.
 */
#include "GimbalModel.h"

using namespace simwire;

const QByteArray GimbalModel::defaultSerialNumber("VT2026A0001234");
// The length is given because the payload holds a zero byte, where a plain C string would end.
const QByteArray GimbalModel::defaultFirmware("\x05\x00\x02\x01", 4);
const QByteArray GimbalModel::defaultHardware("\x14\x11\x06\x0F", 4);

GimbalModel::GimbalModel() : calibration("\x22\x01", 2)
{
    identity[CodeHardware] = {Piece{frame(TypeHardware, defaultHardware), 0}};
    identity[CodeFirmware] = {Piece{frame(TypeFirmware, defaultFirmware), 0}};
    // The terminating zero is part of the payload: 14 characters make 15 bytes, and a length byte
    // of 16.
    identity[CodeSerialNumber] = {Piece{frame(TypeSerialNumber, defaultSerialNumber + '\0'), 0}};
}

void GimbalModel::setIdentityReply(quint8 code, const QVector<Piece> &pieces)
{
    identity[code] = pieces;
}

void GimbalModel::setIdentitySilent()
{
    identity.clear();
}

void GimbalModel::setIdentityAfterUpgrade(quint8 code, const QVector<Piece> &pieces)
{
    identityAfterUpgrade[code] = pieces;
}

void GimbalModel::setBootTime(int ms)
{
    bootMs = qMax(ms, 0);
}

void GimbalModel::setCalibrationReply(const QByteArray &bytes, int delayMs)
{
    calibration = bytes;
    calibrationDelayMs = delayMs;
}

void GimbalModel::setFault(const Fault &fault)
{
    bootloader.setFault(fault);
}

void GimbalModel::setPacing(int baud)
{
    bootloader.setPacing(baud);
}

void GimbalModel::setBootloaderStartup(int ms)
{
    bootloader.setStartup(ms);
}

void GimbalModel::setImageSink(ImageSink sink)
{
    bootloader.setImageSink(std::move(sink));
}

QStringList GimbalModel::receive(const QByteArray &bytes, qint64 atNs)
{
    const int logged = output.arrivals().size();
    // Recorded before any byte is looked at, so that bytes lost during start-up or behind a
    // dropped link are included.
    receivedBytes.append(bytes.constData(), bytes.size());
    int ignored = 0;
    for (int i = 0; i < bytes.size() && !output.linkDropped(); ++i) {
        const quint8 b = quint8(bytes.at(i));
        if (!inBootloader) {
            if (commands.feed(b) == CommandFramer::Result::Code)
                command(b, atNs);
        } else if (!bootloader.listening(atNs)) {
            ++ignored; // still starting: the byte is lost
        } else {
            inBootloader = bootloader.feed(b, atNs, i + 1 == bytes.size());
            // The axes may restart in any order, and some may do so more than once. Any restart
            // after the upgrade is complete comes here again and begins a new boot time.
            if (!inBootloader && bootloader.restartCount(0) > 0 && bootloader.restartCount(1) > 0 &&
                bootloader.restartCount(2) > 0) {
                upgraded = true;
                bootedNs = atNs + qint64(bootMs) * NsPerMs;
            }
        }
    }
    // One line for the whole batch instead of one per lost byte.
    if (ignored > 0)
        output.log(atNs, bootloader.axisName() +
                             QStringLiteral(": starting, %1 bytes ignored").arg(ignored));

    QStringList lines;
    const QVector<Arrival> &all = output.arrivals();
    for (int i = logged; i < all.size(); ++i)
        lines << all.at(i).line;
    return lines;
}

void GimbalModel::command(quint8 code, qint64 atNs)
{
    if (code == CodeHardware || code == CodeFirmware || code == CodeSerialNumber) {
        QVector<Piece> pieces = upgraded && identityAfterUpgrade.contains(code)
                                    ? identityAfterUpgrade.value(code)
                                    : identity.value(code);
        // Only the identity waits for the boot time; a calibration command is still answered.
        if (upgraded && atNs < bootedNs)
            pieces.clear(); // still starting its new firmware
        output.log(atNs, QStringLiteral("identity ") + hexByte(code) +
                             (pieces.isEmpty() ? QStringLiteral(" (silent)") : QString()));
        qint64 due = atNs;
        for (const Piece &p : pieces) {
            // Delays add up from piece to piece: 10, 5 and 20 ms send at 10, 15 and 35 ms. A piece
            // without bytes sends nothing, but its delay still moves the later ones.
            due += qint64(p.delayMs) * NsPerMs;
            if (!p.bytes.isEmpty())
                output.send(due, p.bytes);
        }
    } else if (code == CodeCalibrate) {
        output.log(atNs, QStringLiteral("calibration") +
                             (calibration.isEmpty() ? QStringLiteral(" (silent)") : QString()));
        if (!calibration.isEmpty())
            output.send(atNs + qint64(calibrationDelayMs) * NsPerMs, calibration);
    } else if (code >= CodeAxisX && code <= CodeAxisZ) {
        inBootloader = true;
        bootloader.enter(code - CodeAxisX, atNs);
    } else {
        output.log(atNs, QStringLiteral("unknown command ") + hexByte(code));
    }
}

QVector<GimbalModel::Answer> GimbalModel::takeAnswers(qint64 nowNs)
{
    return output.takeDue(nowNs);
}

qint64 GimbalModel::nextAnswerNs() const
{
    return output.nextDueNs();
}

bool GimbalModel::linkDropped() const
{
    return output.linkDropped();
}

QStringList GimbalModel::lineLost(qint64 atNs)
{
    const QString line = QStringLiteral("link lost");
    output.log(atNs, line);
    output.dropLink();
    return {line};
}

void GimbalModel::reconnect()
{
    // The upgraded state outlives the link, so a host that connects again after an upgrade sees
    // the new identity.
    output.reset();
    bootloader.reset();
    commands.reset();
    inBootloader = false;
}

void GimbalModel::clearReceived()
{
    receivedBytes.clear();
    output.clearArrivals();
}

QByteArray GimbalModel::frame(quint8 type, const QByteArray &payload)
{
    // The sum covers the payload alone and wraps at 256: FF 02 gives 01, and the default
    // firmware's 05 00 02 01 gives 08.
    quint8 sum = 0;
    for (char c : payload)
        sum = quint8(sum + quint8(c));
    return frameWithChecksum(type, payload, sum);
}

QByteArray GimbalModel::frameWithChecksum(quint8 type, const QByteArray &payload, quint8 checksum)
{
    QByteArray f;
    f.append(char(FrameHeader));
    f.append(char(type));
    // Counts the payload and the checksum, but not the header or the type. One byte has room for a
    // payload of at most 254 bytes.
    f.append(char(quint8(payload.size() + 1)));
    f.append(payload);
    f.append(char(checksum));
    return f;
}
