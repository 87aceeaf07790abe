#include "SimTestData.h"
#include "sim/GimbalModel.h"

#include <QtTest>

// The simulated gimbal's model in-process: bytes go in with made-up read
// times, answers come out with the times they may leave. No line, no clock.

using simtest::block;
using simtest::command;
using simtest::fault;
using simtest::pattern;

namespace {

using Answer = GimbalModel::Answer;
using FaultKind = GimbalModel::FaultKind;
using Step = GimbalModel::Step;

constexpr qint64 Ms = 1000000;
// Far from 0, so that a time taken as "no time" would show.
constexpr qint64 T0 = 1000000 * Ms;
const QByteArray Ack("\x12\x10", 2);
const QByteArray Sync("\x21\x20", 2);
const QByteArray Erase("\x23\x20", 2);
const QByteArray Restart("\x30\x20", 2);

// All answers due by nowNs, as "bytes@ms after T0" (a flood as "flood:ms@ms").
QStringList take(GimbalModel &model, qint64 nowNs)
{
    QStringList out;
    for (const Answer &a : model.takeAnswers(nowNs)) {
        const QString what = a.floodNs > 0 ? QStringLiteral("flood:%1").arg(double(a.floodNs) / Ms)
                                           : QString::fromLatin1(a.bytes.toHex(' '));
        out << what + QStringLiteral("@%1").arg(double(a.dueNs - T0) / Ms);
    }
    return out;
}

QString at(const QByteArray &bytes, double ms)
{
    return QString::fromLatin1(bytes.toHex(' ')) + QStringLiteral("@%1").arg(ms);
}

QStringList acks(int count, double ms)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << at(Ack, ms);
    return out;
}

// A model in the bootloader of axis, listening from T0 on.
void enterAt(GimbalModel &model, int axis)
{
    model.receive(command(quint8(0x13 + axis)), T0 - GimbalModel::DefaultBootloaderStartupMs * Ms);
}

} // namespace

class tst_GimbalModel : public QObject
{
    Q_OBJECT

private slots:
    void commandIsAnswered_data();
    void commandIsAnswered();
    void answersKeepTheirTimesAndOrder();
    void silentIdentityAndCalibration();
    void bootloaderExchangeProgramsTheImage();
    void startupIgnoresEarlyBytes_data();
    void startupIgnoresEarlyBytes();
    void pacingHoldsAnswers_data();
    void pacingHoldsAnswers();
    void faultAppliesOnce_data();
    void faultAppliesOnce();
    void droppedLinkEndsTheFeed();
    void restartFaults();
    void requestFraming_data();
    void requestFraming();
    void axisCommandInsideBootloader();
    void upgradeChangesTheFirmware();
};

void tst_GimbalModel::commandIsAnswered_data()
{
    QTest::addColumn<QList<QByteArray>>("feeds");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("line");

    const QByteArray firmware("\x55\xBF\x05\x05\x00\x02\x01\x08", 8);
    QTest::newRow("hardware") << QList<QByteArray>{command(0x41)}
                              << QByteArray("\x55\xBE\x05\x14\x11\x06\x0F\x3A", 8)
                              << "identity 0x41";
    QTest::newRow("firmware") << QList<QByteArray>{command(0x42)} << firmware << "identity 0x42";
    QTest::newRow("serial number")
        << QList<QByteArray>{command(0x40)} << QByteArray("\x55\xBD\x10VT2026A0001234\x00\x0F", 19)
        << "identity 0x40";
    QTest::newRow("after garbage") << QList<QByteArray>{QByteArray("\x00\x66\xBB\xBB\x66\x42", 6)}
                                   << firmware << "identity 0x42";
    QTest::newRow("split over reads")
        << QList<QByteArray>{QByteArray("\xBB"), QByteArray("\x66"), QByteArray("\x42")} << firmware
        << "identity 0x42";
    QTest::newRow("calibration") << QList<QByteArray>{command(0x22)} << QByteArray("\x22\x01", 2)
                                 << "calibration";
    QTest::newRow("unknown code") << QList<QByteArray>{command(0x77)} << QByteArray()
                                  << "unknown command 0x77";
}

