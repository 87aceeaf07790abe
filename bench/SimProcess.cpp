/*
 * Runs a SimulatedGimbal in a forked child and controls it over two pipes. The constructor forks,
 * and the child stays in serve(), reading one command per line and answering each with a length
 * and that many bytes. On the parent's side every public operation goes through call(), which
 * writes a command and blocks until its answer is in, so commands take effect in the order they
 * are made. The destructor sends quit and waits for the child to end.
 */
#include "bench/SimProcess.h"

#include "sim/SimulatedGimbal.h"

#include <QList>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A pipe may take only part of the data, so the loop goes on from where the last write stopped; a
// signal in between is no failure.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool readAll(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before size bytes have come counts as a failure, so a cut-off message is not
        // taken for a whole one.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Every answer travels as a 32-bit length and its bytes.
bool sendReply(int fd, const QByteArray &reply)
{
    // The length goes out in the machine's own byte order, which suits both ends, as they are the
    // same program.
    const quint32 size = quint32(reply.size());
    return writeAll(fd, reinterpret_cast<const char *>(&size), sizeof size) &&
           writeAll(fd, reply.constData(), reply.size());
}

qint64 ownCpuMicros()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

[[noreturn]] void serve(int in, int out)
{
    SimulatedGimbal gimbal;
    QByteArray line;
    char c;
    while (readAll(in, &c, 1)) {
        if (c != '\n') {
            line.append(c);
            continue;
        }
        // value() gives an empty word, and so 0, where a command has no argument.
        const QList<QByteArray> words = line.split(' ');
        line.clear();
        const QByteArray verb = words.value(0);
        const int arg = words.value(1).toInt();
        QByteArray reply;
        if (verb == "start") {
            // An empty path tells the parent that the start failed.
            reply = gimbal.start() ? gimbal.devicePath().toLocal8Bit() : QByteArray();
        } else if (verb == "pace") {
            gimbal.setPacing(arg);
        } else if (verb == "calib") {
            gimbal.setCalibrationReply(QByteArray(arg, '\x01'), 0);
        } else if (verb == "image") {
            reply = gimbal.image(arg);
        } else if (verb == "erases") {
            reply = QByteArray::number(gimbal.eraseCount(arg));
        } else if (verb == "restarts") {
            reply = QByteArray::number(gimbal.restartCount(arg));
        } else if (verb == "cpu") {
            reply = QByteArray::number(ownCpuMicros());
        } else if (verb == "quit") {
            // Quit gets no answer; the parent's call() ends when the pipe closes.
            break;
        }
        // Commands without a result are answered too, with a length of 0; otherwise call() would
        // wait forever.
        if (!sendReply(out, reply))
            break;
    }
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be written twice.
    gimbal.stop();
    ::_exit(0);
}

} // namespace

SimProcess::SimProcess()
{
    int down[2];
    int up[2];
    // When a pipe cannot be made, pid keeps its -1 and isValid() reports the failure.
    if (::pipe(down) != 0)
        return;
    if (::pipe(up) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return;
    }
    pid = ::fork();
    if (pid == 0) {
        ::close(down[1]);
        ::close(up[0]);
        // The child does not return from here, so the rest of the constructor is the parent's.
        serve(down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild = down[1];
    fromChild = up[0];
    if (pid < 0) {
        ::close(toChild);
        ::close(fromChild);
        toChild = fromChild = -1;
    }
}

SimProcess::~SimProcess()
{
    if (pid <= 0)
        return;
    // Closing the pipe alone might not end the child, since one forked later holds a copy of its
    // writing end.
    call("quit");
    ::close(toChild);
    ::close(fromChild);
    int status = 0;
    // Collects the child's exit status, so that no zombie stays behind; a signal only restarts the
    // wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The command must hold no newline of its own. A failure and an empty answer look the same to the
// caller, so the counts read as 0 in both cases.
QByteArray SimProcess::call(const QByteArray &command)
{
    if (pid <= 0)
        return QByteArray();
    const QByteArray line = command + '\n';
    quint32 size = 0;
    if (!writeAll(toChild, line.constData(), line.size()) ||
        !readAll(fromChild, reinterpret_cast<char *>(&size), sizeof size))
        return QByteArray();
    QByteArray reply(int(size), Qt::Uninitialized);
    if (!readAll(fromChild, reply.data(), size))
        return QByteArray();
    return reply;
}

QString SimProcess::start()
{
    return QString::fromLocal8Bit(call("start"));
}

void SimProcess::setPacing(int baud)
{
    call("pace " + QByteArray::number(baud));
}

void SimProcess::setCalibrationReply(int bytes)
{
    call("calib " + QByteArray::number(bytes));
}

QByteArray SimProcess::image(int axis)
{
    return call("image " + QByteArray::number(axis));
}

int SimProcess::eraseCount(int axis)
{
    return call("erases " + QByteArray::number(axis)).toInt();
}

int SimProcess::restartCount(int axis)
{
    return call("restarts " + QByteArray::number(axis)).toInt();
}

qint64 SimProcess::cpuMicros()
{
    return call("cpu").toLongLong();
}
