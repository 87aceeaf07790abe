#include "port/SerialLink.h"
#include "sim/SimulatedGimbal.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

namespace {

// Far longer than any wait below should take; reaching it means a hang.
constexpr int LongWaitMs = 10000;
// Generous upper bound for a wait that must end early.
constexpr int PromptMs = 3000;
// Delay before another thread acts while the test thread is blocked.
constexpr int ActAfterMs = 100;

const QByteArray CalibrateCommand("\xBB\x66\x22", 3);

// Polls without running any event loop: what arrives must come through the link itself.
template <typename Predicate> bool pollWithoutEvents(Predicate predicate, int timeoutMs = PromptMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Runs action on another thread after delayMs; joined on destruction.
class Later
{
public:
    Later(int delayMs, std::function<void()> action)
        : worker([delayMs, action] {
              std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
              action();
          })
    {
    }
    ~Later() { worker.join(); }

private:
    std::thread worker;
};

// A pseudo-terminal whose other end reads only when told to, so that the
// device queue can be filled.
class QuietPeer
{
public:
    QuietPeer()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            path = QString::fromLocal8Bit(::ptsname(master));
    }
    ~QuietPeer()
    {
        if (master >= 0)
            ::close(master);
    }
    // Reads until nothing comes for idleMs.
    QByteArray drain(int idleMs)
    {
        QByteArray in;
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, idleMs) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            in.append(buffer, int(n));
        }
        return in;
    }

    int master = -1;
    QString path;
};

} // namespace

class TestSerialLink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensPseudoTerminalByPath();
    void openFailsForMissingDevice();
    void writeReachesDeviceWithoutEventLoop();
    void writeWaitsForFullDeviceQueue_data();
    void writeWaitsForFullDeviceQueue();
    void bytesAvailableIncludesSystemQueue();
    void waitForByteWakesOnFirstByte();
    void waitForByteHonoursDeadline();
    void waitForByteSeesBufferedBytesAtOnce();
    void abortFlagEndsWait();
    void lostDeviceEndsWaitAndStaysFailed();
    void lostDeviceNoticedBetweenRequests();
    void reopensAfterClose();

private:
    std::unique_ptr<SimulatedGimbal> sim;
    std::unique_ptr<SerialLink> link;
    bool openLink();
};

void TestSerialLink::init()
{
    sim = std::make_unique<SimulatedGimbal>();
    QVERIFY(sim->start());
    link = std::make_unique<SerialLink>(sim->devicePath());
}

void TestSerialLink::cleanup()
{
    link.reset();
    sim.reset();
}

bool TestSerialLink::openLink()
{
    link->applySettings();
    return link->open(QIODevice::ReadWrite);
}

void TestSerialLink::opensPseudoTerminalByPath()
{
    QVERIFY2(openLink(), qPrintable(link->errorString()));
    QVERIFY(link->isOpen());
    QVERIFY(!link->linkLost());
    QCOMPARE(link->bytesAvailable(), 0);
    QVERIFY(link->flush());
    link->close();
    QVERIFY(!link->isOpen());
    QVERIFY(!link->flush());
    QCOMPARE(link->write(CalibrateCommand), -1);
}

void TestSerialLink::openFailsForMissingDevice()
{
    SerialLink missing(QStringLiteral("/dev/no-such-gimbal"));
    missing.applySettings();
    QVERIFY(!missing.open(QIODevice::ReadWrite));
    QVERIFY(!missing.isOpen());
    QCOMPARE(missing.bytesAvailable(), 0);
    QVERIFY(!missing.waitForByte(0));
    char c;
    QVERIFY(!missing.getChar(&c));
}

void TestSerialLink::writeReachesDeviceWithoutEventLoop()
{
    QVERIFY(openLink());
    // write() alone hands the bytes over; QSerialPort by itself would only queue them.
    QCOMPARE(link->write(CalibrateCommand), qint64(CalibrateCommand.size()));
    QVERIFY(pollWithoutEvents([&] { return sim->received() == CalibrateCommand; }));
    QVERIFY(link->flush());
}

void TestSerialLink::writeWaitsForFullDeviceQueue_data()
{
    QTest::addColumn<bool>("peerReads");
    QTest::newRow("peer reads late") << true;
    QTest::newRow("peer never reads") << false;
}

