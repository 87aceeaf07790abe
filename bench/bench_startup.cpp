// Start-up: starts startup_probe (the tool's main with an exit after the
// first paint) and startup_bare (a bare Qt program painting a 920 x 600
// label) many times, turn about, from fork to the painted window, and reads
// each run's peak memory from wait4(). On the offscreen platform always, and
// on X11 too when DISPLAY names a server (scripts/bench.sh starts Xvfb):
// there the tool may take at most 1.3 times what the bare program takes.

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
#include <utility>

using namespace bench;

namespace {

constexpr double StartTargetMs = 150;
// Read as decimal megabytes in main: the highest peak is converted to bytes and compared with 50 x
// 1e6, so the limit is about 47.7 MiB.
constexpr double MemoryTargetMiB = 50;
// The tool against the bare program, on X11 as a user sees it.
constexpr double RatioTarget = 1.3;
constexpr int DefaultRuns = 20;
// A first run loads the libraries into the page cache; it is not counted.
constexpr int WarmUpRuns = 1;

// CLOCK_MONOTONIC is shared by the processes of one machine and isn't moved when the wall clock is
// set. startOnce depends on this: it subtracts a reading taken here from a number printed by
// another process.
qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Start
{
    // Stays false on each early return of startOnce; ms and peakMiB mean something only when it is
    // true.
    bool ok = false;
    double ms = 0;
    double peakMiB = 0;
};

// Forks, lets the child become the probe with its standard output on a pipe, reads that pipe to
// its end and then reaps the child. The probe has to print one integer, the moment of its paint in
// nanoseconds on the clock of monotonicNs().
Start startOnce(const QByteArray &probe, const QByteArray &workDir, const char *platform)
{
    Start result;
    int out[2];
    if (::pipe(out) != 0)
        return result;
    // Taken before fork(), so that the cost of fork and exec counts as start-up time.
    const qint64 begin = monotonicNs();
    const pid_t pid = ::fork();
    // The child leaves only through execl or _exit: returning would run the rest of the benchmark
    // twice, and exit() could flush output buffered by the parent a second time. Status 127 makes
    // the parent count the run as failed.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            ::dup2(quiet, STDERR_FILENO); // the tool's debug lines
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(workDir.constData()) != 0)
            ::_exit(127);
        ::setenv("QT_QPA_PLATFORM", platform, 1);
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
    // End of file comes only once every write end is closed. That is why the parent closed its own
    // copy first; with it open, this loop would never end.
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
    // Reaps exactly this child, so ru_maxrss belongs to this run alone; the loop repeats the call
    // when a signal interrupts it.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    bool parsed = false;
    const qint64 painted = text.trimmed().toLongLong(&parsed);
    // A number alone is not enough: a probe that printed its time and then crashed or returned an
    // error counts as failed.
    result.ok = parsed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // For example, a begin of 5,000,000,000 and a printed 5,120,000,000 give 120 ms.
    result.ms = double(painted - begin) / 1e6;
    result.peakMiB = double(usage.ru_maxrss) / 1024; // ru_maxrss is in KiB
    return result;
}

// Medians and peaks of the runs of one probe on one platform.
struct Runs
{
    // Filled together with peaks, one entry in each per counted success, so a check for emptiness
    // on one holds for both.
    QVector<double> times;
    QVector<double> peaks;
    int failures = 0;

    double maxPeak() const
    {
        double highest = 0;
        for (double p : peaks)
            highest = std::max(highest, p);
        return highest;
    }
};

// Runs both probes turn about, so that both meet the same load.
void measure(const QByteArray &tool, const QByteArray &bare, const QByteArray &workDir,
             const char *platform, int runs, Runs &toolRuns, Runs &bareRuns)
{
    // With the default of 20 runs, i goes from 0 to 20 and each probe starts 21 times, the first
    // time uncounted.
    for (int i = 0; i < WarmUpRuns + runs; ++i) {
        // The pairs hold pointers, so the results land in the caller's two Runs and not in copies.
        for (auto [probe, into] : {std::pair(&tool, &toolRuns), std::pair(&bare, &bareRuns)}) {
            const Start s = startOnce(*probe, workDir, platform);
            // Tested before the warm-up check, so a failed warm-up run counts as a failure too,
            // and one failure is enough to miss a target in main.
            if (!s.ok) {
                ++into->failures;
                continue;
            }
            if (i < WarmUpRuns)
                continue;
            into->times.append(s.ms);
            into->peaks.append(s.peakMiB);
        }
    }
}

void print(const char *what, const char *platform, const Runs &r)
{
    if (r.times.isEmpty()) {
        std::printf("%s, %s: no run succeeded (%d failed)\n", what, platform, r.failures);
        return;
    }
    std::printf("%s, %s, over %d runs: median %.1f ms, min %.1f, p90 %.1f, max %.1f; peak "
                "memory median %.1f MiB, max %.1f MiB; %d failed runs\n",
                what, platform, int(r.times.size()), median(r.times), percentile(r.times, 0),
                percentile(r.times, 0.9), percentile(r.times, 1), median(r.peaks), r.maxPeak(),
                r.failures);
}

