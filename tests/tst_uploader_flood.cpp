#include "BootloaderLink.h"
#include "UpgradeTestData.h"
#include "port/SerialLink.h"
#include "sim/SimulatedGimbal.h"
#include "upgrade/Orlenk_Uploader.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_LINUX)
#include <sched.h>
#endif

using namespace upgradetest;

// A gimbal that sends without pause must not hold the drain before the sync
// for ever: it is cut off after the 10 s of the sync time-out. Slow, and
// run alone.
namespace {
// Loose bounds of the drain: it lasts its 10 s, and no more than that and
// the sync's own wait.
constexpr qint64 DrainAtLeastMs = 7000;
constexpr qint64 DrainAtMostMs = 20000;
// A busy machine can pause the flood for longer than the drain's quiet
// time, which rightly ends that drain early; further drains are tried until
// one meets no pause, for this long at most.
constexpr qint64 AttemptsForMs = 60000;

// The thread sanitizer slows every write of the flood so much that it
// pauses all the time: there the drain's end is only bounded, and its
// length is pinned by the other builds.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_THREAD_SANITIZER
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(VANTREL_THREAD_SANITIZER)
constexpr bool LengthPinned = false;
#else
constexpr bool LengthPinned = true;
#endif
} // namespace

class tst_UploaderFlood : public QObject
{
    Q_OBJECT
private slots:
    void drainIsBounded();
};

void tst_UploaderFlood::drainIsBounded()
{
    UploaderBench bench;
    QVERIFY(bench.startBench());
    const QString path = bench.writeImage(pattern(700, 1));
    QVERIFY(!path.isEmpty());
    SimulatedGimbal &sim = *bench.sim;
    SerialLink &link = *bench.link;
    QVERIFY(enterBootloader(link, sim, 0));

    // Far longer than the bound: a drain without one would hang on it.
    sim.flood(int(DrainAtMostMs + AttemptsForMs));
    QTRY_VERIFY(link.bytesAvailable() > 0);
    Orlenk_Uploader uploader(&link);
#if defined(Q_OS_LINUX)
    // The drain reads faster than anyone writes: while this thread runs only
    // when nothing else needs the processor, the flood keeps ahead of it.
    sched_param idle{};
    QCOMPARE(sched_setscheduler(0, SCHED_IDLE, &idle), 0);
#endif
    QElapsedTimer attempts;
    attempts.start();
    QList<qint64> drains;
    while (drains.isEmpty() ||
           (LengthPinned && drains.last() < DrainAtLeastMs && attempts.elapsed() < AttemptsForMs)) {
        QElapsedTimer clock;
        clock.start();
        const int result = uploader.uploadImage(path, 0);
        drains << clock.elapsed();
        QVERIFY2(drains.last() < DrainAtMostMs, qPrintable(QString::number(drains.last())));
        // The sync went out into the flood, whose bytes are no acknowledgement.
        QVERIFY2(result != 0, qPrintable(QString::number(result)));
    }
    QString seen;
    for (qint64 ms : drains)
        seen += QString::number(ms) + QStringLiteral(" ms ");
    if (LengthPinned)
        QVERIFY2(drains.last() >= DrainAtLeastMs, qPrintable(seen));
    else
        qInfo().noquote() << "drains:" << seen;

    QTRY_VERIFY(sim.received().startsWith(bytes({0x21, 0x20})));
    QCOMPARE(sim.image(0), QByteArray());
    sim.stop();
}

QTEST_GUILESS_MAIN(tst_UploaderFlood)
#include "tst_uploader_flood.moc"
