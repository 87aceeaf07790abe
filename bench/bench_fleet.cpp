// Many gimbals at once: sixteen simulated gimbals (or as many as the first
// argument says), each in a process of its own and paced like a 115200 baud
// line, upgraded together by vantrel-cli's per-gimbal jobs (each with its
// own Worker and thread), each record written and synced to a report on the
// records' thread, against the same upgrade of one gimbal alone. Prints
// each gimbal's time against its time alone, and the host's CPU and memory
// per gimbal.

#include "bench/BenchSupport.h"
#include "bench/SimProcess.h"
#include "cli/GimbalJob.h"
#include "cli/RecordWriter.h"
#include "cli/UpgradeReport.h"
#include "link/Worker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace bench;

namespace {

constexpr int DefaultGimbals = 16;
int Gimbals = DefaultGimbals;
constexpr int ImageKiB = 32;
constexpr int AloneRuns = 2;
constexpr double RatioTarget = 1.02;
constexpr int RunTimeoutMs = 300000;
// How often the resident set is sampled during a run.
constexpr int SampleMs = 100;

// The resident set of this process now, bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

struct Result
{
    bool ok = true;
    QVector<double> seconds; // per gimbal, in the order given
    double cpuUs = 0;
    double wallUs = 0;
    qint64 residentGrowth = 0;
};

// Upgrades the gimbals on devices all at once, each through a GimbalJob,
// each record into report as the gimbal is done.
Result upgradeTogether(const QStringList &devices, const QString &package,
                       const GimbalRecord &shared, const UpgradeReport &report)
{
    Result result;
    RecordWriter records(report);
    std::vector<std::unique_ptr<GimbalJob>> jobs;
    const qint64 residentBefore = residentBytes();
    qint64 residentPeak = residentBefore;
    const qint64 cpuStart = processCpuMicros();
    const qint64 start = nowNs();
    for (const QString &device : devices) {
        jobs.emplace_back(new GimbalJob(PortEntry{device, QStringLiteral("USB Serial")},
                                        GimbalJob::Task::Upgrade, package, shared));
        GimbalJob *job = jobs.back().get();
        QObject::connect(job, &GimbalJob::finished, [&records, job] {
            GimbalRecord record = job->record();
            record.recordId = GimbalRecord::newRecordId();
            records.submit(record);
        });
        job->start();
    }
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { residentPeak = qMax(residentPeak, residentBytes()); });
    sampler.start(SampleMs);
    const bool ended = waitFor(
        [&] {
            for (const auto &job : jobs) {
                if (!job->isDone())
                    return false;
            }
            return records.waiting() == 0;
        },
        RunTimeoutMs, SampleMs);
    result.wallUs = double(nowNs() - start) / 1000;
    result.cpuUs = double(processCpuMicros() - cpuStart);
    result.residentGrowth = residentPeak - residentBefore;
    result.ok = ended;
    for (const auto &job : jobs) {
        result.ok = result.ok && job->record().result == GimbalRecord::Result::Ok;
        result.seconds << job->record().seconds;
        if (job->record().result != GimbalRecord::Result::Ok)
            std::printf("%s: %s\n", qPrintable(job->record().port), qPrintable(job->message()));
    }
    result.ok = result.ok && records.close().unwritten == 0;
    jobs.clear();
    Worker::shutdownAll();
    return result;
}

bool intact(std::vector<std::unique_ptr<SimProcess>> &sims, const Package &package)
{
    bool all = true;
    for (auto &sim : sims) {
        for (int axis = 0; axis < 3; ++axis)
            all = all && sim->image(axis) == package.images[axis];
    }
    return all;
}

} // namespace

