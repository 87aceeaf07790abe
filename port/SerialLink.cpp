#include "port/SerialLink.h"

#include "port/PortList.h"
#include "port/TraceSink.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <algorithm>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#elif defined(Q_OS_UNIX)
#include <cerrno>
#include <poll.h>
#include <termios.h>
#endif

// The old port layer also had a 10 ms read time-out; QSerialPort has none. Every
// read here takes only what is already waiting, and waits go through waitForByte.

namespace {
// Longest single block on the port, so a raised abort flag is seen promptly.
constexpr int AbortSliceMs = 50;
// Bound for handing written bytes to the operating system.
constexpr int WriteTimeoutMs = 2000;
// Most bytes held for reading; beyond it the operating system holds them, so
// a gimbal that floods an idle link cannot exhaust the host's memory.
constexpr qint64 ReadBufferBytes = 64 * 1024;
} // namespace

SerialLink::SerialLink(const QString &portName, QObject *parent)
    : QObject(parent), port(new QSerialPort(this)), givenName(portName)
{
    port->setPortName(portName);
    port->setReadBufferSize(ReadBufferBytes);
    connect(port, &QSerialPort::readyRead, this, &SerialLink::traceArrivals);
    // Between blocking calls the thread's event loop may read the port; a device
    // that vanishes there is noted, and the port closed once that read is over.
    connect(port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (!port->isOpen() || error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
            return;
        if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
            deviceGone()) {
            markLost();
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (lost && port->isOpen())
                        port->close();
                },
                Qt::QueuedConnection);
        }
    });
}

SerialLink::~SerialLink()
{
    if (port->isOpen())
        port->close();
}

QString SerialLink::portName() const
{
    return port->portName();
}

