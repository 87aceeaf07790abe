// Many gimbals at once: sixteen simulated gimbals (or as many as the first
// argument says), each in a process of its own and paced like a 115200 baud
// line, upgraded together by vantrel-cli's per-gimbal jobs (each with its
// own Worker and thread), each record written and synced to a report on the
// records' thread, against the same upgrade of one gimbal alone. Prints
// each gimbal's time against its time alone, and the host's CPU and memory
// per gimbal.
//
//   bench_fleet [GIMBALS] [--post]
//
// With --post the gimbals are upgraded together twice, without and then with
// every record also delivered by --post (through the outbox) to
// tests/post_server.py on the loopback address, answering each POST after
// 200 ms: each gimbal's time with --post against its time without, and the
// host's CPU and memory per record that the delivery adds.

#include "bench/BenchSupport.h"
#include "bench/SimProcess.h"
#include "cli/CommandLine.h"
#include "cli/GimbalJob.h"
#include "cli/RecordDelivery.h"
#include "cli/RecordWriter.h"
#include "cli/UpgradeReport.h"
#include "link/Worker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace bench;

namespace {

constexpr int DefaultGimbals = 16;
// Set by main before anything is started and at least 1, as the per-gimbal figures divide by it.
int Gimbals = DefaultGimbals;
constexpr int ImageKiB = 32;
constexpr int AloneRuns = 2;
// A gimbal may take at most 2 percent longer than in the run it is compared with.
constexpr double RatioTarget = 1.02;
constexpr int RunTimeoutMs = 300000;
// How often the resident set is sampled during a run.
constexpr int SampleMs = 100;
// How long the server takes to answer each POST, and the most the last
// records may take to be delivered once the gimbals are done.
constexpr double ServerDelaySeconds = 0.2;
// Applies to the process's start and again to its first output, so up to 20 s in all.
constexpr int ServerStartMs = 10000;

// The resident set of this process now, bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line reads like "VmRSS:   1234 kB": what follows the six characters is trimmed, its
        // first word is 1234, and 1234 * 1024 gives 1263616 bytes.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    // Without the file or the line the answer is 0, and the growth computed from it is then 0 as
    // well.
    return 0;
}

// What one call of upgradeTogether() measured, with the times of failed gimbals included, so that
// positions still match the devices.
struct Result
{
    // Stays true only when nothing timed out, every upgrade succeeded and every record was written
    // and, where asked for, delivered.
    bool ok = true;
    QVector<double> seconds; // per gimbal, in the order given
    double cpuUs = 0;
    double wallUs = 0;
    // The highest sample less the value at the start, not the value at the end.
    qint64 residentGrowth = 0;
};