void tst_GimbalModel::commandIsAnswered()
{
    QFETCH(QList<QByteArray>, feeds);
    QFETCH(QByteArray, answer);
    QFETCH(QString, line);

    GimbalModel model;
    QStringList lines;
    QByteArray sent;
    // One read per millisecond; the answer is due when the command's last byte was read.
    const qint64 last = T0 + (feeds.size() - 1) * Ms;
    for (int i = 0; i < feeds.size(); ++i) {
        lines += model.receive(feeds.at(i), T0 + i * Ms);
        sent += feeds.at(i);
    }
    QCOMPARE(lines, QStringList{line});
    QCOMPARE(model.received(), sent);
    QCOMPARE(model.arrivals().size(), 1);
    QCOMPARE(model.arrivals().first().ns, last);
    if (answer.isEmpty()) {
        QCOMPARE(model.nextAnswerNs(), GimbalModel::Never);
        return;
    }
    QCOMPARE(model.nextAnswerNs(), last);
    QCOMPARE(take(model, last - 1), QStringList());
    QCOMPARE(take(model, last), QStringList{at(answer, double(last - T0) / Ms)});
    // Handed out once.
    QCOMPARE(take(model, last + 1000 * Ms), QStringList());
}

void tst_GimbalModel::answersKeepTheirTimesAndOrder()
{
    GimbalModel model;
    // Pieces count their delays from the one before; an empty piece only waits.
    model.setIdentityReply(0x41, {{"ab", 0}, {"cd", 20}, {"", 5}, {"ef", 5}});
    model.setCalibrationReply("ok", 10);
    model.receive(command(0x41), T0);
    // Due at 11 ms, but it waits behind the identity's last piece.
    model.receive(command(0x22), T0 + 1 * Ms);

    QCOMPARE(take(model, T0 + 29 * Ms), QStringList({at("ab", 0), at("cd", 20)}));
    QCOMPARE(model.nextAnswerNs(), T0 + 30 * Ms);
    QCOMPARE(take(model, T0 + 30 * Ms), QStringList({at("ef", 30), at("ok", 30)}));
    QCOMPARE(model.nextAnswerNs(), GimbalModel::Never);
}

void tst_GimbalModel::silentIdentityAndCalibration()
{
    GimbalModel model;
    model.setIdentityReply(0x42, {});
    model.setCalibrationReply(QByteArray());
    QCOMPARE(model.receive(command(0x42) + command(0x22) + command(0x40), T0),
             QStringList({"identity 0x42 (silent)", "calibration (silent)", "identity 0x40"}));
    QCOMPARE(take(model, T0).size(), 1);

    model.setIdentitySilent();
    QCOMPARE(model.receive(command(0x40) + command(0x41), T0 + Ms),
             QStringList({"identity 0x40 (silent)", "identity 0x41 (silent)"}));
    QCOMPARE(model.nextAnswerNs(), GimbalModel::Never);
}

