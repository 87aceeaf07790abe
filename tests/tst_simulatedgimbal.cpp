#include "SimTestData.h"
#include "sim/SimulatedGimbal.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

using simtest::block;
using simtest::command;
using simtest::pattern;

namespace {

// The clock the simulator stamps its arrivals with.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Long enough for any answer of the simulator; only hit when something is wrong.
constexpr int AnswerTimeoutMs = 3000;
// How long a silence is watched before it counts as "nothing came".
constexpr int SilenceMs = 50;

const QByteArray Ack("\x12\x10", 2);

qint64 cpuTimeMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// The host's end of the pseudo-terminal, as a plain raw descriptor.
class HostPort
{
public:
    explicit HostPort(const QString &path)
    {
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~HostPort() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool isOpen() const { return fd >= 0; }

    bool send(const QByteArray &bytes)
    {
        return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // An axis command, and the wait for its bootloader to start listening.
    bool enterBootloader(const QByteArray &axisCommand)
    {
        if (!send(axisCommand))
            return false;
        QTest::qSleep(SimulatedGimbal::DefaultBootloaderStartupMs + 10);
        return true;
    }

    // Up to count bytes, waiting at most timeoutMs for them all.
    QByteArray receive(int count, int timeoutMs = AnswerTimeoutMs)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < count) {
            const int left = timeoutMs - int(clock.elapsed());
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                break;
            char buf[1024];
            const ssize_t n = ::read(fd, buf, size_t(std::min<int>(count - got.size(), 1024)));
            if (n <= 0) {
                lastReadFailed = true;
                break;
            }
            got.append(buf, int(n));
        }
        return got;
    }

    // A request that must be answered by exactly the given bytes and nothing more.
    QByteArray exchange(const QByteArray &request, int answerBytes)
    {
        if (!send(request))
            return QByteArray("send failed");
        QByteArray answer = receive(answerBytes);
        answer += receive(1, SilenceMs);
        return answer;
    }

    int fd = -1;
    bool lastReadFailed = false;
};

} // namespace

class tst_SimulatedGimbal : public QObject
{
    Q_OBJECT

private slots:
    void identityRequestGetsItsFrame_data();
    void identityRequestGetsItsFrame();
    void bootloaderExchangeProgramsTheImage();
    void faultAppliesOnce_data();
    void faultAppliesOnce();
    void axisCommandSwitchesBootloader();
    void bootloaderIgnoresInputWhileStarting();
    void droppedLinkFailsTheHostAndRestarts();
    void hostMayCloseAndReopen();
};

void tst_SimulatedGimbal::identityRequestGetsItsFrame_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("hardware") << command(0x41) << QByteArray("\x55\xBE\x05\x14\x11\x06\x0F\x3A", 8);
    QTest::newRow("firmware") << command(0x42) << QByteArray("\x55\xBF\x05\x05\x00\x02\x01\x08", 8);
    QTest::newRow("serial number")
        << command(0x40) << SimulatedGimbal::frame(0xBD, QByteArray("VT2026A0001234") + '\0');
    // The simulator must find its command behind garbage and a doubled first byte.
    QTest::newRow("after garbage") << QByteArray("\x00\x66\xBB\xBB\x66\x42", 6)
                                   << QByteArray("\x55\xBF\x05\x05\x00\x02\x01\x08", 8);
    QTest::newRow("calibration") << command(0x22) << QByteArray("\x22\x01", 2);
    QTest::newRow("unknown code") << command(0x77) << QByteArray();
}

void tst_SimulatedGimbal::identityRequestGetsItsFrame()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);

    SimulatedGimbal gimbal;
    QVERIFY(gimbal.start());
    HostPort host(gimbal.devicePath());
    QVERIFY(host.isOpen());

    QCOMPARE(host.exchange(request, answer.size()), answer);
    QCOMPARE(gimbal.received(), request);
}

