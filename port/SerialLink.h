#pragma once

#include <QIODevice>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QSerialPort;
class TraceSink;

// The gimbal's serial port: a thin layer over QSerialPort with what the link
// and the bootloader need and QSerialPort lacks: a byte count that includes
// the operating system's queue, a deadline wait that wakes on the first byte,
// and a flush that returns only once the bytes have reached the device.
// Lives on, and is used from, one thread only.
class SerialLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int BaudRate = 115200;

    explicit SerialLink(const QString &portName, QObject *parent = nullptr);
    ~SerialLink() override;

    QString portName() const;

    // 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control.
    void applySettings();
    // Those settings as a trace shows them: "115200 baud, 8N1, no flow control".
    static QString settingsDescription();

    bool open(QIODevice::OpenMode mode);
    bool isOpen() const;
    void close();

    // Bytes received and not yet read, the operating system's queue
    // included; 0 when the port is closed.
    qint64 bytesAvailable();

    // Blocks until a byte is waiting or timeoutMs has passed on a steady
    // clock; true when a byte is waiting. Returns early (false) when the
    // link is lost or the abort flag is raised.
    bool waitForByte(int timeoutMs);

    qint64 read(char *data, qint64 maxSize);
    QByteArray read(qint64 maxSize);
    bool getChar(char *c);
    qint64 write(const char *data, qint64 size);
    qint64 write(const QByteArray &data);

    // Returns once every written byte has been handed to the device
    // (tcdrain on POSIX, FlushFileBuffers on Windows); false on failure.
    bool flush();

    // True once the device has gone away (unplugged, peer closed).
    bool linkLost() const;
    // Looks at the device now, between reads: false once it has gone away
    // (or the port is closed). Received bytes stay waiting.
    bool checkDevice();
    QString errorString() const;

    // A flag owned by someone else (the Worker) that, once raised, makes
    // every wait of this port end at once; used to shut down promptly.
    void setAbortFlag(const std::atomic_bool *flag);

    // Every byte written and read from now on (as it comes from the device),
    // the opening, closing and loss of the port, and the events of the
    // layers above go to trace (shared with whoever else writes to the same
    // file); null stops it.
    void setTrace(std::shared_ptr<TraceSink> trace);
    // An event of a layer above, for the trace if there is one.
    void traceEvent(const QString &words);

signals:
    // Emitted once when the device goes away, whether inside a call or while
    // the thread's event loop watches the port between requests.
    void deviceLost();

private:
    bool pullPending(int timeoutMs);
    bool deviceGone();
    bool aborted() const;
    void noteError();
    void markLost();
    void traceArrivals();
    void noteConsumed(qint64 count);
    QString settingsText() const;

    QSerialPort *port;
    QString givenName; // as the caller named it, for the trace
    std::shared_ptr<TraceSink> trace;
    qint64 tracedWaiting = 0; // bytes in QSerialPort's buffer already traced
    const std::atomic_bool *abortFlag = nullptr;
    bool lost = false;
};