void TestSerialLink::writeWaitsForFullDeviceQueue()
{
    QFETCH(bool, peerReads);
    QuietPeer peer;
    QVERIFY(!peer.path.isEmpty());
    SerialLink quiet(peer.path);
    quiet.applySettings();
    QVERIFY(quiet.open(QIODevice::ReadWrite));
    // Far more than a pseudo-terminal holds: the queue is full long before
    // the end, and a second write meets it full from its first byte.
    QByteArray data(256 * 1024, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    const QByteArray more(4096, '\x5A');

    if (peerReads) {
        QByteArray received;
        {
            Later reader(ActAfterMs, [&] { received = peer.drain(PromptMs); });
            QCOMPARE(quiet.write(data), qint64(data.size()));
            QCOMPARE(quiet.write(more), qint64(more.size()));
            QVERIFY(quiet.flush());
        }
        QCOMPARE(received.size(), data.size() + more.size());
        QVERIFY(received == data + more);
    } else {
        // Nobody takes the bytes: the write gives up at its deadline, and a
        // full queue is not a vanished device.
        QCOMPARE(quiet.write(data), qint64(-1));
        QCOMPARE(quiet.write(more), qint64(-1));
        QVERIFY(!quiet.linkLost());
        QVERIFY(quiet.isOpen());
    }
}

void TestSerialLink::bytesAvailableIncludesSystemQueue()
{
    QVERIFY(openLink());
    sim->inject("abc");
    QVERIFY(pollWithoutEvents([&] { return link->bytesAvailable() == 3; }));
    char c = 0;
    QVERIFY(link->getChar(&c));
    QCOMPARE(c, 'a');
    QCOMPARE(link->read(8), QByteArray("bc"));
    QCOMPARE(link->bytesAvailable(), 0);

    // read() and getChar() fetch from the system queue themselves.
    sim->inject("xy");
    QVERIFY(pollWithoutEvents([&] { return link->getChar(&c); }));
    QCOMPARE(c, 'x');
    QVERIFY(link->getChar(&c));
    QCOMPARE(c, 'y');
}

void TestSerialLink::waitForByteWakesOnFirstByte()
{
    QVERIFY(openLink());
    sim->setCalibrationReply("\x22\x01", ActAfterMs);
    QCOMPARE(link->write(CalibrateCommand), qint64(CalibrateCommand.size()));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(link->waitForByte(LongWaitMs));
    QVERIFY2(clock.elapsed() < PromptMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(link->bytesAvailable() >= 1);
}

void TestSerialLink::waitForByteHonoursDeadline()
{
    QVERIFY(openLink());
    constexpr int DeadlineMs = 120;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!link->waitForByte(DeadlineMs));
    QVERIFY2(clock.elapsed() >= DeadlineMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(link->isOpen());
    QVERIFY(!link->linkLost());
}

void TestSerialLink::waitForByteSeesBufferedBytesAtOnce()
{
    QVERIFY(openLink());
    sim->inject("zz");
    QVERIFY(pollWithoutEvents([&] { return link->bytesAvailable() == 2; }));
    char c;
    QVERIFY(link->getChar(&c));
    // One byte is in QSerialPort's own buffer now; the wait must not block for it.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(link->waitForByte(LongWaitMs));
    QVERIFY(clock.elapsed() < PromptMs);
    QVERIFY(link->waitForByte(0));
}

void TestSerialLink::abortFlagEndsWait()
{
    QVERIFY(openLink());
    std::atomic_bool stop{false};
    link->setAbortFlag(&stop);
    QElapsedTimer clock;
    clock.start();
    {
        Later raise(ActAfterMs, [&] { stop = true; });
        QVERIFY(!link->waitForByte(LongWaitMs));
    }
    QVERIFY2(clock.elapsed() < PromptMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(link->isOpen()); // an abort is not a failure of the port
    QVERIFY(!link->waitForByte(LongWaitMs));
}

void TestSerialLink::lostDeviceEndsWaitAndStaysFailed()
{
    QVERIFY(openLink());
    QSignalSpy lost(link.get(), &SerialLink::deviceLost);
    QElapsedTimer clock;
    clock.start();
    {
        Later unplug(ActAfterMs, [&] { sim->dropLink(); });
        QVERIFY(!link->waitForByte(LongWaitMs));
    }
    QVERIFY2(clock.elapsed() < PromptMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(link->linkLost());
    QVERIFY(!link->isOpen());
    QCOMPARE(lost.count(), 1);

    // Every later call fails at once rather than waiting out its deadline.
    clock.restart();
    QVERIFY(!link->waitForByte(LongWaitMs));
    QCOMPARE(link->bytesAvailable(), 0);
    QCOMPARE(link->write(CalibrateCommand), -1);
    QVERIFY(!link->flush());
    QVERIFY(clock.elapsed() < PromptMs);
    QCOMPARE(lost.count(), 1);
}

void TestSerialLink::lostDeviceNoticedBetweenRequests()
{
    QVERIFY(openLink());
    QSignalSpy lost(link.get(), &SerialLink::deviceLost);
    sim->dropLink();
    // Only the event loop watches the port now.
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(link->linkLost());
    QTRY_VERIFY(!link->isOpen());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!link->waitForByte(LongWaitMs));
    QVERIFY(clock.elapsed() < PromptMs);
}

void TestSerialLink::reopensAfterClose()
{
    QVERIFY(openLink());
    link->close();
    QVERIFY(openLink());
    QCOMPARE(link->write(CalibrateCommand), qint64(CalibrateCommand.size()));
    QVERIFY(link->waitForByte(LongWaitMs));
    QCOMPARE(link->read(2), QByteArray("\x22\x01", 2));
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