// Upgrades the gimbals on devices all at once, each through a GimbalJob,
// each record into report as the gimbal is done and, with delivery, to the
// outbox and its server as vantrel-cli --post does; the run ends once every
// record is written (and delivered).
Result upgradeTogether(const QStringList &devices, const QString &package,
                       const GimbalRecord &shared, const UpgradeReport &report,
                       RecordDelivery *delivery = nullptr)
{
    Result result;
    // Declared before the jobs, so that it outlives the handlers that refer to it. It also exists
    // before the first memory reading, which therefore includes it.
    RecordWriter records(report);
    std::vector<std::unique_ptr<GimbalJob>> jobs;
    const qint64 residentBefore = residentBytes();
    qint64 residentPeak = residentBefore;
    // Both clocks are read before the first job is made, so making and starting the jobs is part
    // of the cost.
    const qint64 cpuStart = processCpuMicros();
    const qint64 start = nowNs();
    for (const QString &device : devices) {
        jobs.emplace_back(new GimbalJob(PortEntry{device, QStringLiteral("USB Serial")},
                                        GimbalJob::Task::Upgrade, package, shared));
        // The handler keeps the job's own address, which stays the same when the vector grows and
        // moves its pointers.
        GimbalJob *job = jobs.back().get();
        QObject::connect(job, &GimbalJob::finished, [&records, job, delivery] {
            GimbalRecord record = job->record();
            // The id is given once, before the record goes two ways, so that the report and the
            // server hold the same one.
            record.recordId = GimbalRecord::newRecordId();
            records.submit(record);
            if (delivery)
                delivery->add(record);
        });
        job->start();
    }
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { residentPeak = qMax(residentPeak, residentBytes()); });
    // Samples are taken on this thread's event loop, so they come while waitFor() runs; a peak
    // between two of them goes unseen.
    sampler.start(SampleMs);
    bool ended = waitFor(
        [&] {
            // The jobs are checked before the writer: its queue is also empty before the first
            // gimbal is done, and that must not end the run.
            for (const auto &job : jobs) {
                if (!job->isDone())
                    return false;
            }
            return records.waiting() == 0;
        },
        RunTimeoutMs, SampleMs);
    if (delivery) {
        // Called only after the wait for the jobs, whose handlers add the records, so that none
        // comes after it unless that wait timed out.
        delivery->finish();
        // The earlier outcome stands last in the condition, so the delivery is waited for even
        // after a timeout.
        ended =
            waitFor([delivery] { return delivery->hasEnded(); }, RunTimeoutMs, SampleMs) && ended;
    }
    // Taken after the delivery, which therefore counts in the wall time. The end is noticed at the
    // next 100 ms check, so the figure can be late by about that much; the gimbals' own times come
    // from their records instead.
    result.wallUs = double(nowNs() - start) / 1000;
    result.cpuUs = double(processCpuMicros() - cpuStart);
    result.residentGrowth = residentPeak - residentBefore;
    result.ok = ended;
    for (const auto &job : jobs) {
        // One failed gimbal fails the run, but the loop goes on, so that each failure is printed
        // with its port.
        result.ok = result.ok && job->record().result == GimbalRecord::Result::Ok;
        result.seconds << job->record().seconds;
        if (job->record().result != GimbalRecord::Result::Ok)
            std::printf("%s: %s\n", qPrintable(job->record().port), qPrintable(job->message()));
    }
    result.ok = result.ok && records.close().unwritten == 0;
    if (delivery && !delivery->allDelivered()) {
        result.ok = false;
        std::printf("%s\n", qPrintable(delivery->statusLine()));
    }
    // The jobs go first, while the writer their handlers use still exists, and the Workers are
    // shut down before the next run makes its own.
    jobs.clear();
    Worker::shutdownAll();
    return result;
}

// Compares the images held by each simulator with the package byte for byte. The package's three
// images differ, so one written to the wrong axis is found too. Each simulator must still be
// running, as the images are asked for over its pipe.
bool intact(std::vector<std::unique_ptr<SimProcess>> &sims, const Package &package)
{
    bool all = true;
    for (auto &sim : sims) {
        // After the first mismatch the remaining images are no longer fetched.
        for (int axis = 0; axis < 3; ++axis)
            all = all && sim->image(axis) == package.images[axis];
    }
    return all;
}

// tests/post_server.py on the loopback address, answering after the delay.
class PostServer
{
public:
    ~PostServer()
    {
        process.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        process.waitForFinished();
    }
    // The URL records go to; empty when the server did not start.
    QString start(const QString &folder)
    {
        // Only the error output is passed through; standard output stays readable here, because
        // the port number comes on it.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(PYTHON3_PROGRAM),
                      {QStringLiteral(POST_SERVER_SCRIPT), QStringLiteral("--store"),
                       folder + QStringLiteral("/server.jsonl"), QStringLiteral("--delay"),
                       QString::number(ServerDelaySeconds)});
        // The first output doubles as the sign that the server is ready. These waits block without
        // an event loop, which is possible as no upgrade is running yet.
        if (!process.waitForStarted(ServerStartMs) || !process.waitForReadyRead(ServerStartMs))
            return QString();
        // Text that is no number turns into 0, which gives the empty URL.
        const int port = process.readLine().trimmed().toInt();
        return port > 0 ? QStringLiteral("http://127.0.0.1:%1/records").arg(port) : QString();
    }

