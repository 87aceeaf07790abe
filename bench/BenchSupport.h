#pragma once

// Shared pieces of the bench programs: clocks, the round trip of a
// pseudo-terminal, a firmware package, and the result lines that
// scripts/bench.sh collects into bench/RESULTS.md.

#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QVector>
#include <array>

namespace bench {

// Bits a byte takes on an 8N1 line: start, eight data, stop.
constexpr int BitsPerByte = 10;
constexpr int WireBaud = 115200;
// Program blocks carry at most this many image bytes.
constexpr int BlockBytes = 512;

qint64 nowNs();

// Runs the event loop until done() or timeoutMs. The check runs on every
// event the loop wakes for, and every checkMs besides: a fast timer would
// show up in a CPU time being measured.
template <typename Done> bool waitFor(Done done, int timeoutMs, int checkMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(checkMs);
    loop.exec();
    return done();
}

// Runs the event loop for ms.
void sleepWithEvents(int ms);
// CPU time of this process (all its threads), microseconds.
qint64 processCpuMicros();

double median(QVector<double> values);
double percentile(QVector<double> values, double p);

// Round trips on the device at path, one request and its answer each: the
// calibration command (one write of three bytes) answered by a single byte,
// with nothing but write, tcdrain, poll and read on this side. The simulator
// must be set to answer the calibration with one byte. Nanoseconds per
// round trip; empty when the device cannot be used.
QVector<double> measureRoundTrips(const QString &path, int count, int idleMs = 0);
// Full program blocks (512 bytes) into the x bootloader from the same minimal
// host, each timed from its write to its acknowledgement; ends with a restart.
QVector<double> measureBlockExchanges(const QString &path, int count);

// Three images of imageBytes each, different from each other, and the
// package that holds them.
struct Package
{
    std::array<QByteArray, 3> images;
    QByteArray bytes;
};
Package makePackage(int imageBytes);
bool writeFile(const QString &path, const QByteArray &bytes);

// Every byte a successful upgrade puts on the wire in both directions,
// answered or not: axis commands, sync, erase, blocks, restarts.
qint64 upgradeWireBytes(const Package &package);
// Requests that are answered: sync, erase and every block, of all axes.
int answeredRequests(const Package &package);
int blockCount(const Package &package);

// Drops the product's debug lines (they would go to the terminal); warnings
// and worse still reach stderr.
void silenceDebugOutput();

// One line for the results table: figure, measured, target, met.
void row(const QString &figure, const QString &measured, const QString &target, bool met);
// A figure without a target, shown for reference.
void infoRow(const QString &figure, const QString &measured);
// One line for the notes under the table.
void note(const QString &text);

QString fixed(double value, int decimals);

} // namespace bench