void tst_GimbalModel::bootloaderExchangeProgramsTheImage()
{
    GimbalModel model;
    QList<int> sunk;
    model.setImageSink([&](int axis, const QByteArray &image) {
        // Kept before the restart is counted, so that whoever sees the count finds the image.
        sunk << axis << image.size() << model.restartCount(axis);
        return QString();
    });
    const QByteArray full = pattern(512, 3);
    // A short last block: count byte 0x01 for six bytes, and 0x20 inside the
    // data where a block of one word would already end.
    const QByteArray tail("\x01\x02\x03\x04\x20\x20", 6);

    QCOMPARE(model.receive(command(0x14), T0 - 30 * Ms), QStringList{"axis y: bootloader"});
    QCOMPARE(model.receive(Sync, T0), QStringList{"y: sync"});
    QCOMPARE(model.receive(Erase, T0 + 1 * Ms), QStringList{"y: erase"});
    QCOMPARE(model.receive(block(full), T0 + 2 * Ms), QStringList{"y: block 1 (512 bytes)"});
    QCOMPARE(model.receive(block(tail), T0 + 3 * Ms), QStringList{"y: block 2 (6 bytes)"});
    QCOMPARE(take(model, T0 + 3 * Ms),
             QStringList({at(Ack, 0), at(Ack, 1), at(Ack, 2), at(Ack, 3)}));
    QCOMPARE(model.eraseCount(1), 1);
    QCOMPARE(model.image(1), full + tail);

    QCOMPARE(model.receive(Restart, T0 + 4 * Ms), QStringList{"y: restart, 518 bytes"});
    QCOMPARE(sunk, QList<int>({1, 518, 0}));
    QCOMPARE(model.restartCount(1), 1);
    QCOMPARE(model.nextAnswerNs(), GimbalModel::Never);
    QCOMPARE(model.image(0), QByteArray());
    QCOMPARE(model.restartCount(0), 0);

    // Back in command mode; a second erase of the axis starts its image over.
    QCOMPARE(model.receive(command(0x42), T0 + 5 * Ms), QStringList{"identity 0x42"});
    QCOMPARE(take(model, T0 + 5 * Ms).size(), 1);
    model.receive(command(0x14), T0 + 6 * Ms);
    model.receive(Erase, T0 + 40 * Ms);
    QCOMPARE(model.image(1), QByteArray());
    QCOMPARE(model.eraseCount(1), 2);

    // An image that cannot be kept is logged and the restart still counts.
    model.setImageSink([](int, const QByteArray &) { return QStringLiteral("disk full"); });
    QCOMPARE(model.receive(Restart, T0 + 41 * Ms),
             QStringList({"y: restart, 0 bytes", "y: cannot save image: disk full"}));
    QCOMPARE(model.restartCount(1), 2);

    // The records, and forgetting them.
    QVERIFY(model.received().startsWith(command(0x14) + Sync + Erase + block(full)));
    QCOMPARE(model.arrivals().first().ns, T0 - 30 * Ms);
    QCOMPARE(model.arrivals().last().ns, T0 + 41 * Ms);
    model.clearReceived();
    QCOMPARE(model.received(), QByteArray());
    QVERIFY(model.arrivals().isEmpty());
    QCOMPARE(model.eraseCount(1), 2);
    QCOMPARE(model.restartCount(1), 2);
}

void tst_GimbalModel::startupIgnoresEarlyBytes_data()
{
    QTest::addColumn<int>("startupMs");
    QTest::addColumn<int>("listensFromMs");

    QTest::newRow("default") << -1 << 30;
    QTest::newRow("longer") << 45 << 45;
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("negative counts as none") << -20 << 0;
}

void tst_GimbalModel::startupIgnoresEarlyBytes()
{
    QFETCH(int, startupMs);
    QFETCH(int, listensFromMs);

    GimbalModel model;
    if (startupMs != -1)
        model.setBootloaderStartup(startupMs);

    // A sync in the same read as the axis command, and one just before the
    // bootloader listens, are lost; one at that moment is answered.
    const QStringList lines = model.receive(command(0x13) + Sync, T0);
    if (listensFromMs == 0) {
        QCOMPARE(lines, QStringList({"axis x: bootloader", "x: sync"}));
        QCOMPARE(take(model, T0), QStringList{at(Ack, 0)});
        return;
    }
    QCOMPARE(lines, QStringList({"axis x: bootloader", "x: starting, 2 bytes ignored"}));
    const qint64 ready = T0 + listensFromMs * Ms;
    QCOMPARE(model.receive(Sync, ready - 1), QStringList{"x: starting, 2 bytes ignored"});
    QCOMPARE(model.nextAnswerNs(), GimbalModel::Never);
    QCOMPARE(model.receive(Sync, ready), QStringList{"x: sync"});
    QCOMPARE(take(model, ready), QStringList{at(Ack, listensFromMs)});

    // Each axis command starts the wait again.
    model.receive(command(0x15), ready + Ms);
    QCOMPARE(model.receive(Sync, ready + Ms + listensFromMs * Ms - 1),
             QStringList{"z: starting, 2 bytes ignored"});
    QCOMPARE(model.receive(Sync, ready + Ms + listensFromMs * Ms), QStringList{"z: sync"});
}

void tst_GimbalModel::pacingHoldsAnswers_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<qint64>("dueNs"); // after the request's first byte

    // Request and answer bytes, ten bits each.
    QTest::newRow("sync at 115200") << 115200 << Sync << qint64(4) * 10 * 1000000000 / 115200;
    QTest::newRow("sync at 9600") << 9600 << Sync << qint64(4) * 10 * 1000000000 / 9600;
    QTest::newRow("full block at 115200")
        << 115200 << block(pattern(512, 1)) << qint64(515 + 2) * 10 * 1000000000 / 115200;
    QTest::newRow("no pacing") << 0 << block(pattern(512, 1)) << qint64(0);
}

