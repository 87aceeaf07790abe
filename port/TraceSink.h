#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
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
    // errorString() when the file cannot be written.
    bool open(const QString &path);
    QString errorString() const;
    QString fileName() const;

    // Opens path and writes the opening events: the program and its
    // version, the system, Qt's version and the command line. Null, with
    // the reason in *error, when the file cannot be written.
    static std::shared_ptr<TraceSink> start(const QString &path, const QStringList &arguments,
                                            QString *error);

    void sent(const char *data, qint64 size);
    void received(const char *data, qint64 size);
    // Control characters in words appear as \xNN, so every event stays on
    // its line whatever a gimbal or a file name holds.
    void event(const QString &words);

    // With several gimbals, one trace per port: file with the port's name
    // before its extension ("t.txt" and "COM5" give "t-COM5.txt", a device
    // path gives its last part).
    static QString fileForPort(const QString &file, const QString &portName);

private:
    void write(char kind, const QByteArray &body);

    std::mutex mutex;
    QFile file;
    QElapsedTimer clock;
};