private:
    QProcess process;
};

// Runs the same fleet twice, first without and then with delivery, and reports the difference. The
// devices, the package and the report are shared by both runs, so the delivery is what sets them
// apart.
int benchPost(const QStringList &devices, const QString &packagePath, const GimbalRecord &shared,
              const UpgradeReport &report, const QString &folder,
              std::vector<std::unique_ptr<SimProcess>> &sims, const Package &package)
{
    // Declared before the delivery, so that it is destroyed after it and the delivery keeps its
    // server to the end.
    PostServer server;
    const QString url = server.start(folder);
    if (url.isEmpty()) {
        std::fprintf(stderr, "bench_fleet: the POST server did not start\n");
        return 1;
    }
    CommandLine commandLine;
    // The options go through the tool's own parser, so the delivery is set up from the same kind
    // of object as in vantrel-cli.
    if (!commandLine.parse({QStringLiteral("vantrel-cli"), QStringLiteral("upgrade"), packagePath,
                            QStringLiteral("--post"), url, QStringLiteral("--outbox"),
                            folder + QStringLiteral("/outbox.jsonl"), QStringLiteral("--post-wait"),
                            QStringLiteral("60")})) {
        std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(commandLine.error()));
        return 1;
    }
    std::printf("records posted to a server on 127.0.0.1 that answers after %.0f ms\n",
                ServerDelaySeconds * 1000);

    // This run comes before the delivery is started, so its figures hold none of the delivery's
    // cost.
    const Result plain = upgradeTogether(devices, packagePath, shared, report);
    RecordDelivery delivery;
    QString why;
    if (!delivery.start(commandLine, QString(), &why)) {
        std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(why));
        return 1;
    }
    const Result posted = upgradeTogether(devices, packagePath, shared, report, &delivery);
    // Each record at the server once, by its key, and none sent twice.
    const auto lineCount = [](const QString &path) {
        QFile file(path);
        // A file that cannot be opened gives -1, which cannot equal the number of gimbals.
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : -1;
    };
    const int stored = lineCount(folder + QStringLiteral("/server.jsonl"));
    const int attempts = lineCount(folder + QStringLiteral("/server.jsonl.attempts"));
    std::printf("the server stored %d records after %d POSTs\n", stored, attempts);
    // Only the second run delivers, so sixteen gimbals must leave exactly 16 stored lines and 16
    // attempts; a 17th attempt would mean that a record was posted again. The images are read
    // after both runs and show what the last one left.
    const bool ok =
        plain.ok && posted.ok && intact(sims, package) && stored == Gimbals && attempts == Gimbals;
    QVector<double> ratios;
    for (int i = 0; i < posted.seconds.size() && i < plain.seconds.size(); ++i) {
        // Each gimbal is compared with itself: 10.1 s with the delivery against 10.0 s without
        // gives 1.01.
        ratios << posted.seconds.at(i) / plain.seconds.at(i);
        std::printf("gimbal %2d (%s): %.2f s with --post, %.2f s without, %.4f\n", i + 1,
                    qPrintable(devices.at(i)), posted.seconds.at(i), plain.seconds.at(i),
                    ratios.last());
    }
    // The largest of the gimbals' own ratios, which need not belong to the one that took longest.
    const double worst = ratios.isEmpty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    // Microseconds divided by 1e6 give seconds and by 1000 milliseconds; bytes divided by 1 << 20
    // give MiB.
    std::printf("without --post: wall %.2f s, host CPU %.1f ms, resident set grew by %.1f MiB\n",
                plain.wallUs / 1e6, plain.cpuUs / 1000, double(plain.residentGrowth) / (1 << 20));
    std::printf("with --post: wall %.2f s (to the last record delivered), host CPU %.1f ms, "
                "resident set grew by %.1f MiB\n",
                posted.wallUs / 1e6, posted.cpuUs / 1000,
                double(posted.residentGrowth) / (1 << 20));
    std::printf("%s\n", qPrintable(delivery.statusLine()));

    // A good ratio does not meet the target if a run failed or a record is missing or doubled.
    row(QStringLiteral("%1 gimbals at once with --post (server answers in %2 ms): slowest "
                       "gimbal's time with --post / its time without")
            .arg(Gimbals)
            .arg(ServerDelaySeconds * 1000),
        fixed(worst, 4), QStringLiteral("<= %1").arg(RatioTarget), ok && worst <= RatioTarget);
    // With 480000 us against 160000 us and 16 gimbals, the difference of 320 ms comes to 20 ms per
    // record.
    infoRow(QStringLiteral("%1 gimbals at once with --post: host CPU per record (the delivery's "
                           "share)")
                .arg(Gimbals),
            QStringLiteral("%1 ms").arg(fixed((posted.cpuUs - plain.cpuUs) / 1000 / Gimbals, 2)));
    // A difference of 4 MiB over 16 gimbals is 256 KiB each; it is negative when the second run
    // grows less than the first. One arg() call fills both places marked %1.
    infoRow(QStringLiteral("%1 gimbals at once with --post: host memory per record (peak resident "
                           "set growth over the run without, / %1)")
                .arg(Gimbals),
            QStringLiteral("%1 KiB").arg(
                fixed(double(posted.residentGrowth - plain.residentGrowth) / Gimbals / 1024, 0)));
    row(QStringLiteral("Every record of the %1 delivered once, every gimbal's images intact")
            .arg(Gimbals),
        ok ? QStringLiteral("yes") : QStringLiteral("no"), QStringLiteral("yes"), ok);
    note(QStringLiteral("--post: the %1 gimbals are upgraded together twice, first with their "
                        "records written to a report only, then also delivered by --post through "
                        "the outbox (appended and synced, then POSTed one at a time) to "
                        "tests/post_server.py on 127.0.0.1, which answers each after %2 ms. A "
                        "gimbal's time is its own, from its port's opening to its result; the "
                        "second run's CPU and memory include the delivery until the last record "
                        "is at the server; per record = the difference between the runs / %1.")
             .arg(Gimbals)
             .arg(ServerDelaySeconds * 1000));
    // The exit status tells whether everything arrived intact; a missed time target shows only in
    // its row.
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Each simulator forks: all of them before any thread exists.
    bool post = false;
    // Read by hand, since the simulators are forked before the application object exists and their
    // number must be known by then. A word other than --post is taken as the number, and one that
    // is not a number, or is below 1, becomes 1.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--post")
            post = true;
        else
            Gimbals = qMax(1, std::atoi(argv[i]));
    }
    // Declared before the application, so the simulators are ended after it is gone, on the early
    // returns as well.
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int i = 0; i < Gimbals; ++i)
        sims.emplace_back(new SimProcess);
    QCoreApplication app(argc, argv);
    silenceDebugOutput();

    QStringList devices;
    for (auto &sim : sims) {
        // A simulator that could not be forked gives an empty path too, so one check covers both
        // failures.
        const QString device = sim->isValid() ? sim->start() : QString();
        if (device.isEmpty()) {
            std::fprintf(stderr, "bench_fleet: cannot start a simulated gimbal\n");
            return 1;
        }
        sim->setPacing(WireBaud);
        // The devices keep the order of the simulators; the results are later matched to them by
        // position.
        devices << device;
    }

    QTemporaryDir files;
    QTemporaryDir sandbox; // the Workers' temporary location
    if (!files.isValid() || !sandbox.isValid())
        return 1;
    // Set once both folders exist, so that they lie in the usual place themselves, and before the
    // first upgrade starts a Worker.
    qputenv("TMPDIR", QFile::encodeName(sandbox.path()));
    // Three images of 32768 bytes with 4 bytes before each make a file of 98316 bytes.
    const Package package = makePackage(ImageKiB * 1024);
    const QString packagePath = files.filePath(QStringLiteral("bench.bin"));
    if (!writeFile(packagePath, package.bytes))
        return 1;
    // Opened once and used by every run, while each run has a RecordWriter of its own on it.
    UpgradeReport report;
    if (!report.open(files.filePath(QStringLiteral("bench.jsonl"))))
        return 1;
    GimbalRecord shared;
    // Hashed from the bytes in memory, the same that were just written to the file.
    shared.packageSha256 = QString::fromLatin1(
        QCryptographicHash::hash(package.bytes, QCryptographicHash::Sha256).toHex());
    std::printf("package: 3 images of %d KiB, %d blocks; %d gimbals paced at %d baud\n", ImageKiB,
                blockCount(package), Gimbals, WireBaud);

    // The runs below are not made then: with --post the comparison is with and without delivery,
    // not alone and together.
    if (post)
        return benchPost(devices, packagePath, shared, report, files.path(), sims, package);

    // Alone: the first gimbal, by itself.
    QVector<double> alone;
    bool ok = true;
    for (int run = 0; run < AloneRuns; ++run) {
        // There is at least one device, as the number of gimbals is 1 or more. The other
        // simulators stay idle meanwhile.
        const Result r = upgradeTogether({devices.first()}, packagePath, shared, report);
        ok = ok && r.ok;
        alone << r.seconds.value(0);
        std::printf("alone, run %d: %.2f s, host CPU %.1f ms\n", run + 1, r.seconds.value(0),
                    r.cpuUs / 1000);
    }
    // With two runs median() returns the slower one, as it takes the upper of two middle values.
    const double aloneSeconds = median(alone);

    const Result together = upgradeTogether(devices, packagePath, shared, report);
    // Read after the last run, so the check covers the images of all simulators, the first one's
    // from its third upgrade.
    ok = ok && together.ok && intact(sims, package);
    QVector<double> ratios;
    for (int i = 0; i < together.seconds.size(); ++i) {
        // All gimbals are measured against the first one's time alone, not against a time of their
        // own.
        ratios << together.seconds.at(i) / aloneSeconds;
        std::printf("together, gimbal %2d (%s): %.2f s, %.4f of alone\n", i + 1,
                    qPrintable(devices.at(i)), together.seconds.at(i), ratios.last());
    }
    // The list must not be empty here; it has one entry per device, even for a gimbal that failed.
    const double worst = *std::max_element(ratios.begin(), ratios.end());
    // 320000 us of CPU over a wall time of 10 s is 3.2 percent of a core, and 0.2 percent for each
    // of 16 gimbals.
    const double cpuShare = together.cpuUs / together.wallUs * 100 / Gimbals;
    std::printf("together: wall %.2f s, host CPU %.1f ms, resident set grew by %.1f MiB\n",
                together.wallUs / 1e6, together.cpuUs / 1000,
                double(together.residentGrowth) / (1 << 20));

    // As all ratios share one divisor, multiplying the worst by it gives back the slowest gimbal's
    // seconds. The ratio alone decides this row; a failed upgrade shows in the row about the
    // images.
    row(QStringLiteral("%1 gimbals at once, paced 115200 (3 x %2 KiB): slowest gimbal's time / "
                       "its time alone (median of %3 alone)")
            .arg(Gimbals)
            .arg(ImageKiB)
            .arg(AloneRuns),
        QStringLiteral("%1 (%2 s against %3 s)")
            .arg(fixed(worst, 4), fixed(aloneSeconds * worst, 2), fixed(aloneSeconds, 2)),
        QStringLiteral("<= %1").arg(RatioTarget), worst <= RatioTarget);
    // Set beside the worst ratio, it tells whether the whole fleet is slower or just one gimbal.
    infoRow(QStringLiteral("%1 gimbals at once: median gimbal's time / alone").arg(Gimbals),
            fixed(median(ratios), 4));
    infoRow(QStringLiteral("%1 gimbals at once: host CPU per gimbal").arg(Gimbals),
            QStringLiteral("%1 % of one core").arg(fixed(cpuShare, 3)));
    // The growth belongs to the process as a whole and is divided evenly; it is not measured for
    // each job.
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
    // As with --post, a missed ratio leaves the exit status at 0; only a failed run or a damaged
    // image makes it 1.
    return ok ? 0 : 1;
}