void SerialLink::applySettings()
{
    port->setBaudRate(BaudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
}

QString SerialLink::settingsDescription()
{
    return QStringLiteral("%1 baud, 8N1, no flow control").arg(BaudRate);
}

bool SerialLink::open(QIODevice::OpenMode mode)
{
    if (port->isOpen())
        port->close();
    port->clearError();
    if (trace) {
        QString description;
        for (const PortEntry &entry : PortList::available()) {
            if (entry.portName == givenName)
                description = entry.friendlyName;
        }
        trace->event(
            QStringLiteral("port %1 (%2), %3")
                .arg(givenName,
                     description.isEmpty() ? QStringLiteral("no description") : description,
                     settingsText()));
    }
    // A failed reopen leaves a lost link lost, so the loss is still reported.
    tracedWaiting = 0;
    if (!port->open(mode)) {
        traceEvent(QStringLiteral("open failed: ") + port->errorString());
        return false;
    }
    lost = false;
    // A pseudo-terminal, and some adapters, keep what came before the open:
    // bytes sent to someone else's request, or a flood's tail, are no answer
    // to ours and, read as one, could name the wrong gimbal.
    port->clear(QSerialPort::Input);
    traceEvent(QStringLiteral("port open"));
    if (trace)
        trace->portOpened(givenName);
    return true;
}

bool SerialLink::isOpen() const
{
    return port->isOpen() && !lost;
}

void SerialLink::close()
{
    if (port->isOpen()) {
        port->close();
        traceEvent(QStringLiteral("port closed"));
    }
}

qint64 SerialLink::bytesAvailable()
{
    if (!isOpen())
        return 0;
    if (port->bytesAvailable() == 0)
        pullPending(0);
    return isOpen() ? port->bytesAvailable() : 0;
}

bool SerialLink::waitForByte(int timeoutMs)
{
    const QDeadlineTimer deadline(std::max(timeoutMs, 0), Qt::PreciseTimer);
    for (;;) {
        if (!isOpen() || aborted())
            return false;
        if (port->bytesAvailable() > 0)
            return true;
        const qint64 remaining = deadline.remainingTime();
        if (pullPending(int(std::min<qint64>(remaining, AbortSliceMs))))
            return true;
        if (remaining <= 0)
            return false;
    }
}

qint64 SerialLink::read(char *data, qint64 maxSize)
{
    if (!isOpen())
        return -1;
    if (port->bytesAvailable() == 0)
        pullPending(0);
    traceArrivals();
    const qint64 got = port->read(data, maxSize);
    noteConsumed(got);
    return got;
}

QByteArray SerialLink::read(qint64 maxSize)
{
    if (!isOpen())
        return QByteArray();
    if (port->bytesAvailable() == 0)
        pullPending(0);
    traceArrivals();
    const QByteArray got = port->read(maxSize);
    noteConsumed(got.size());
    return got;
}

bool SerialLink::getChar(char *c)
{
    if (!isOpen())
        return false;
    if (port->bytesAvailable() == 0)
        pullPending(0);
    traceArrivals();
    if (!port->getChar(c))
        return false;
    noteConsumed(1);
    return true;
}

qint64 SerialLink::write(const char *data, qint64 size)
{
    if (!isOpen())
        return -1;
    const qint64 written = port->write(data, size);
    if (written < 0) {
        noteError();
        return -1;
    }
    // Traced once queued: from here on the bytes may reach the gimbal even
    // if the wait below fails.
    if (trace)
        trace->sent(data, written);
    // QSerialPort only queues the bytes; hand them to the device now, as a
    // command is expected to be on its way when write returns.
    const QDeadlineTimer deadline(WriteTimeoutMs, Qt::PreciseTimer);
    while (port->bytesToWrite() > 0) {
        if (!isOpen() || aborted() || deadline.hasExpired()) {
            traceEvent(QStringLiteral("write not finished: %1 bytes still queued")
                           .arg(port->bytesToWrite()));
            return -1;
        }
        const qint64 remaining = deadline.remainingTime();
        if (!port->waitForBytesWritten(int(std::min<qint64>(remaining, AbortSliceMs))))
            noteError();
    }
    return written;
}

qint64 SerialLink::write(const QByteArray &data)
{
    return write(data.constData(), data.size());
}

bool SerialLink::flush()
{
    if (!isOpen())
        return false;
    const QDeadlineTimer deadline(WriteTimeoutMs, Qt::PreciseTimer);
    while (port->bytesToWrite() > 0) {
        if (!isOpen() || aborted() || deadline.hasExpired())
            return false;
        const qint64 remaining = deadline.remainingTime();
        if (!port->waitForBytesWritten(int(std::min<qint64>(remaining, AbortSliceMs))))
            noteError();
    }
    if (!isOpen())
        return false;
#if defined(Q_OS_WIN)
    return FlushFileBuffers(reinterpret_cast<HANDLE>(port->handle())) != 0;
#elif defined(Q_OS_UNIX)
    int rc;
    do {
        rc = ::tcdrain(int(port->handle()));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
#else
    return true;
#endif
}

bool SerialLink::linkLost() const
{
    return lost;
}

bool SerialLink::checkDevice()
{
    if (!isOpen())
        return false;
    pullPending(0);
    return isOpen();
}

QString SerialLink::errorString() const
{
    return port->errorString();
}

void SerialLink::setAbortFlag(const std::atomic_bool *flag)
{
    abortFlag = flag;
}

void SerialLink::setTrace(std::shared_ptr<TraceSink> sink)
{
    trace = std::move(sink);
}

void SerialLink::traceEvent(const QString &words)
{
    if (trace)
        trace->event(words);
}

// Bytes are traced as they come from the device into QSerialPort's buffer,
// which it announces with readyRead wherever that happens (a wait, a write,
// the event loop): the trace then shows when and in which pieces the gimbal's
// bytes arrived, which is what a replay must reproduce, rather than how the
// layers above happened to take them.
void SerialLink::traceArrivals()
{
    if (!trace || !port->isOpen())
        return;
    const qint64 waiting = port->bytesAvailable();
    if (waiting > tracedWaiting) {
        const QByteArray all = port->peek(waiting);
        trace->received(all.constData() + tracedWaiting, all.size() - tracedWaiting);
    }
    tracedWaiting = waiting;
}

void SerialLink::noteConsumed(qint64 count)
{
    if (count > 0)
        tracedWaiting = std::max<qint64>(0, tracedWaiting - count);
}

// The settings the port has now, for the trace, as "115200 baud, 8N1, no flow control".
QString SerialLink::settingsText() const
{
    const char parity[] = {'N', '?', 'E', 'O', 'S', 'M'}; // by QSerialPort::Parity's values
    const int p = int(port->parity());
    const QString stopBits = port->stopBits() == QSerialPort::OneAndHalfStop
                                 ? QStringLiteral("1.5")
                                 : QString::number(int(port->stopBits()));
    const QString flow = port->flowControl() == QSerialPort::NoFlowControl ? QStringLiteral("no")
                         : port->flowControl() == QSerialPort::HardwareControl
                             ? QStringLiteral("hardware")
                             : QStringLiteral("software");
    return QStringLiteral("%1 baud, %2%3%4, %5 flow control")
        .arg(port->baudRate())
        .arg(int(port->dataBits()))
        .arg(QLatin1Char(p >= 0 && p < int(sizeof parity) ? parity[p] : '?'))
        .arg(stopBits, flow);
}

// Lets QSerialPort move what the operating system holds into its buffer,
// blocking up to timeoutMs for the first byte; true when bytes are waiting.
bool SerialLink::pullPending(int timeoutMs)
{
    if (!isOpen())
        return false;
    port->clearError();
    if (port->waitForReadyRead(std::max(timeoutMs, 0)))
        return port->bytesAvailable() > 0;
    noteError();
    if (!isOpen())
        return false;
    // The wait's error is only "time-out" by now, whatever Qt saw before it.
    if (deviceGone()) {
        markLost();
        port->close();
        return false;
    }
    return port->bytesAvailable() > 0;
}

// Asked of the system, not read from QSerialPort's error: on Windows Qt
// words one removal by the request it had pending (its event wait ends as
// ResourceError, a read as UnknownError, after which it reads no more), so
// the error alone misses some losses and the wait runs into its time-out.
bool SerialLink::deviceGone()
{
#if defined(Q_OS_WIN)
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(reinterpret_cast<HANDLE>(port->handle()), &errors, &status) == 0;
#elif defined(Q_OS_UNIX)
    // A hung-up device that offers nothing to read would keep poll() returning
    // at once; caught here rather than spun on until the deadline.
    pollfd pfd{int(port->handle()), POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) &&
           !(pfd.revents & POLLIN);
#else
    return false;
#endif
}

bool SerialLink::aborted() const
{
    return abortFlag && abortFlag->load();
}

// A vanished device is final: close the port so every later call fails at once.
void SerialLink::noteError()
{
    const QSerialPort::SerialPortError error = port->error();
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
        error == QSerialPort::WriteError) {
        markLost();
    } else if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError &&
               port->isOpen() && deviceGone()) {
        markLost();
    }
    if (lost && port->isOpen())
        port->close();
}

void SerialLink::markLost()
{
    if (lost)
        return;
    lost = true;
    traceEvent(QStringLiteral("link lost"));
    emit deviceLost();
}
