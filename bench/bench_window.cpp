// A window that never stalls: the real MainWindow on the offscreen platform,
// driven through its buttons against the simulated gimbal, while a 0 ms
// timer notes every turn of the event loop. Prints the longest gap between
// two turns for each phase: idle, connect, calibration, upgrades.

#include "app/HighDpi.h"
#include "app/MainWindow.h"
#include "bench/BenchSupport.h"
#include "bench/SimProcess.h"
#include "link/Worker.h"
#include "port/PortList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace bench;

namespace {

constexpr double GapTargetMs = 16;
constexpr int IdleMs = 1000;
constexpr int ConnectTimeoutMs = 15000;
constexpr int CalibrationTimeoutMs = 15000;
constexpr int UpgradeTimeoutMs = 300000;
// The paced upgrade uses smaller images: its pattern, not its length, matters here.
constexpr int PacedImageKiB = 32;
// Unpaced upgrades bring progress faster than any other phase; they run a few times.
constexpr int UnpacedUpgrades = 3;

// Times every event the window's thread delivers, so that a long gap can be
// put down to what filled it.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Kind
    {
        qint64 totalNs = 0;
        int count = 0;
    };

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (depth > 0) {
            ++depth;
            const bool r = QApplication::notify(receiver, event);
            --depth;
            return r;
        }
        // The receiver may be gone once the event is handled (a deferred delete).
        const char *className = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        const int type = event->type();
        ++depth;
        const qint64 start = nowNs();
        const bool r = QApplication::notify(receiver, event);
        const qint64 took = nowNs() - start;
        --depth;
        turnNs += took;
        ++turnEvents;
        if (type == QEvent::MetaCall)
            ++turnQueuedCalls;
        Kind &kind = kinds[qMakePair(className, type)];
        kind.totalNs += took;
        ++kind.count;
        if (took > longestNs) {
            longestNs = took;
            longestWhat = QStringLiteral("event type %1 to %2 \"%3\"")
                              .arg(type)
                              .arg(QString::fromLatin1(className), name);
        }
        return r;
    }

    void resetPhase()
    {
        kinds.clear();
        longestNs = 0;
        longestWhat.clear();
        resetTurn();
    }

    void resetTurn()
    {
        turnNs = 0;
        turnEvents = 0;
        turnQueuedCalls = 0;
    }

    // The kinds of event that took the most time in the phase.
    void printCostliest(int count) const
    {
        QList<QPair<QPair<const char *, int>, Kind>> list;
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
            list.append(qMakePair(it.key(), it.value()));
        std::sort(list.begin(), list.end(),
                  [](const auto &a, const auto &b) { return a.second.totalNs > b.second.totalNs; });
        for (int i = 0; i < std::min(count, int(list.size())); ++i) {
            const auto &entry = list.at(i);
            std::printf("    %s, event type %d: %d events, %.1f us each, %.1f ms in all\n",
                        entry.first.first, entry.first.second, entry.second.count,
                        double(entry.second.totalNs) / 1e3 / entry.second.count,
                        double(entry.second.totalNs) / 1e6);
        }
    }

    qint64 longestNs = 0;
    QString longestWhat;
    qint64 turnNs = 0;
    int turnEvents = 0;
    int turnQueuedCalls = 0;

private:
    int depth = 0;
    QHash<QPair<const char *, int>, Kind> kinds;
};

BenchApplication *benchApp()
{
    return static_cast<BenchApplication *>(qApp);
}

// A window whose file dialog answers with the bench's package.
class BenchWindow : public MainWindow
{
public:
    QString package;

protected:
    QString chooseFirmwareFile() override { return package; }
    bool confirmCloseDuringUpgrade() override { return true; }
};

// Notes the time of every turn of the event loop with a 0 ms timer. Gaps go
// into a fixed histogram: a growing list would itself stall the loop
// whenever it reallocates.
class TurnMeter : public QObject
{
public:
    TurnMeter()
    {
        connect(&tick, &QTimer::timeout, this, [this] { turn(); });
        tick.setTimerType(Qt::PreciseTimer);
    }

    void begin(const QString &phase)
    {
        benchApp()->resetPhase();
        name = phase;
        histogram.fill(0);
        turns = 0;
        longestNs = 0;
        lastNs = nowNs();
        tick.start(0);
    }

    // The longest gap of the phase, ms.
    double end()
    {
        tick.stop();
        turn();
        std::printf("%-30s turns %8lld, longest gap %6.2f ms, 99.9th percentile %6.3f ms\n",
                    qPrintable(name), turns, double(longestNs) / 1e6, percentileMs(0.999));
        std::printf("    longest single event %.2f ms: %s\n", double(benchApp()->longestNs) / 1e6,
                    qPrintable(benchApp()->longestWhat));
        benchApp()->printCostliest(3);
        std::fflush(stdout);
        return double(longestNs) / 1e6;
    }

private:
    static constexpr qint64 BucketNs = 1000;
    static constexpr int Buckets = 100000; // 0.1 s; longer gaps count in the last bucket
    static constexpr qint64 ReportGapNs = 5000000;

    void turn()
    {
        const qint64 now = nowNs();
        const qint64 gap = now - lastNs;
        lastNs = now;
        longestNs = std::max(longestNs, gap);
        ++histogram[int(std::min<qint64>(gap / BucketNs, Buckets - 1))];
        ++turns;
        BenchApplication *app = benchApp();
        if (gap > ReportGapNs)
            std::printf("    gap of %.2f ms: %d events in it (%d queued calls) took %.2f ms\n",
                        double(gap) / 1e6, app->turnEvents, app->turnQueuedCalls,
                        double(app->turnNs) / 1e6);
        app->resetTurn();
    }

