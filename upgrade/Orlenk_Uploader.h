#pragma once

#include "upgrade/UpgradeFailure.h"

#include <QFile>
#include <QObject>
#include <QString>

class SerialLink;

// Writes one image file into an axis's serial bootloader: synchronise,
// erase, program in acknowledged blocks of at most 512 bytes, restart.
// Blocks its thread for the whole exchange; reports progress by signal.
class Orlenk_Uploader : public QObject
{
    Q_OBJECT
public:
    // Result codes of uploadImage and the requests.
    static constexpr int Success = 0;
    static constexpr int PortOrNameError = -1; // port won't open, or name not *.bin
    static constexpr int FileOpenError = -2;   // image file won't open
    static constexpr int WrongAck = -5;        // an acknowledgement other than 0x12 0x10
    static constexpr int AckTimeout = -138;    // an acknowledgement byte did not arrive

    // Takes the link rather than a bare QIODevice: the deadline wait and the
    // flush to the device are SerialLink's. The port is not owned.
    Orlenk_Uploader(SerialLink *port, QObject *parent = nullptr);
    ~Orlenk_Uploader() override;

    int uploadImage(const QString &fileName, int axis);

    // Where the last uploadImage stopped, with its axis and result code; no
    // step after a success.
    const UpgradeFailure &failure() const { return lastFailure; }

signals:
    void upgradeProgressChanged(int percent);
    void upgradeStatusChanged(QString str);

private:
    int readReplyByte(char *byte, unsigned timeoutMs);
    int sendByte(quint8 value);
    int sendBytes(const char *data, int count);
    int checkInSync(unsigned timeoutMs);
    int synchronize();
    int eraseFlash();
    int programFlash(quint32 imageSize, int axis);
    int restartTarget();
    // "x: " and step, for the trace.
    QString stepName(const char *step) const;
    // Notes where the upload failed and returns code.
    int failAt(int axis, UpgradeFailure::Step step, int code, int block = 0);

    SerialLink *port;
    QFile imageFile;
    UpgradeFailure lastFailure;
    int currentAxis = -1; // of the running uploadImage
};
