// Start-up: starts startup_probe (the tool's main with an exit after the
// first paint) on the offscreen platform many times, from fork to the
// painted window, and reads each run's peak memory from wait4().

#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bench;

namespace {

constexpr double StartTargetMs = 150;
constexpr double MemoryTargetMiB = 50;
constexpr int DefaultRuns = 20;
// A first run loads the libraries into the page cache; it is not counted.
constexpr int WarmUpRuns = 1;

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Start
{
    bool ok = false;
    double ms = 0;
    double peakMiB = 0;
};

Start startOnce(const QByteArray &probe, const QByteArray &workDir)
{
    Start result;
    int out[2];
    if (::pipe(out) != 0)
        return result;
    const qint64 begin = monotonicNs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            ::dup2(quiet, STDERR_FILENO); // the tool's debug lines
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(workDir.constData()) != 0)
            ::_exit(127);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(probe.constData(), probe.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return result;
    }
    QByteArray text;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, int(n));
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    bool parsed = false;
    const qint64 painted = text.trimmed().toLongLong(&parsed);
    result.ok = parsed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.ms = double(painted - begin) / 1e6;
    result.peakMiB = double(usage.ru_maxrss) / 1024; // ru_maxrss is in KiB
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Absolute: the probe starts in a directory of its own.
    const QString probe =
        QFileInfo(args.size() > 1 ? args.at(1)
                                  : QDir(QCoreApplication::applicationDirPath())
                                        .filePath(QStringLiteral("startup_probe")))
            .absoluteFilePath();
    const int runs = args.size() > 2 ? args.at(2).toInt() : DefaultRuns;
    if (!QFileInfo(probe).isExecutable()) {
        std::fprintf(stderr, "bench_startup: no probe at %s\n", qPrintable(probe));
        return 1;
    }
    QTemporaryDir workDir; // the probe's language file goes here
    if (!workDir.isValid())
        return 1;

    QVector<double> times;
    QVector<double> peaks;
    int failures = 0;
    for (int i = 0; i < WarmUpRuns + runs; ++i) {
        const Start s = startOnce(QFile::encodeName(probe), QFile::encodeName(workDir.path()));
        if (!s.ok) {
            ++failures;
            continue;
        }
        if (i < WarmUpRuns)
            continue;
        times.append(s.ms);
        peaks.append(s.peakMiB);
    }
    if (times.isEmpty()) {
        row(QStringLiteral("Start-up to the painted window"), QStringLiteral("failed"),
            QStringLiteral("<= 150 ms"), false);
        return 1;
    }
    double maxPeak = 0;
    for (double p : qAsConst(peaks))
        maxPeak = std::max(maxPeak, p);
    std::printf("start-up over %d runs: median %.1f ms, min %.1f, p90 %.1f, max %.1f; peak "
                "memory median %.1f MiB, max %.1f MiB; %d failed runs\n",
                int(times.size()), median(times), percentile(times, 0), percentile(times, 0.9),
                percentile(times, 1), median(peaks), maxPeak, failures);
    const double startMs = median(times);
    row(QStringLiteral("Start-up, process start to the painted window (offscreen), median of %1")
            .arg(times.size()),
        fixed(startMs, 1) + QStringLiteral(" ms (max %1)").arg(fixed(percentile(times, 1), 1)),
        QStringLiteral("<= 150 ms"), startMs <= StartTargetMs && failures == 0);
    row(QStringLiteral("Start-up: peak memory (max resident set), highest of %1").arg(peaks.size()),
        fixed(maxPeak, 1) + QStringLiteral(" MiB"), QStringLiteral("<= 50 MB"),
        maxPeak * 1024 * 1024 <= MemoryTargetMiB * 1e6 && failures == 0);
    note(QStringLiteral("Start-up = from fork() in bench_startup to the end of the window's "
                        "first paint in startup_probe (the tool's main() plus an exit after that "
                        "paint), offscreen platform, %1 runs after %2 not counted; peak memory = "
                        "ru_maxrss of the finished probe from wait4().")
             .arg(runs)
             .arg(WarmUpRuns));
    return 0;
}