    double percentileMs(double p) const
    {
        const qint64 wanted = qint64(p * double(turns));
        qint64 seen = 0;
        for (int i = 0; i < Buckets; ++i) {
            seen += histogram[i];
            if (seen > wanted)
                return double((i + 1) * BucketNs) / 1e6;
        }
        return double(longestNs) / 1e6;
    }

    QTimer tick;
    QString name;
    QVector<qint64> histogram = QVector<qint64>(Buckets, 0);
    qint64 turns = 0;
    qint64 lastNs = 0;
    qint64 longestNs = 0;
};

// How often a wait checks besides the events it wakes for.
constexpr int CheckMs = 10;

QAbstractButton *button(QWidget *window, const char *name)
{
    return window->findChild<QAbstractButton *>(QLatin1String(name));
}

} // namespace

int main(int argc, char *argv[])
{
    SimProcess sim; // forks: must come before any thread exists
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    enableHighDpiScaling();
    BenchApplication app(argc, argv);
    silenceDebugOutput();

    QTemporaryDir home;    // the window's working directory (its language file)
    QTemporaryDir files;   // the packages
    QTemporaryDir sandbox; // the Worker's temporary location
    if (!sim.isValid() || !home.isValid() || !files.isValid() || !sandbox.isValid())
        return 1;
    QDir::setCurrent(home.path());
    qputenv("TMPDIR", QFile::encodeName(sandbox.path()));

    const QString device = sim.start();
    if (device.isEmpty())
        return 1;
    PortList::setProvider([device] { return QList<PortEntry>{{device, "USB Serial"}}; });

    const Package full = makePackage(128 * 1024);
    const Package small = makePackage(PacedImageKiB * 1024);
    const QString fullPath = files.filePath(QStringLiteral("full.bin"));
    const QString smallPath = files.filePath(QStringLiteral("small.bin"));
    if (!writeFile(fullPath, full.bytes) || !writeFile(smallPath, small.bytes))
        return 1;

    BenchWindow window;
    window.show();
    sleepWithEvents(200);

    TurnMeter meter;
    double longest = 0;
    bool allDone = true;

    meter.begin(QStringLiteral("idle"));
    sleepWithEvents(IdleMs);
    longest = std::max(longest, meter.end());

    meter.begin(QStringLiteral("connect + identity"));
    button(&window, "pushButton_connect")->click();
    QPointer<Worker> worker = window.currentWorker();
    bool identified = false;
    int calibrated = 0;
    int upgradesOk = 0;
    bool upgradeFailed = false;
    if (worker) {
        QObject::connect(worker, &Worker::returnMessage_SN, &app, [&] { identified = true; });
        QObject::connect(worker, &Worker::returnMessage, &app, [&](int) { ++calibrated; });
        QObject::connect(worker, &Worker::uploadIsOk, &app, [&](bool) { ++upgradesOk; });
        QObject::connect(worker, &Worker::syncIsError, &app, [&](bool) { upgradeFailed = true; });
    }
    allDone = waitFor([&] { return identified; }, ConnectTimeoutMs, CheckMs) && allDone;
    sleepWithEvents(100); // the query ends after its last reply
    longest = std::max(longest, meter.end());

    meter.begin(QStringLiteral("calibration (4.9 s)"));
    button(&window, "pushButton_imu")->click();
    allDone = waitFor([&] { return calibrated > 0; }, CalibrationTimeoutMs, CheckMs) && allDone;
    longest = std::max(longest, meter.end());

    auto upgrade = [&](const QString &phase, const QString &path, int baud) {
        sim.setPacing(baud);
        window.package = path;
        meter.begin(phase);
        const int before = upgradesOk;
        button(&window, "pushButton_selectfile")->click();
        button(&window, "pushButton_upload_2")->click();
        const bool ok = waitFor([&] { return upgradesOk > before || upgradeFailed; },
                                UpgradeTimeoutMs, CheckMs) &&
                        !upgradeFailed;
        longest = std::max(longest, meter.end());
        return ok;
    };
    for (int i = 1; i <= UnpacedUpgrades; ++i)
        allDone =
            upgrade(QStringLiteral("upgrade %1, unpaced 3x128 KiB").arg(i), fullPath, 0) && allDone;
    allDone =
        upgrade(QStringLiteral("upgrade, 115200 baud 3x32 KiB"), smallPath, WireBaud) && allDone;

    const QLabel *percent = window.findChild<QLabel *>(QStringLiteral("label_6"));
    std::printf("percentage shown at the end: %s\n",
                percent ? qPrintable(percent->text()) : "(no label)");

    row(QStringLiteral("Window: longest gap between two turns of the event loop (connect, "
                       "calibration, unpaced and paced upgrade)"),
        fixed(longest, 2) + QStringLiteral(" ms") +
            (allDone ? QString() : QStringLiteral(" (a phase did not finish)")),
        QStringLiteral("<= 16 ms"), allDone && longest <= GapTargetMs);
    note(QStringLiteral("Window phases: connect with the identity query, one calibration, %1 "
                        "unpaced upgrades of 3 x 128 KiB and one upgrade of 3 x %2 KiB paced at "
                        "115200 baud, all driven through the window's buttons; a 0 ms timer "
                        "marks every turn of the event loop.")
             .arg(UnpacedUpgrades)
             .arg(PacedImageKiB));

    window.close();
    PortList::setProvider({});
    qunsetenv("TMPDIR");
    return 0;
}