void tst_GimbalModel::pacingHoldsAnswers()
{
    QFETCH(int, baud);
    QFETCH(QByteArray, request);
    QFETCH(qint64, dueNs);

    GimbalModel model;
    model.setPacing(baud);
    enterAt(model, 0);
    model.receive(request, T0);
    QCOMPARE(model.nextAnswerNs(), T0 + dueNs);
    QCOMPARE(model.takeAnswers(T0 + dueNs - 1).size(), 0);
    QCOMPARE(model.takeAnswers(T0 + dueNs).size(), 1);

    // Counted from the request's first byte, when the request comes in two reads.
    GimbalModel split;
    split.setPacing(baud);
    enterAt(split, 0);
    split.receive(request.left(1), T0);
    split.receive(request.mid(1), T0 + 1000);
    QCOMPARE(split.nextAnswerNs(), std::max(T0 + dueNs, T0 + 1000));

    // An answer never leaves before its request was read in full.
    GimbalModel slow;
    slow.setPacing(baud);
    enterAt(slow, 0);
    slow.receive(request.left(1), T0);
    slow.receive(request.mid(1), T0 + 500 * Ms);
    QCOMPARE(slow.nextAnswerNs(), std::max(T0 + dueNs, T0 + 500 * Ms));
}

void tst_GimbalModel::faultAppliesOnce_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("answer"); // to the faulty request, read at 200 ms

    const QByteArray wrong("\x12\x11", 2);
    QTest::newRow("wrong ack at the sync")
        << int(Step::Sync) << int(FaultKind::WrongAck) << "z: sync [fault: wrong-ack]"
        << QStringList{at(wrong, 200)};
    QTest::newRow("half ack at the erase")
        << int(Step::Erase) << int(FaultKind::HalfAck) << "z: erase [fault: half-ack]"
        << QStringList{at("\x12", 200)};
    QTest::newRow("silent block") << int(Step::Block) << int(FaultKind::Silent)
                                  << "z: block 2 (12 bytes) [fault: silent]" << QStringList();
    QTest::newRow("late ack of a block")
        << int(Step::Block) << int(FaultKind::LateAck) << "z: block 2 (12 bytes) [fault: late-ack]"
        << QStringList{at(Ack, 200 + 300)};
    QTest::newRow("flood at the erase")
        << int(Step::Erase) << int(FaultKind::Flood) << "z: erase [fault: flood]"
        << QStringList{"flood:300@200"};
}

void tst_GimbalModel::faultAppliesOnce()
{
    QFETCH(int, step);
    QFETCH(int, kind);
    QFETCH(QString, line);
    QFETCH(QStringList, answer);

    GimbalModel model;
    model.setFault(fault(2, Step(step), FaultKind(kind), 1, QByteArray("\x12\x11", 2), 300));
    const QList<QByteArray> steps{Sync, Erase, block(pattern(16, 1)), block(pattern(12, 2))};
    const int faulty = step == int(Step::Block) ? 3 : step;

    // The fault waits for its axis.
    enterAt(model, 0);
    for (const QByteArray &s : steps)
        model.receive(s, T0);
    QCOMPARE(take(model, T0), acks(4, 0));

    // Each request alone, its answers taken before the next.
    model.receive(command(0x15), T0 + 100 * Ms);
    QStringList lines;
    for (int i = 0; i < steps.size(); ++i) {
        lines += model.receive(steps.at(i), T0 + 200 * Ms);
        const QStringList got = take(model, T0 + 1000 * Ms);
        if (i == faulty)
            QCOMPARE(got, answer);
        else
            QCOMPARE(got, QStringList{at(Ack, 200)});
    }
    QCOMPARE(lines.at(faulty), line);
    // The request still took effect.
    QCOMPARE(model.eraseCount(2), 1);
    QCOMPARE(model.image(2), pattern(16, 1) + pattern(12, 2));

    // Used up: the same exchange again is answered in full.
    QStringList again;
    for (const QByteArray &s : steps)
        again += model.receive(s, T0 + 2000 * Ms);
    QCOMPARE(take(model, T0 + 2000 * Ms), acks(4, 2000));
    QVERIFY2(!again.join(' ').contains("fault"), qPrintable(again.join(", ")));
}