void tst_SimulatedGimbal::bootloaderExchangeProgramsTheImage()
{
    QTemporaryDir saveDir;
    QVERIFY(saveDir.isValid());
    SimulatedGimbal gimbal;
    gimbal.setSaveDirectory(saveDir.path());
    QVERIFY(gimbal.start());
    HostPort host(gimbal.devicePath());
    QVERIFY(host.isOpen());

    const QByteArray full = pattern(512, 3);
    // A short last block: count byte 0x01 for six bytes, and 0x20 inside the data
    // where a block of one word would already end.
    const QByteArray tail("\x01\x02\x03\x04\x20\x20", 6);

    QVERIFY(host.enterBootloader(command(0x14)));
    QCOMPARE(host.exchange("\x21\x20", 2), Ack);
    QCOMPARE(host.exchange("\x23\x20", 2), Ack);
    QCOMPARE(host.exchange(block(full), 2), Ack);
    QCOMPARE(block(tail).mid(0, 2), QByteArray("\x27\x01", 2));
    QCOMPARE(host.exchange(block(tail), 2), Ack);
    QVERIFY(host.send("\x30\x20"));
    QTRY_COMPARE_WITH_TIMEOUT(gimbal.restartCount(1), 1, AnswerTimeoutMs);

    QCOMPARE(gimbal.image(1), full + tail);
    QCOMPARE(gimbal.eraseCount(1), 1);
    QCOMPARE(gimbal.image(0), QByteArray());
    QCOMPARE(gimbal.restartCount(0), 0);
    QFile saved(saveDir.filePath("m_y.bin"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), full + tail);
    QVERIFY(!QFile::exists(saveDir.filePath("m_x.bin")));
    QCOMPARE(gimbal.received(),
             command(0x14) + "\x21\x20\x23\x20" + block(full) + block(tail) + "\x30\x20");

    // After the restart the gimbal is back in command mode.
    QCOMPARE(host.exchange(command(0x42), 8), QByteArray("\x55\xBF\x05\x05\x00\x02\x01\x08", 8));
}

void tst_SimulatedGimbal::faultAppliesOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("wrong ack") << int(SimulatedGimbal::FaultKind::WrongAck)
                               << QByteArray("\x12\x11", 2);
    QTest::newRow("half ack") << int(SimulatedGimbal::FaultKind::HalfAck) << QByteArray("\x12");
    QTest::newRow("silent") << int(SimulatedGimbal::FaultKind::Silent) << QByteArray();
    QTest::newRow("late ack") << int(SimulatedGimbal::FaultKind::LateAck) << Ack;
}

void tst_SimulatedGimbal::faultAppliesOnce()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, answer);

    SimulatedGimbal gimbal;
    gimbal.setFault(simtest::fault(2, SimulatedGimbal::Step::Block,
                                   SimulatedGimbal::FaultKind(kind), 1, QByteArray("\x12\x11", 2),
                                   100));
    QVERIFY(gimbal.start());
    HostPort host(gimbal.devicePath());
    QVERIFY(host.isOpen());

    const QByteArray first = pattern(16, 1);
    const QByteArray second = pattern(12, 2);
    const QByteArray third = pattern(8, 5);
    QVERIFY(host.enterBootloader(command(0x15)));
    QCOMPARE(host.exchange("\x21\x20", 2), Ack);
    QCOMPARE(host.exchange("\x23\x20", 2), Ack);
    QCOMPARE(host.exchange(block(first), 2), Ack);
    QCOMPARE(host.exchange(block(second), answer.size()), answer);
    // The faulty block still counts; the next one is answered normally again.
    QCOMPARE(host.exchange(block(third), 2), Ack);
    QCOMPARE(gimbal.image(2), first + second + third);

    // The count restarts with an erase, but the fault has been used up.
    QCOMPARE(host.exchange("\x23\x20", 2), Ack);
    QCOMPARE(host.exchange(block(first), 2), Ack);
    QCOMPARE(host.exchange(block(second), 2), Ack);
    QCOMPARE(gimbal.image(2), first + second);
}

void tst_SimulatedGimbal::axisCommandSwitchesBootloader()
{
    SimulatedGimbal gimbal;
    QVERIFY(gimbal.start());
    HostPort host(gimbal.devicePath());
    QVERIFY(host.isOpen());

    // A host that gives up on x after the sync and moves on to z without a restart.
    QVERIFY(host.enterBootloader(command(0x13)));
    QCOMPARE(host.exchange("\x21\x20", 2), Ack);
    QVERIFY(host.enterBootloader(command(0x15)));
    QCOMPARE(host.exchange("\x21\x20", 2), Ack);
    QCOMPARE(host.exchange("\x23\x20", 2), Ack);
    QCOMPARE(host.exchange(block(pattern(8, 9)), 2), Ack);

    QCOMPARE(gimbal.image(2), pattern(8, 9));
    QCOMPARE(gimbal.eraseCount(2), 1);
    QCOMPARE(gimbal.eraseCount(0), 0);
    QCOMPARE(gimbal.image(0), QByteArray());
}