int main(int argc, char *argv[])
{
    // Each simulator forks: all of them before any thread exists.
    if (argc > 1)
        Gimbals = qMax(1, std::atoi(argv[1]));
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int i = 0; i < Gimbals; ++i)
        sims.emplace_back(new SimProcess);
    QCoreApplication app(argc, argv);
    silenceDebugOutput();

    QStringList devices;
    for (auto &sim : sims) {
        const QString device = sim->isValid() ? sim->start() : QString();
        if (device.isEmpty()) {
            std::fprintf(stderr, "bench_fleet: cannot start a simulated gimbal\n");
            return 1;
        }
        sim->setPacing(WireBaud);
        devices << device;
    }

    QTemporaryDir files;
    QTemporaryDir sandbox; // the Workers' temporary location
    if (!files.isValid() || !sandbox.isValid())
        return 1;
    qputenv("TMPDIR", QFile::encodeName(sandbox.path()));
    const Package package = makePackage(ImageKiB * 1024);
    const QString packagePath = files.filePath(QStringLiteral("bench.bin"));
    if (!writeFile(packagePath, package.bytes))
        return 1;
    UpgradeReport report;
    if (!report.open(files.filePath(QStringLiteral("bench.jsonl"))))
        return 1;
    GimbalRecord shared;
    shared.packageSha256 = QString::fromLatin1(
        QCryptographicHash::hash(package.bytes, QCryptographicHash::Sha256).toHex());
    std::printf("package: 3 images of %d KiB, %d blocks; %d gimbals paced at %d baud\n", ImageKiB,
                blockCount(package), Gimbals, WireBaud);

    // Alone: the first gimbal, by itself.
    QVector<double> alone;
    bool ok = true;
    for (int run = 0; run < AloneRuns; ++run) {
        const Result r = upgradeTogether({devices.first()}, packagePath, shared, report);
        ok = ok && r.ok;
        alone << r.seconds.value(0);
        std::printf("alone, run %d: %.2f s, host CPU %.1f ms\n", run + 1, r.seconds.value(0),
                    r.cpuUs / 1000);
    }
    const double aloneSeconds = median(alone);

    const Result together = upgradeTogether(devices, packagePath, shared, report);
    ok = ok && together.ok && intact(sims, package);
    QVector<double> ratios;
    for (int i = 0; i < together.seconds.size(); ++i) {
        ratios << together.seconds.at(i) / aloneSeconds;
        std::printf("together, gimbal %2d (%s): %.2f s, %.4f of alone\n", i + 1,
                    qPrintable(devices.at(i)), together.seconds.at(i), ratios.last());
    }
    const double worst = *std::max_element(ratios.begin(), ratios.end());
    const double cpuShare = together.cpuUs / together.wallUs * 100 / Gimbals;
    std::printf("together: wall %.2f s, host CPU %.1f ms, resident set grew by %.1f MiB\n",
                together.wallUs / 1e6, together.cpuUs / 1000,
                double(together.residentGrowth) / (1 << 20));

    row(QStringLiteral("%1 gimbals at once, paced 115200 (3 x %2 KiB): slowest gimbal's time / "
                       "its time alone (median of %3 alone)")
            .arg(Gimbals)
            .arg(ImageKiB)
            .arg(AloneRuns),
        QStringLiteral("%1 (%2 s against %3 s)")
            .arg(fixed(worst, 4), fixed(aloneSeconds * worst, 2), fixed(aloneSeconds, 2)),
        QStringLiteral("<= %1").arg(RatioTarget), worst <= RatioTarget);
    infoRow(QStringLiteral("%1 gimbals at once: median gimbal's time / alone").arg(Gimbals),
            fixed(median(ratios), 4));
    infoRow(QStringLiteral("%1 gimbals at once: host CPU per gimbal").arg(Gimbals),
            QStringLiteral("%1 % of one core").arg(fixed(cpuShare, 3)));
    infoRow(
        QStringLiteral("%1 gimbals at once: host memory per gimbal (peak resident set growth "
                       "/ %1)")
            .arg(Gimbals),
        QStringLiteral("%1 KiB").arg(fixed(double(together.residentGrowth) / Gimbals / 1024, 0)));
    row(QStringLiteral("Every gimbal of the %1 flashed its three images intact, its record synced")
            .arg(Gimbals),
        ok ? QStringLiteral("yes") : QStringLiteral("no"), QStringLiteral("yes"), ok);
    note(QStringLiteral("A gimbal's time runs from its port's opening to its result: the identity "
                        "read before, the upgrade, and the identity read after, as vantrel-cli "
                        "--report does it, and each record is written and synced to a report as "
                        "its gimbal is done; each of the %1 simulated gimbals is a process of its "
                        "own, paced as a 115200 baud line. CPU = the bench process's CPU time "
                        "over the run's wall time, per gimbal; memory = the growth of its "
                        "resident set (sampled every %2 ms) per gimbal.")
             .arg(Gimbals)
             .arg(SampleMs));
    return ok ? 0 : 1;
}