void tst_GimbalModel::droppedLinkEndsTheFeed()
{
    GimbalModel model;
    model.setFault(fault(0, Step::Erase, FaultKind::DropLink));
    model.setPacing(9600);
    enterAt(model, 0);

    // The sync's paced answer is still pending when the erase drops the link;
    // the bytes behind the erase are not looked at.
    QCOMPARE(model.receive(Sync + Erase + block(pattern(8, 1)), T0),
             QStringList({"x: sync", "x: erase [fault: drop]"}));
    QVERIFY(model.linkDropped());
    QCOMPARE(model.nextAnswerNs(), GimbalModel::Never);
    QCOMPARE(model.eraseCount(0), 0);
    QCOMPARE(model.received(), command(0x13) + Sync + Erase + block(pattern(8, 1)));

    // A fresh line: command mode, the fault used up, the records kept.
    model.reconnect();
    QVERIFY(!model.linkDropped());
    QCOMPARE(model.receive(command(0x42), T0 + Ms), QStringList{"identity 0x42"});
    model.receive(command(0x13), T0 + 2 * Ms);
    QCOMPARE(model.receive(Erase, T0 + 40 * Ms), QStringList{"x: erase"});
    QCOMPARE(model.eraseCount(0), 1);
    QVERIFY(model.received().startsWith(command(0x13) + Sync + Erase));

    // A line that goes away by itself.
    QCOMPARE(model.lineLost(T0 + 50 * Ms), QStringList{"link lost"});
    QVERIFY(model.linkDropped());
    QCOMPARE(model.nextAnswerNs(), GimbalModel::Never);
}

void tst_GimbalModel::restartFaults()
{
    GimbalModel model;
    int sunk = 0;
    model.setImageSink([&](int, const QByteArray &) {
        ++sunk;
        return QString();
    });
    model.setFault(fault(1, Step::Restart, FaultKind::Silent));

    // A silent restart is ignored: the bootloader stays and answers.
    enterAt(model, 1);
    QCOMPARE(model.receive(Restart, T0), QStringList{"y: restart, 0 bytes [fault: silent]"});
    QCOMPARE(model.restartCount(1), 0);
    QCOMPARE(sunk, 0);
    model.receive(Sync, T0 + Ms);
    QCOMPARE(take(model, T0 + Ms), QStringList{at(Ack, 1)});

    // A restart with a wrong answer still restarts, and sends it.
    model.setFault(fault(1, Step::Restart, FaultKind::WrongAck, 0, "\x99"));
    QCOMPARE(model.receive(Restart, T0 + 2 * Ms),
             QStringList{"y: restart, 0 bytes [fault: wrong-ack]"});
    QCOMPARE(take(model, T0 + 2 * Ms), QStringList{at("\x99", 2)});
    QCOMPARE(model.restartCount(1), 1);
    QCOMPARE(sunk, 1);

    // A dropped restart does not happen.
    model.setFault(fault(1, Step::Restart, FaultKind::DropLink));
    model.receive(command(0x14), T0 + 3 * Ms);
    QCOMPARE(model.receive(Restart, T0 + 40 * Ms),
             QStringList{"y: restart, 0 bytes [fault: drop]"});
    QVERIFY(model.linkDropped());
    QCOMPARE(model.restartCount(1), 1);
    QCOMPARE(sunk, 1);
}

