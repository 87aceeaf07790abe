/*
 * Measures times on a device and the process's CPU use, builds test packages with their expected
 * traffic, and prints results as tab-separated lines. Both measuring functions open the device in
 * raw mode and time each request through exchange(), then return either all the asked-for times or
 * none. The package functions share one block size, so their counts agree with each other.
 * silenceDebugOutput() keeps the handler it replaces in a variable that dropDebug() reads for the
 * messages it lets through.
 */
#include "bench/BenchSupport.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

namespace {
// The gimbal's calibration command; the simulator answers it at once.
const char CalibrationCommand[] = {char(0xBB), char(0x66), char(0x22)};
// Round trips before the measured ones, to settle caches and the scheduler.
constexpr int WarmUpRoundTrips = 50;
// A round trip that takes longer than this means the device does not answer.
constexpr int RoundTripTimeoutMs = 1000;
// Bytes of a block request around its data: 0x27, the count byte, 0x20.
constexpr int BlockFraming = 3;
// Sync and erase requests and their acknowledgement, and the unanswered restart.
constexpr int ShortRequestBytes = 2;
// Also the length a block exchange waits for before its time is taken.
constexpr int AckBytes = 2;
constexpr int AxisCommandBytes = 3;

QtMessageHandler previousHandler = nullptr;

void dropDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}
} // namespace

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepWithEvents(int ms)
{
    QEventLoop loop;
    // The timer starts its count now but can fire only once loop.exec() runs.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 processCpuMicros()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Whole seconds are scaled before the microseconds are added: 1.9 s of user time and 0.3 s of
    // system time give 1000000 + 900000 + 300000 = 2200000.
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

double median(QVector<double> values)
{
    return percentile(std::move(values), 0.5);
}

// Picks the value at the nearest rank and does not interpolate. The list is a copy, so sorting it
// leaves the caller's order alone.
double percentile(QVector<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int last = int(values.size()) - 1;
    // Four values with p = 0.5 give 1.5, rounded to index 2; two values give index 1, the larger
    // one. The clamp keeps a p outside 0 to 1 within the list.
    const int index = std::clamp(int(std::lround(p * last)), 0, last);
    return values.at(index);
}

namespace {

int openRaw(const QString &path)
{
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    // Raw mode stops the terminal layer from echoing or translating bytes of the binary protocol.
    // A path that is no terminal is used as it is.
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

// One request and its answer of answerBytes: write, tcdrain, poll, read.
// The time in nanoseconds, or -1 when the answer does not come.
qint64 exchange(int fd, const char *request, int requestBytes, int answerBytes)
{
    // The clock starts before the write, so the time spent sending the request is part of the
    // trip.
    const qint64 start = nowNs();
    if (::write(fd, request, size_t(requestBytes)) != requestBytes)
        return -1;
    ::tcdrain(fd);
    // answerBytes must not exceed this buffer; the callers ask for 1 and 2.
    char answer[16];
    int got = 0;
    while (got < answerBytes) {
        pollfd pfd{fd, POLLIN, 0};
        // The timeout applies to each wait, so an answer that comes in pieces may take longer in
        // total.
        if (::poll(&pfd, 1, RoundTripTimeoutMs) != 1)
            return -1;
        const ssize_t n = ::read(fd, answer + got, size_t(answerBytes - got));
        if (n <= 0)
            return -1;
        got += int(n);
    }
    return nowNs() - start;
}

} // namespace

QVector<double> measureRoundTrips(const QString &path, int count, int idleMs)
{
    QVector<double> trips;
    const int fd = openRaw(path);
    if (fd < 0)
        return trips;
    trips.reserve(count);
    for (int i = 0; i < WarmUpRoundTrips + count; ++i) {
        if (idleMs > 0)
            ::usleep(useconds_t(idleMs) * 1000);
        const qint64 t = exchange(fd, CalibrationCommand, sizeof CalibrationCommand, 1);
        if (t < 0)
            break;
        // The first 50 trips are made in the same way, pauses included, but not recorded.
        if (i >= WarmUpRoundTrips)
            trips.append(double(t));
    }
    ::close(fd);
    // A device that stops answering half way gives an empty list, so a caller cannot take a figure
    // from part of the trips.
    if (trips.size() != count)
        trips.clear();
    return trips;
}

QVector<double> measureBlockExchanges(const QString &path, int count)
{
    QVector<double> trips;
    const int fd = openRaw(path);
    if (fd < 0)
        return trips;
    const char enter[] = {char(0xBB), char(0x66), char(0x13)};
    ::write(fd, enter, sizeof enter);
    ::usleep(50000);
    // 512 data bytes and 3 framing bytes make 515; the fill value stays in the data part alone, as
    // the next lines overwrite the first two bytes and the last.
    QByteArray block(BlockBytes + BlockFraming, '\x5A');
    block[0] = char(0x27);
    // The count is in groups of four bytes: 512 / 4 = 128, which still fits the single byte.
    block[1] = char(BlockBytes / 4);
    block[block.size() - 1] = char(0x20);
    for (int i = 0; i < count; ++i) {
        const qint64 t = exchange(fd, block.constData(), block.size(), AckBytes);
        if (t < 0)
            break;
        trips.append(double(t));
    }
    // Sent after a failed exchange too, and waited out with tcdrain before the device is closed.
    const char restart[] = {char(0x30), char(0x20)};
    ::write(fd, restart, sizeof restart);
    ::tcdrain(fd);
    ::close(fd);
    if (trips.size() != count)
        trips.clear();
    return trips;
}

Package makePackage(int imageBytes)
{
    Package package;
    for (int axis = 0; axis < 3; ++axis) {
        QByteArray image(imageBytes, Qt::Uninitialized);
        // The start value depends only on the axis, so every run builds the same images while the
        // three differ from each other.
        quint32 state = 0x9E3779B9u * quint32(axis + 1);
        for (char &c : image) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            c = char(state >> 24);
        }
        package.images[axis] = image;
        // Each image follows a zero byte and its length in three bytes, highest first: 32768 is
        // written as 00 00 80 00. The length must therefore stay below 2^24.
        const quint32 length = quint32(imageBytes);
        package.bytes.append(char(0));
        package.bytes.append(char(length >> 16));
        package.bytes.append(char(length >> 8));
        package.bytes.append(char(length));
        package.bytes.append(image);
    }
    return package;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure, just as a file that cannot be opened does.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int blockCount(const Package &package)
{
    // Each image is rounded up by itself, as a block does not span two images: 513 bytes take 2
    // blocks, and three images of 32768 bytes take 3 * 64 = 192.
    int blocks = 0;
    for (const QByteArray &image : package.images)
        blocks += (image.size() + BlockBytes - 1) / BlockBytes;
    return blocks;
}

int answeredRequests(const Package &package)
{
    // The 2 stands for sync and erase on each axis: 192 blocks give 192 + 6 = 198.
    return blockCount(package) + 2 * int(package.images.size());
}

qint64 upgradeWireBytes(const Package &package)
{
    // One image of 32768 bytes adds 3 for the axis command, 8 for sync and erase, 32768 + 64 * 5
    // for the blocks and 2 for the restart, 33101 in all; three such images make 99303.
    qint64 bytes = 0;
    for (const QByteArray &image : package.images) {
        bytes += AxisCommandBytes;
        bytes += 2 * (ShortRequestBytes + AckBytes); // sync and erase
        const int blocks = (image.size() + BlockBytes - 1) / BlockBytes;
        bytes += image.size() + qint64(blocks) * (BlockFraming + AckBytes);
        bytes += ShortRequestBytes; // restart
    }
    return bytes;
}

void silenceDebugOutput()
{
    // To be called once: a second call would store dropDebug as its own predecessor, and the next
    // warning would recurse without end.
    previousHandler = qInstallMessageHandler(dropDebug);
}

void row(const QString &figure, const QString &measured, const QString &target, bool met)
{
    std::printf("ROW\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(measured),
                qPrintable(target), met ? "yes" : "NO");
    // Flushed at once, so that a line is out even when standard output is a pipe and the program
    // ends early.
    std::fflush(stdout);
}

void infoRow(const QString &figure, const QString &measured)
{
    // The two dashes fill the target and met columns, so both kinds of row have the same number of
    // fields.
    std::printf("ROW\t%s\t%s\t-\t-\n", qPrintable(figure), qPrintable(measured));
    std::fflush(stdout);
}

void note(const QString &text)
{
    std::printf("NOTE\t%s\n", qPrintable(text));
    std::fflush(stdout);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace bench