// Divides the two medians, not run by run. Both lists must hold at least one time, which main
// checks before each call.
QString ratioText(const Runs &tool, const Runs &bare)
{
    return fixed(median(tool.times) / median(bare.times), 2) +
           QStringLiteral(" (%1 ms / %2 ms)")
               .arg(fixed(median(tool.times), 1), fixed(median(bare.times), 1));
}

} // namespace

// Takes the tool's probe, the number of runs and the bare probe as optional arguments, in that
// order. A missed target shows only in its printed row; the exit status is 1 when the set-up fails
// or no counted offscreen run of the tool succeeds. A run count that is not a number becomes 0,
// which leaves just the warm-up and ends in that failure.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QDir here(QCoreApplication::applicationDirPath());
    // Absolute: the probes start in a directory of their own.
    const QString probe =
        QFileInfo(args.size() > 1 ? args.at(1) : here.filePath(QStringLiteral("startup_probe")))
            .absoluteFilePath();
    const int runs = args.size() > 2 ? args.at(2).toInt() : DefaultRuns;
    const QString bareProbe =
        QFileInfo(args.size() > 3 ? args.at(3) : here.filePath(QStringLiteral("startup_bare")))
            .absoluteFilePath();
    for (const QString &program : {probe, bareProbe}) {
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "bench_startup: no probe at %s\n", qPrintable(program));
            return 1;
        }
    }
    // Deleted when main returns; by then startOnce has waited for every child that used it as its
    // working directory.
    QTemporaryDir workDir; // the probe's language file goes here
    if (!workDir.isValid())
        return 1;
    const QByteArray tool = QFile::encodeName(probe);
    const QByteArray bare = QFile::encodeName(bareProbe);
    const QByteArray dir = QFile::encodeName(workDir.path());

    Runs toolOffscreen;
    Runs bareOffscreen;
    measure(tool, bare, dir, "offscreen", runs, toolOffscreen, bareOffscreen);
    print("the tool", "offscreen", toolOffscreen);
    print("a bare Qt program", "offscreen", bareOffscreen);
    const Runs &times = toolOffscreen;
    if (times.times.isEmpty()) {
        row(QStringLiteral("Start-up to the painted window"), QStringLiteral("failed"),
            QStringLiteral("<= 150 ms"), false);
        return 1;
    }
    const double startMs = median(times.times);
    row(QStringLiteral("Start-up, process start to the painted window (offscreen), median of %1")
            .arg(times.times.size()),
        fixed(startMs, 1) +
            QStringLiteral(" ms (max %1)").arg(fixed(percentile(times.times, 1), 1)),
        QStringLiteral("<= 150 ms"), startMs <= StartTargetMs && times.failures == 0);
    // A highest peak of 48 MiB is 50,331,648 bytes and misses the target, while 47.6 MiB meets it.
    row(QStringLiteral("Start-up: peak memory (max resident set), highest of %1")
            .arg(times.peaks.size()),
        fixed(times.maxPeak(), 1) + QStringLiteral(" MiB"), QStringLiteral("<= 50 MB"),
        times.maxPeak() * 1024 * 1024 <= MemoryTargetMiB * 1e6 && times.failures == 0);
    // For information only: the ratio has a limit on X11, not here.
    if (!bareOffscreen.times.isEmpty())
        infoRow(QStringLiteral("Start-up (offscreen): the tool / a bare Qt program painting a "
                               "920 x 600 label, medians"),
                ratioText(toolOffscreen, bareOffscreen));

    bool x11 = false;
    // Without DISPLAY the X11 row is left out rather than reported as failed.
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        Runs toolX11;
        Runs bareX11;
        measure(tool, bare, dir, "xcb", runs, toolX11, bareX11);
        print("the tool", "X11", toolX11);
        print("a bare Qt program", "X11", bareX11);
        x11 = !toolX11.times.isEmpty() && !bareX11.times.isEmpty();
        // With a bare median of 100 ms the tool may take up to 130 ms, and a failed run of either
        // program misses the target whatever the medians are.
        if (x11)
            row(QStringLiteral("Start-up on X11: the tool / a bare Qt program painting a 920 x 600 "
                               "label, medians of %1")
                    .arg(toolX11.times.size()),
                ratioText(toolX11, bareX11), QStringLiteral("<= 1.3"),
                median(toolX11.times) <= RatioTarget * median(bareX11.times) &&
                    toolX11.failures == 0 && bareX11.failures == 0);
        else
            row(QStringLiteral("Start-up on X11"), QStringLiteral("failed"),
                QStringLiteral("<= 1.3"), false);
    }
    note(QStringLiteral("Start-up = from fork() in bench_startup to the end of the first paint in "
                        "startup_probe (the tool's main() plus an exit after that paint) or "
                        "startup_bare (a bare QApplication showing one 920 x 600 label), the two "
                        "turn about, %1 runs of each after %2 not counted, on the offscreen "
                        "platform%3; peak memory = ru_maxrss of the finished probe from wait4().")
             .arg(runs)
             .arg(WarmUpRuns)
             .arg(x11 ? QStringLiteral(" and on X11 (Xvfb, 96 DPI)") : QString()));
    return 0;
}