void tst_GimbalModel::requestFraming_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("image");

    const QByteArray word("\x01\x02\x03\x04", 4);
    // A block ends at a 0x20 that ends its read, or at the third extra byte.
    QTest::newRow("0x20 inside the last bytes")
        << QList<QByteArray>{block(word + "\x20\x20")} << QStringList{"x: block 1 (6 bytes)"}
        << word + "\x20\x20";
    QTest::newRow("three extra bytes")
        << QList<QByteArray>{block(word + "\x20\x20\x20") + Sync}
        << QStringList({"x: block 1 (7 bytes)", "x: sync"}) << word + "\x20\x20\x20";
    QTest::newRow("read ends where the block may end")
        << QList<QByteArray>{QByteArray("\x27\x01", 2) + word + '\x20', QByteArray("\x20\x20")}
        << QStringList({"x: block 1 (4 bytes)", "x: ignored 0x20", "x: ignored 0x20"}) << word;
    QTest::newRow("one word, in two reads")
        << QList<QByteArray>{QByteArray("\x27\x01\x01\x02", 4), QByteArray("\x03\x04\x20", 3)}
        << QStringList{"x: block 1 (4 bytes)"} << word;
    QTest::newRow("no end") << QList<QByteArray>{QByteArray("\x27\x01", 2) + word + word}
                            << QStringList{"x: malformed block dropped"} << QByteArray();
    QTest::newRow("empty block") << QList<QByteArray>{QByteArray("\x27\x00\x20", 3)}
                                 << QStringList{"x: block 1 (0 bytes)"} << QByteArray();
    QTest::newRow("request not closed")
        << QList<QByteArray>{QByteArray("\x21\x23\x20", 3)}
        << QStringList({"x: request 0x21 not closed", "x: erase"}) << QByteArray();
    QTest::newRow("unknown request") << QList<QByteArray>{QByteArray("\x44\x21\x20", 3)}
                                     << QStringList({"x: ignored 0x44", "x: sync"}) << QByteArray();
}

void tst_GimbalModel::requestFraming()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, image);

    GimbalModel model;
    enterAt(model, 0);
    QStringList got;
    for (int i = 0; i < reads.size(); ++i)
        got += model.receive(reads.at(i), T0 + i * Ms);
    QCOMPARE(got, lines);
    QCOMPARE(model.image(0), image);
}

void tst_GimbalModel::axisCommandInsideBootloader()
{
    GimbalModel model;
    enterAt(model, 0);
    // A host that gives up on x after the sync and moves on to z without a restart.
    model.receive(Sync, T0);
    QCOMPARE(model.receive(command(0x15) + Sync, T0 + Ms),
             QStringList({"axis z: bootloader", "z: starting, 2 bytes ignored"}));
    QCOMPARE(model.receive(command(0x77), T0 + 40 * Ms), QStringList{"z: ignored command 0x77"});
    QCOMPARE(model.receive(Erase + block(pattern(8, 9)), T0 + 40 * Ms),
             QStringList({"z: erase", "z: block 1 (8 bytes)"}));
    QCOMPARE(take(model, T0 + 40 * Ms), QStringList({at(Ack, 0), at(Ack, 40), at(Ack, 40)}));
    QCOMPARE(model.image(2), pattern(8, 9));
    QCOMPARE(model.eraseCount(2), 1);
    QCOMPARE(model.eraseCount(0), 0);
    QCOMPARE(model.image(0), QByteArray());
}

QTEST_GUILESS_MAIN(tst_GimbalModel)
#include "tst_gimbalmodel.moc"

void tst_GimbalModel::upgradeChangesTheFirmware()
{
    GimbalModel model;
    const QByteArray after = GimbalModel::frame(0xBF, QByteArray("\x07\x00\x03\x02", 4));
    model.setIdentityAfterUpgrade(0x42, {{after, 0}});
    model.setBootTime(500);
    const QByteArray before = GimbalModel::frame(0xBF, GimbalModel::defaultFirmware);
    auto firmwareAt = [&](qint64 atNs) {
        model.receive(command(0x42), atNs);
        const QVector<Answer> answers = model.takeAnswers(atNs);
        return answers.isEmpty() ? QByteArray() : answers.first().bytes;
    };

    // Two axes restarted are not an upgrade yet.
    qint64 t = T0;
    for (int axis = 0; axis < 2; ++axis) {
        model.receive(command(quint8(0x13 + axis)), t);
        model.receive(Restart, t += 40 * Ms);
        QCOMPARE(firmwareAt(t += Ms), before);
    }
    model.receive(command(0x15), t += Ms);
    model.receive(Restart, t += 40 * Ms);
    const qint64 restarted = t;
    // Silent while the new firmware starts, then the new version; the other
    // requests keep their answers.
    QCOMPARE(firmwareAt(restarted + 499 * Ms), QByteArray());
    QCOMPARE(model.arrivals().last().line, QStringLiteral("identity 0x42 (silent)"));
    QCOMPARE(firmwareAt(restarted + 500 * Ms), after);
    model.receive(command(0x40), restarted + 501 * Ms);
    QCOMPARE(model.takeAnswers(restarted + 501 * Ms).first().bytes,
             GimbalModel::frame(0xBD, GimbalModel::defaultSerialNumber + '\0'));
}
