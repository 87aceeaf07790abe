#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

// A trace of one link for a bug report: UTF-8 text, one record a line,
// each written out whole the moment it happens, so a killed run keeps every
// line up to then. "SECONDS > HEX" is one write to the gimbal, "SECONDS <
// HEX" one read from it, "SECONDS # WORDS" an event of the layers above.
// SECONDS count from open() with six decimals; HEX is two digits a byte,
// separated by single spaces. Thread-safe: Workers write from their threads.
class TraceSink
{
public:
    TraceSink();
    ~TraceSink();
    TraceSink(const TraceSink &) = delete;
    TraceSink &operator=(const TraceSink &) = delete;

    // Creates (or empties) the file and starts the clock; false with
    // errorString() when the file cannot be written. Anything but a regular
    // file (a FIFO, a device, a socket) is refused without waiting for it:
    // opening a FIFO without a reader would block.
    bool open(const QString &path);
    QString errorString() const;
    QString fileName() const;

    // Opens path and writes the opening events: the start in UTC (ISO
    // 8601), the program and its version, the system, Qt's version and the
    // command line. Null, with the reason in *error, when the file cannot
    // be written.
    static std::shared_ptr<TraceSink> start(const QString &path, const QStringList &arguments,
                                            QString *error);

    // A record that cannot be written (a full disk, an I/O error) ends the
    // trace there: nothing more is written, so that it never has a hole.
    // The handler hears of it once, on the thread that wrote; the job that
    // is traced goes on. Set it before the writing starts.
    using FailureHandler = std::function<void(const QString &why)>;
    void setFailureHandler(FailureHandler handler);
    // Empty while every record has been written whole; else why one was not.
    QString failure() const;

    void sent(const char *data, qint64 size);
    void received(const char *data, qint64 size);
    // Control characters in words appear as \xNN, so every event stays on
    // its line whatever a gimbal or a file name holds.
    void event(const QString &words);

    // With several gimbals, one trace per port, in the order of portNames:
    // file with the port's name before its extension ("t.txt" and "COM5"
    // give "t-COM5.txt"). A device path gives as many of its last parts as
    // tell it from the other ports ("/dev/ttyUSB1" gives "ttyUSB1"; "a/slot"
    // and "b/slot" give "a-slot" and "b-slot"), and a number follows where
    // two would still be one file ("t-odd_name-2.txt").
    static QStringList filesForPorts(const QString &file, const QStringList &portNames);

    // For a trace named after its port before the port is known (the
    // window's scan): the first portOpened() moves the file to namer's
    // path for that port, and writing goes on there (or where it was, if
    // the move fails).
    using PortNamer = std::function<QString(const QString &portName)>;
    void nameByPort(PortNamer namer);
    // The link has opened portName (SerialLink).
    void portOpened(const QString &portName);

private:
    void write(char kind, const QByteArray &body);

    mutable std::mutex mutex;
    QFile file;
    QElapsedTimer clock;
    FailureHandler onFailure;
    PortNamer namer;
    QString failed;
    QString openError;
    QString filePath;
    bool notRegular = false;
};
