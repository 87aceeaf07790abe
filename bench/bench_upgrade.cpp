// Upgrade benchmarks: a package of three images through the real Worker and
// uploader against the simulated gimbal, once with the link paced like a
// 115200 baud line and once unpaced. Prints the wall time against the rig's
// limit, the host's time per block and its CPU share.

#include "bench/BenchSupport.h"
#include "bench/SimProcess.h"
#include "link/Worker.h"
#include "port/PortList.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstdio>

using namespace bench;

namespace {

// The sequence's fixed waits: 50 ms after each of the three axis commands,
// 100 ms after x and after y, and the 1 ms of silence that ends the drain
// before each of the three synchronisations.
constexpr double BootloaderStartMs = 50;
constexpr double AxisGapMs = 100;
constexpr double DrainQuietMs = 1;
constexpr double FixedWaitMs = 3 * BootloaderStartMs + 2 * AxisGapMs + 3 * DrainQuietMs;

constexpr int IdentityTimeoutMs = 10000;
// Lets the identity query end after its last reply, before the upgrade starts.
constexpr int SettleMs = 50;
constexpr int UpgradeTimeoutMs = 300000;
constexpr int ThreadEndTimeoutMs = 15000;
// Round trips measured after a pause, and full blocks sent by a minimal host.
constexpr int IdleRoundTrips = 200;
constexpr int ReferenceBlocks = 100;

constexpr double PacedRatioTarget = 1.002;
constexpr double CpuShareTarget = 1.0; // percent of one core
constexpr double HostPerBlockTargetUs = 50;

struct Options
{
    int imageKiB = 128;
    int pacedRuns = 3;
    int unpacedRuns = 5;
    int roundTrips = 2000;
};

struct Run
{
    bool ok = false;
    QString failure;
    double wallNs = 0;
    double cpuUs = 0;
    QVector<qint64> progressNs; // when each acknowledged block was reported
};

// How often a wait checks besides the events it wakes for: a faster timer
// would show up in the CPU time being measured.
constexpr int CheckMs = 100;

// One Worker from connect to its end, with one upgrade in between.
Run runUpgrade(const QString &packagePath, int expectedBlocks)
{
    Run run;
    Worker *worker = Worker::createWorker();
    QPointer<QThread> thread = worker->thread();

    bool identified = false;
    std::atomic<qint64> endNs{0};
    bool ended = false;
    int relayed = 0;
    run.progressNs.reserve(expectedBlocks);
    QVector<qint64> *progress = &run.progressNs;

    QObject::connect(worker, &Worker::returnMessage_SN, worker, [&] { identified = true; });
    // Timestamps taken on the worker thread, at the moment of emission.
    QObject::connect(
        worker, &Worker::upgradeProgressChanged, worker,
        [progress](int) { progress->append(nowNs()); }, Qt::DirectConnection);
    QObject::connect(
        worker, &Worker::uploadIsOk, worker, [&endNs](bool) { endNs = nowNs(); },
        Qt::DirectConnection);
    // What the window would get: every value queued to the main thread.
    QObject::connect(worker, &Worker::upgradeProgressChanged, qApp, [&relayed](int) { ++relayed; });
    QObject::connect(worker, &Worker::uploadIsOk, qApp, [&](bool ok) {
        run.ok = ok;
        ended = true;
    });
    QObject::connect(worker, &Worker::upgradeFailed, qApp,
                     [&](const UpgradeFailure &failure) { run.failure = failure.describe(); });
    QObject::connect(worker, &Worker::myFinished, qApp, [&] { ended = true; });

    thread->start();
    if (!waitFor([&] { return identified; }, IdentityTimeoutMs, CheckMs)) {
        run.failure = QStringLiteral("no identity from the simulated gimbal");
    } else {
        sleepWithEvents(SettleMs);
        const qint64 cpuStart = processCpuMicros();
        const qint64 start = nowNs();
        QMetaObject::invokeMethod(worker, "onUploader", Qt::QueuedConnection,
                                  Q_ARG(QString, packagePath));
        if (!waitFor([&] { return ended; }, UpgradeTimeoutMs, CheckMs) && run.failure.isEmpty())
            run.failure = QStringLiteral("the upgrade did not end");
        run.cpuUs = double(processCpuMicros() - cpuStart);
        run.wallNs = double(endNs.load() - start);
        if (run.ok && relayed != run.progressNs.size())
            run.failure = QStringLiteral("progress values lost on the way to the main thread");
    }
    if (!run.failure.isEmpty())
        run.ok = false;

    QMetaObject::invokeMethod(worker, "DeleteWorkerObject", Qt::QueuedConnection);
    waitFor([&] { return thread.isNull(); }, ThreadEndTimeoutMs, CheckMs);
    return run;
}

// How often each axis was erased and restarted so far.
struct FlashCounts
{
    int erases[3] = {0, 0, 0};
    int restarts[3] = {0, 0, 0};
};

FlashCounts flashCounts(SimProcess &sim)
{
    FlashCounts counts;
    for (int axis = 0; axis < 3; ++axis) {
        counts.erases[axis] = sim.eraseCount(axis);
        counts.restarts[axis] = sim.restartCount(axis);
    }
    return counts;
}

// True when the simulated bootloaders hold exactly the package's images,
// each erased and restarted once more than before.
bool flashedIntact(SimProcess &sim, const Package &package, const FlashCounts &before)
{
    const FlashCounts after = flashCounts(sim);
    bool intact = true;
    for (int axis = 0; axis < 3; ++axis) {
        intact = intact && sim.image(axis) == package.images[axis] &&
                 after.erases[axis] == before.erases[axis] + 1 &&
                 after.restarts[axis] == before.restarts[axis] + 1;
    }
    return intact;
}

// The median gap between two acknowledged blocks of one axis.
double medianBlockIntervalNs(const QVector<qint64> &progressNs, int blocksPerAxis)
{
    QVector<double> gaps;
    for (int i = 1; i < progressNs.size(); ++i) {
        if (i % blocksPerAxis != 0) // the first block of an axis follows its sync and erase
            gaps.append(double(progressNs[i] - progressNs[i - 1]));
    }
    return median(gaps);
}

Options parseOptions(const QStringList &args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int value = args.at(i + 1).toInt();
        if (args.at(i) == QLatin1String("--image-kib"))
            o.imageKiB = value;
        else if (args.at(i) == QLatin1String("--paced-runs"))
            o.pacedRuns = value;
        else if (args.at(i) == QLatin1String("--unpaced-runs"))
            o.unpacedRuns = value;
        else if (args.at(i) == QLatin1String("--round-trips"))
            o.roundTrips = value;
    }
    return o;
}

} // namespace