void tst_SimulatedGimbal::bootloaderIgnoresInputWhileStarting()
{
    constexpr int StartupMs = 40;
    SimulatedGimbal gimbal;
    gimbal.setBootloaderStartup(StartupMs);
    QVERIFY(gimbal.start());
    HostPort host(gimbal.devicePath());
    QVERIFY(host.isOpen());

    const qint64 beforeNs = steadyNs();
    // A sync in the same write as the axis command is lost, and so is one
    // written right after it; once started, the bootloader answers.
    QVERIFY(host.send(command(0x13) + "\x21\x20"));
    QCOMPARE(host.receive(2, SilenceMs), QByteArray());
    QCOMPARE(host.exchange("\x21\x20", 2), Ack);
    QVERIFY(host.send(command(0x14)));
    QVERIFY(host.send("\x21\x20"));
    QCOMPARE(host.receive(2, SilenceMs), QByteArray());
    QCOMPARE(host.exchange("\x21\x20", 2), Ack);
    const qint64 afterNs = steadyNs();

    const QVector<SimulatedGimbal::Arrival> arrivals = gimbal.arrivals();
    QStringList lines;
    for (const SimulatedGimbal::Arrival &a : arrivals)
        lines << a.line;
    QCOMPARE(lines, QStringList({"axis x: bootloader", "x: starting, 2 bytes ignored", "x: sync",
                                 "axis y: bootloader", "y: starting, 2 bytes ignored", "y: sync"}));
    // Arrival times are the simulator's reads, in order, on this process's
    // steady clock while the host was talking; a sync answered came no
    // sooner than the start-up after its axis command.
    for (int i = 1; i < arrivals.size(); ++i)
        QVERIFY(arrivals.at(i).ns >= arrivals.at(i - 1).ns);
    QVERIFY(arrivals.first().ns >= beforeNs);
    QVERIFY(arrivals.last().ns <= afterNs);
    QVERIFY(arrivals.at(2).ns - arrivals.at(0).ns >= qint64(StartupMs) * 1000000);
    QVERIFY(arrivals.at(5).ns - arrivals.at(3).ns >= qint64(StartupMs) * 1000000);

    // Forgotten with the received bytes.
    gimbal.clearReceived();
    QVERIFY(gimbal.arrivals().isEmpty());
}

void tst_SimulatedGimbal::droppedLinkFailsTheHostAndRestarts()
{
    SimulatedGimbal gimbal;
    gimbal.setFault(
        simtest::fault(0, SimulatedGimbal::Step::Erase, SimulatedGimbal::FaultKind::DropLink));
    QVERIFY(gimbal.start());
    const QString firstPath = gimbal.devicePath();
    HostPort host(firstPath);
    QVERIFY(host.isOpen());

    QVERIFY(host.enterBootloader(command(0x13)));
    QCOMPARE(host.exchange("\x21\x20", 2), Ack);
    QVERIFY(host.send("\x23\x20"));
    QCOMPARE(host.receive(1), QByteArray());
    QVERIFY(host.lastReadFailed);
    QTRY_VERIFY_WITH_TIMEOUT(!gimbal.isRunning(), AnswerTimeoutMs);
    // The dropped erase did not happen.
    QCOMPARE(gimbal.eraseCount(0), 0);

    // Plugged in again: a new device, in command mode, the fault used up.
    host.close();
    QVERIFY(gimbal.start());
    HostPort again(gimbal.devicePath());
    QVERIFY(again.isOpen());
    QCOMPARE(again.exchange(command(0x42), 8), QByteArray("\x55\xBF\x05\x05\x00\x02\x01\x08", 8));
    QVERIFY(again.enterBootloader(command(0x13)));
    QCOMPARE(again.exchange("\x21\x20", 2), Ack);
    QCOMPARE(again.exchange("\x23\x20", 2), Ack);
    QCOMPARE(gimbal.eraseCount(0), 1);

    // Pulling the cable from outside fails the host in the same way.
    gimbal.dropLink();
    QCOMPARE(again.receive(1), QByteArray());
    QVERIFY(again.lastReadFailed);
    QVERIFY(!again.send(command(0x42)));
}

void tst_SimulatedGimbal::hostMayCloseAndReopen()
{
    SimulatedGimbal gimbal;
    QVERIFY(gimbal.start());
    {
        HostPort host(gimbal.devicePath());
        QVERIFY(host.isOpen());
        QCOMPARE(host.exchange(command(0x41), 8).size(), 8);
    }
    // With no host on the port the simulator sleeps instead of spinning on a hang-up.
    const qint64 cpuBefore = cpuTimeMs();
    QTest::qSleep(300);
    QVERIFY2(cpuTimeMs() - cpuBefore < 150, "the simulator is busy without a host");

    // Unsolicited bytes reach the host that opens the port next.
    HostPort host(gimbal.devicePath());
    QVERIFY(host.isOpen());
    QVERIFY(gimbal.isRunning());
    gimbal.inject("\x01\x02\x03");
    QCOMPARE(host.receive(3), QByteArray("\x01\x02\x03"));
    QCOMPARE(host.exchange(command(0x40), 19).size(), 19);
}

QTEST_GUILESS_MAIN(tst_SimulatedGimbal)
#include "tst_simulatedgimbal.moc"