int main(int argc, char *argv[])
{
    SimProcess sim; // forks: must come before any thread exists
    QCoreApplication app(argc, argv);
    silenceDebugOutput();
    const Options options = parseOptions(app.arguments());

    if (!sim.isValid()) {
        std::fprintf(stderr, "bench_upgrade: cannot start the simulator process\n");
        return 1;
    }
    const QString device = sim.start();
    if (device.isEmpty()) {
        std::fprintf(stderr, "bench_upgrade: the simulator has no pseudo-terminal\n");
        return 1;
    }
    sim.setCalibrationReply(1);
    PortList::setProvider([device] { return QList<PortEntry>{{device, "USB Serial"}}; });

    QTemporaryDir files;
    QTemporaryDir sandbox; // the Worker's temporary location, watched for leftovers
    if (!files.isValid() || !sandbox.isValid())
        return 1;
    qputenv("TMPDIR", QFile::encodeName(sandbox.path()));

    const Package package = makePackage(options.imageKiB * 1024);
    const QString packagePath = files.filePath(QStringLiteral("bench.bin"));
    if (!writeFile(packagePath, package.bytes))
        return 1;
    const int blocks = blockCount(package);
    const int answered = answeredRequests(package);
    const qint64 wireBytes = upgradeWireBytes(package);
    const double wireNs = double(wireBytes) * BitsPerByte * 1e9 / WireBaud;
    bool allIntact = true;

    std::printf("package: 3 images of %d KiB, %d blocks, %d answered requests\n", options.imageKiB,
                blocks, answered);

    // Unpaced: what the host adds to each block beyond the pseudo-terminal.
    sim.setPacing(0);
    QVector<double> perBlockUs;
    QVector<double> intervalOverUs;
    QVector<double> unpacedRtts;
    QVector<double> minimalOverUs;
    for (int i = 0; i < options.unpacedRuns; ++i) {
        const QVector<double> trips = measureRoundTrips(device, options.roundTrips);
        if (trips.isEmpty()) {
            std::fprintf(stderr, "bench_upgrade: round trip measurement failed\n");
            return 1;
        }
        const double rtt = median(trips);
        const FlashCounts before = flashCounts(sim);
        const Run run = runUpgrade(packagePath, blocks);
        const bool intact = run.ok && flashedIntact(sim, package, before);
        allIntact = allIntact && intact;
        if (!run.ok) {
            std::printf("unpaced run %d failed: %s\n", i + 1, qPrintable(run.failure));
            continue;
        }
        const double overNs = run.wallNs - FixedWaitMs * 1e6 - answered * rtt;
        perBlockUs.append(overNs / blocks / 1000);
        // What the pseudo-terminal alone charges a full block beyond the short
        // round trip: the same blocks from the minimal host.
        const QVector<double> reference = measureBlockExchanges(device, ReferenceBlocks);
        if (!reference.isEmpty())
            minimalOverUs.append((median(reference) - rtt) / 1000);
        intervalOverUs.append((medianBlockIntervalNs(run.progressNs, blocks / 3) - rtt) / 1000);
        unpacedRtts.append(rtt);
        std::printf("unpaced run %d: wall %.1f ms, round trip %.1f us (p90 %.1f us), host "
                    "%.1f us/block, median block gap beyond the round trip %.1f us, minimal "
                    "host's full block beyond the round trip %.1f us, image %s\n",
                    i + 1, run.wallNs / 1e6, rtt / 1000, percentile(trips, 0.9) / 1000,
                    perBlockUs.last(), intervalOverUs.last(),
                    minimalOverUs.isEmpty() ? 0.0 : minimalOverUs.last(),
                    intact ? "intact" : "WRONG");
    }

    // Paced: the wall time against the limit of the rig, and the CPU it costs.
    sim.setPacing(WireBaud);
    QVector<double> ratios;
    QVector<double> cpuShares;
    QVector<double> pacedRtts;
    QVector<double> excessMs;
    QVector<double> hotRtts;
    QVector<double> referenceOverNs;
    QVector<double> qtOverNs;
    QVector<double> limits;
    double limitNs = 0;
    const double blockWireNs = double(BlockBytes + 5) * BitsPerByte * 1e9 / WireBaud;
    for (int i = 0; i < options.pacedRuns; ++i) {
        // Each paced request meets a link that has been quiet for about one
        // block's wire time, so the round trip is measured after such a pause.
        const int quietMs = int(std::ceil(blockWireNs / 1e6));
        QVector<double> trips = measureRoundTrips(device, IdleRoundTrips / 2, quietMs);
        const QVector<double> hotTrips = measureRoundTrips(device, options.roundTrips);
        if (trips.isEmpty() || hotTrips.isEmpty()) {
            std::fprintf(stderr, "bench_upgrade: round trip measurement failed\n");
            return 1;
        }
        double rtt = median(trips);
        hotRtts.append(median(hotTrips));
        limitNs = wireNs + FixedWaitMs * 1e6 + answered * rtt;
        const QVector<double> reference = measureBlockExchanges(device, ReferenceBlocks);
        referenceOverNs.append(median(reference) - blockWireNs);
        std::printf("minimal host, %d full blocks: %.1f us per block beyond the wire time "
                    "(p10 %.1f, p90 %.1f)\n",
                    ReferenceBlocks, (median(reference) - blockWireNs) / 1000,
                    (percentile(reference, 0.1) - blockWireNs) / 1000,
                    (percentile(reference, 0.9) - blockWireNs) / 1000);
        const qint64 simCpuStart = sim.cpuMicros();
        const FlashCounts before = flashCounts(sim);
        const Run run = runUpgrade(packagePath, blocks);
        const qint64 simCpu = sim.cpuMicros() - simCpuStart;
        // The machine drifts over a long run: the round trip is taken before and after it.
        trips += measureRoundTrips(device, IdleRoundTrips / 2, quietMs);
        const double rttBefore = rtt;
        rtt = median(trips);
        limitNs = wireNs + FixedWaitMs * 1e6 + answered * rtt;
        std::printf("round trip after a quiet link: %.1f us before the run, %.1f us overall\n",
                    rttBefore / 1000, rtt / 1000);
        const bool intact = run.ok && flashedIntact(sim, package, before);
        allIntact = allIntact && intact;
        if (!run.ok) {
            std::printf("paced run %d failed: %s\n", i + 1, qPrintable(run.failure));
            continue;
        }
        ratios.append(run.wallNs / limitNs);
        limits.append(limitNs);
        cpuShares.append(100.0 * run.cpuUs * 1000 / run.wallNs);
        pacedRtts.append(rtt);
        excessMs.append((run.wallNs - limitNs) / 1e6);
        qtOverNs.append(medianBlockIntervalNs(run.progressNs, blocks / 3) - blockWireNs);
        std::printf("paced run %d: wall %.1f ms, limit %.1f ms (wire %.1f + fixed waits %.1f + "
                    "%d x round trip %.1f us), ratio %.5f, host CPU %.1f ms (%.3f %%), "
                    "simulator CPU %.1f ms, median block gap %.1f us, image %s\n",
                    i + 1, run.wallNs / 1e6, limitNs / 1e6, wireNs / 1e6, FixedWaitMs, answered,
                    rtt / 1000, ratios.last(), run.cpuUs / 1000, cpuShares.last(),
                    double(simCpu) / 1000, medianBlockIntervalNs(run.progressNs, blocks / 3) / 1000,
                    intact ? "intact" : "WRONG");
    }

    const QString runsNote = QStringLiteral(" (median of %1 runs)");
    if (!ratios.isEmpty()) {
        const double ratio = median(ratios);
        row(QStringLiteral("Paced upgrade (115200 baud, 3 x %1 KiB): wall / limit")
                    .arg(options.imageKiB) +
                (ratios.size() > 1 ? runsNote.arg(ratios.size()) : QString()),
            fixed(ratio, 5) + QStringLiteral(" (%1 ms over a limit of %2 ms)")
                                  .arg(fixed(median(excessMs), 1), fixed(median(limits) / 1e6, 1)),
            QStringLiteral("<= 1.002"), ratio <= PacedRatioTarget);
        const double share = median(cpuShares);
        row(QStringLiteral("Paced upgrade: host CPU time / wall"), fixed(share, 3) + " %",
            QStringLiteral("<= 1 % of one core"), share <= CpuShareTarget);
        note(
            QStringLiteral("Paced limit = wire time of %1 bytes at 115200 baud 8N1 (%2 ms) + fixed "
                           "waits %3 ms (3 x 50 ms after the axis commands, 2 x 100 ms after x "
                           "and y, 3 x 1 ms drain before each sync) + %4 answered requests x the "
                           "measured round trip (%5 us).")
                .arg(wireBytes)
                .arg(fixed(wireNs / 1e6, 1), fixed(FixedWaitMs, 0))
                .arg(answered)
                .arg(fixed(median(pacedRtts) / 1000, 1)));
        note(QStringLiteral("Round trip = the calibration command (3 bytes, one write) answered by "
                            "1 byte, from a minimal host (write, tcdrain, poll, read), each after "
                            "the link was quiet for one block's wire time, as every paced request "
                            "meets it; median of %1. Back to back the same round trip takes %2 "
                            "us.")
                 .arg(IdleRoundTrips)
                 .arg(fixed(median(hotRtts) / 1000, 1)));
        note(QStringLiteral("Per block beyond its wire time (517 bytes, %1 us): the minimal host "
                            "%2 us, the tool %3 us (medians).")
                 .arg(fixed(blockWireNs / 1000, 1), fixed(median(referenceOverNs) / 1000, 1),
                      fixed(median(qtOverNs) / 1000, 1)));
    } else {
        row(QStringLiteral("Paced upgrade: wall / limit"), QStringLiteral("failed"),
            QStringLiteral("<= 1.002"), false);
    }
    if (!perBlockUs.isEmpty()) {
        const double perBlock = median(perBlockUs);
        row(QStringLiteral("Unpaced upgrade: host time per block beyond the round trip") +
                runsNote.arg(perBlockUs.size()),
            fixed(perBlock, 1) + QStringLiteral(" us"), QStringLiteral("<= 50 us"),
            perBlock <= HostPerBlockTargetUs);
        infoRow(QStringLiteral("Pseudo-terminal round trip back to back (3 bytes out, 1 back), "
                               "median"),
                fixed(median(unpacedRtts) / 1000, 1) + QStringLiteral(" us"));
        if (!minimalOverUs.isEmpty())
            infoRow(QStringLiteral("Unpaced: a full block from a minimal host (write, tcdrain, "
                                   "poll, read) beyond the round trip, median"),
                    fixed(median(minimalOverUs), 1) + QStringLiteral(" us"));
        note(QStringLiteral("Unpaced host time per block = (wall - %1 ms fixed waits - %2 answered "
                            "requests x round trip) / %3 blocks, over the whole upgrade (package "
                            "check, split, port reopen included). The median gap between two "
                            "blocks minus the round trip was %4 us.")
                 .arg(fixed(FixedWaitMs, 0))
                 .arg(answered)
                 .arg(blocks)
                 .arg(fixed(median(intervalOverUs), 1)));
    } else {
        row(QStringLiteral("Unpaced upgrade: host time per block beyond the round trip"),
            QStringLiteral("failed"), QStringLiteral("<= 50 us"), false);
    }
    const bool clean = QDir(sandbox.path())
                           .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                           .isEmpty();
    row(QStringLiteral("Every run flashed the three images intact, no file left behind"),
        allIntact && clean ? QStringLiteral("yes") : QStringLiteral("no"), QStringLiteral("yes"),
        allIntact && clean);
    PortList::setProvider({});
    qunsetenv("TMPDIR");
    return 0;
}
