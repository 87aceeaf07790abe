/*
 * Drives Orlenk_Uploader through complete and broken uploads and compares its return code and
 * recorded failure with what the simulated gimbal received, programmed and restarted. A bench with
 * link, simulator and temporary directory is set up before a test or data row and torn down after
 * it. A test then writes an image file, puts one axis's bootloader in charge, and only then calls
 * uploadImage(), which blocks until it has a result. The simulator may still be reading at that
 * point, so its state is polled before exact comparisons. The two data tables hold expected wire
 * bytes and progress values worked out by hand.
 */
#include "BootloaderLink.h"
#include "SimTestData.h"
#include "UpgradeTestData.h"
#include "port/SerialLink.h"
#include "sim/SimulatedGimbal.h"
#include "upgrade/Orlenk_Uploader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace upgradetest;
using simtest::fault;
using Fault = SimulatedGimbal::Fault;
using FaultKind = SimulatedGimbal::FaultKind;
using Step = SimulatedGimbal::Step;
using At = UpgradeFailure::Step;
// A data column stores its values in a QVariant, which needs the type declared as a metatype. The
// macro specialises a template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(SimulatedGimbal::Fault)
Q_DECLARE_METATYPE(UpgradeFailure::Step)

namespace {
// Loose lower bound of a block's acknowledgement window (1000 ms).
constexpr int BlockWindowAtLeastMs = 950;
} // namespace

// The uploader on a real serial link to the simulated gimbal, in this thread.
class tst_Uploader : public QObject, private upgradetest::UploaderBench
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and again before each data row, with
    // cleanup() after it, so a fault, a received byte or a restart count from one row cannot reach
    // the next.
    void init();
    void cleanup();

    void upload_data();
    void upload();
    void failure_data();
    void failure();
    void drainsStaleInput();
    void portThatWillNotOpen();
    void imageShrinksDuringUpload();

private:
    // Puts the simulator's bootloader for axis in charge, as the Worker's axis command does.
    void enterBootloader(int axis);
};

void tst_Uploader::init()
{
    // The bench can fail before it has made a link, so the pointer is tested before its error text
    // is asked for.
    QVERIFY2(startBench(), link ? qPrintable(link->errorString()) : "no simulator");
}

void tst_Uploader::cleanup()
{
    stopBench();
}

void tst_Uploader::enterBootloader(int axis)
{
    // The qualified name is needed: the member of the same name hides the free function here.
    QVERIFY(upgradetest::enterBootloader(*link, *sim, axis));
}

void tst_Uploader::upload_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("axis");    // given to the uploader
    QTest::addColumn<int>("simAxis"); // whose bootloader answers
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<QByteArray>("counts");

    // The x axis ends at 57. The first value is 1 + 56 x 512 / 1000 = 29.7, cut to 29; the second
    // would be 58 and is held at 57. The count byte is the block's length in whole words of four
    // bytes: 512 / 4 = 0x80 and 488 / 4 = 0x7A.
    QTest::newRow("1000 bytes on x") << 1000 << 0 << 0 << QList<int>{29, 57} << bytes({0x80, 0x7A});
    QTest::newRow("2048 bytes on y")
        << 2048 << 1 << 1 << QList<int>{62, 67, 72, 77} << bytes({0x80, 0x80, 0x80, 0x80});
    // 23 x 512 / 1030 = 11.4 and 23 x 1024 / 1030 = 22.9; the last value is 100, not 107.
    QTest::newRow("1030 bytes on z, 6-byte last block")
        << 1030 << 2 << 2 << QList<int>{88, 99, 100} << bytes({0x80, 0x80, 0x01});
    // Truncated, not rounded: 20 x 512 / 1030 = 9.94 and 20 x 1024 / 1030 = 19.9.
    QTest::newRow("1030 bytes on y, values truncated")
        << 1030 << 1 << 1 << QList<int>{66, 76, 77} << bytes({0x80, 0x80, 0x01});
    // 56 x 512 / 6144 = 4.67: the first value is 5, not 6.
    QTest::newRow("6144 bytes on x, values truncated")
        << 6144 << 0 << 0 << QList<int>{5, 10, 15, 19, 24, 29, 33, 38, 43, 47, 52, 57}
        << QByteArray(12, char(0x80));
    // 3 / 4 gives a count of 0, yet the block is sent with its three bytes, and upload() expects
    // them in the programmed image. Progress goes straight to the axis's end value.
    QTest::newRow("3 bytes: no whole word") << 3 << 0 << 0 << QList<int>{57} << bytes({0x00});
    QTest::newRow("empty image: erase, no block, restart")
        << 0 << 0 << 0 << QList<int>{} << QByteArray();
    // The uploader is given an index without a progress range while axis 0 answers, which is why
    // the two axes are separate columns. The upload itself must still succeed; the second block
    // has 88 bytes, so its count is 22, or 0x16.
    QTest::newRow("axis index 3: no progress")
        << 600 << 3 << 0 << QList<int>{} << bytes({0x80, 0x16});
}

void tst_Uploader::upload()
{
    QFETCH(int, size);
    QFETCH(int, axis);
    QFETCH(int, simAxis);
    QFETCH(QList<int>, progress);
    QFETCH(QByteArray, counts);

    const QByteArray image = pattern(size, axis + 1);
    const QString path = writeImage(image);
    QVERIFY(!path.isEmpty());
    enterBootloader(simAxis);

    Orlenk_Uploader uploader(link.get());
    QSignalSpy progressSpy(&uploader, &Orlenk_Uploader::upgradeProgressChanged);
    QSignalSpy statusSpy(&uploader, &Orlenk_Uploader::upgradeStatusChanged);
    DebugCapture capture;
    QCOMPARE(uploader.uploadImage(path, axis), 0);
    QCOMPARE(uploader.failure(), UpgradeFailure());

    QList<int> values;
    for (const QList<QVariant> &args : qAsConst(progressSpy))
        values << args.at(0).toInt();
    QCOMPARE(values, progress);
    QCOMPARE(statusSpy.count(), 0);

    const QString a = QString::number(axis);
    // The log is compared whole and in order, so an additional, missing or reworded line fails the
    // test.
    QCOMPARE(capture.lines(),
             QStringList({"sync success: " + a, "fw_size : " + QString::number(size) + " " + a,
                          "Begin erase " + a, "erase success " + a, "Begin program " + a,
                          "program:" + a, "Deleting " + path}));

    // Waiting for the restart first gives the simulator time to take in the end of the upload; the
    // comparisons below are made once and would otherwise run too early.
    QTRY_COMPARE(sim->restartCount(simAxis), 1);
    QCOMPARE(sim->received(), uploadRequests(image));
    QCOMPARE(sim->image(simAxis), image);
    QCOMPARE(sim->eraseCount(simAxis), 1);
    // The count byte of every block, picked from the wire.
    QByteArray seen;
    // Offset 4 skips the two bytes each of sync and erase. A block takes 3 + n bytes: 0x27, the
    // count, n data bytes and 0x20. For 1000 bytes the blocks start at 4 and at 4 + 3 + 512 = 519.
    for (int offset = 4, left = size; left > 0; left -= 512) {
        const int n = qMin(left, 512);
        QCOMPARE(int(quint8(sim->received().at(offset))), 0x27);
        seen += sim->received().at(offset + 1);
        QCOMPARE(int(quint8(sim->received().at(offset + 2 + n))), 0x20);
        offset += 3 + n;
    }
    QCOMPARE(seen, counts);
    QVERIFY(!QFileInfo::exists(path));
}

void tst_Uploader::failure_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<At>("step");
    QTest::addColumn<int>("block");
    // Loose lower bound of the time the upload takes: a time-out waited out.
    QTest::addColumn<int>("atLeastMs");

    // failure() builds its image from the same arguments; change both together, or the expected
    // wire bytes no longer match.
    const QByteArray image = pattern(1200, 7); // blocks of 512, 512 and 176 bytes
    const QByteArray sync = bytes({0x21, 0x20});
    const QByteArray erase = sync + bytes({0x23, 0x20});
    const QByteArray wrong1 = bytes({0x12, 0x11});
    const QByteArray wrong2 = bytes({0x13, 0x10});

    QTest::newRow("sync answered 0x12 0x11")
        << fault(0, Step::Sync, FaultKind::WrongAck, 0, wrong1) << "m_x.bin" << -5 << sync << true
        << At::Sync << 0 << 0;
    QTest::newRow("sync answered 0x13 0x10")
        << fault(0, Step::Sync, FaultKind::WrongAck, 0, wrong2) << "m_x.bin" << -5 << sync << true
        << At::Sync << 0 << 0;
    // The suffix test is case-sensitive and comes after the sync but before the erase, so the sync
    // is on the wire and the file is kept.
    QTest::newRow("name ends in .BIN")
        << Fault() << "m_x.BIN" << -1 << sync << true << At::Name << 0 << 0;
    // An empty name makes failure() write other.bin and ask for m_x.bin. Kept is false here
    // because the file never existed, not because it was deleted.
    QTest::newRow("image file missing")
        << Fault() << "" << -2 << sync << false << At::ImageOpen << 0 << 0;
    // From the erase on, the image file is gone after a failure too, unlike in the sync and name
    // rows above.
    QTest::newRow("erase answered 0x13 0x10")
        << fault(0, Step::Erase, FaultKind::WrongAck, 0, wrong2) << "m_x.bin" << -5 << erase
        << false << At::Erase << 0 << 0;
    QTest::newRow("link dropped at the erase")
        << fault(0, Step::Erase, FaultKind::DropLink) << "m_x.bin" << -138 << erase << false
        << At::Erase << 0 << 0;
    QTest::newRow("erase answered late")
        << fault(0, Step::Erase, FaultKind::LateAck, 0, {}, 300) << "m_x.bin" << 0
        << uploadRequests(image) << false << At::None << 0 << 0;
    // Late, but inside the 1 s the acknowledgement is given.
    QTest::newRow("second block answered at 0.8 s")
        << fault(0, Step::Block, FaultKind::LateAck, 1, {}, 800) << "m_x.bin" << 0
        << uploadRequests(image) << false << At::None << 0 << 800;
    // The fault counts blocks from 0, the reported failure from 1: index 0 here is block 1 there.
    QTest::newRow("first block answered 0x12 0x11")
        << fault(0, Step::Block, FaultKind::WrongAck, 0, wrong1) << "m_x.bin" << -5
        << erase + blockRequests(image, 1) << false << At::Block << 1 << 0;
    // The second block is sent in full before its answer is awaited, so both blocks are on the
    // wire. The lower bound shows that the window was waited out.
    QTest::newRow("second block silent")
        << fault(0, Step::Block, FaultKind::Silent, 1) << "m_x.bin" << -138
        << erase + blockRequests(image, 2) << false << At::Block << 2 << BlockWindowAtLeastMs;
    QTest::newRow("last block half acknowledged")
        << fault(0, Step::Block, FaultKind::HalfAck, 2) << "m_x.bin" << -138
        << erase + blockRequests(image, 3) << false << At::Block << 3 << BlockWindowAtLeastMs;
    // Same code and block as the silent row, but a lost link may end the wait at once, so no
    // minimum time is asked.
    QTest::newRow("link dropped mid-image")
        << fault(0, Step::Block, FaultKind::DropLink, 1) << "m_x.bin" << -138
        << erase + blockRequests(image, 2) << false << At::Block << 2 << 0;
}

void tst_Uploader::failure()
{
    QFETCH(Fault, fault);
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(QByteArray, wire);
    QFETCH(bool, kept);
    QFETCH(At, step);
    QFETCH(int, block);
    QFETCH(int, atLeastMs);

    const QByteArray image = pattern(1200, 7);
    const QString written = writeImage(image, name.isEmpty() ? "other.bin" : name);
    QVERIFY(!written.isEmpty());
    const QString path = name.isEmpty() ? dir->filePath("m_x.bin") : written;
    sim->setFault(fault);
    enterBootloader(0);

    Orlenk_Uploader uploader(link.get());
    QSignalSpy progressSpy(&uploader, &Orlenk_Uploader::upgradeProgressChanged);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(uploader.uploadImage(path, 0), result);
    // A row that succeeds expects a default failure; otherwise the fields are axis, step, block
    // and the same code that uploadImage() returned.
    const UpgradeFailure failed =
        step == At::None ? UpgradeFailure() : UpgradeFailure{0, step, block, result};
    QCOMPARE(uploader.failure(), failed);
    const qint64 elapsed = clock.elapsed();
    // Each time-out here is 1 s per byte; a hang would run far past this.
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed >= atLeastMs, qPrintable(QString::number(elapsed)));

    QTRY_COMPARE(sim->received(), wire);
    QCOMPARE(QFileInfo::exists(path), kept);
    if (result != 0)
        QCOMPARE(sim->restartCount(0), 0);
    // Both bytes of an acknowledgement are read, right or wrong.
    if (link->isOpen())
        QVERIFY(!link->waitForByte(50));
    // One acknowledged block before the failing one shows as progress.
    if (step == At::Block && block == 2)
        QCOMPARE(progressSpy.count(), 1);
}

void tst_Uploader::drainsStaleInput()
{
    const QByteArray image = pattern(700, 3);
    const QString path = writeImage(image);
    enterBootloader(0);
    // A wrong acknowledgement waiting on the port must not be taken for the sync's answer.
    sim->inject(bytes({0x13, 0x10, 0x55, 0x00}));
    // The stale bytes must have reached the port before the upload starts, or there would be
    // nothing to drain and the test would prove nothing.
    QTRY_VERIFY(link->bytesAvailable() > 0);

    Orlenk_Uploader uploader(link.get());
    QCOMPARE(uploader.uploadImage(path, 0), 0);
    QTRY_COMPARE(sim->restartCount(0), 1);
    QCOMPARE(sim->image(0), image);
    QCOMPARE(sim->received(), uploadRequests(image));
}

void tst_Uploader::portThatWillNotOpen()
{
    const QString path = writeImage(pattern(100, 1));
    SerialLink missing(dir->filePath("no-such-port"));
    missing.applySettings();
    Orlenk_Uploader uploader(&missing);
    QCOMPARE(uploader.uploadImage(path, 0), -1);
    // A bad file name also returns -1; only the recorded step tells the two apart.
    QCOMPARE(uploader.failure(), (UpgradeFailure{0, At::Port, 0, -1}));
    QVERIFY(QFileInfo::exists(path));

    // A file too short for its own length field is refused before the erase.
    QVERIFY(writeFile(path, bytes({0x00, 0x00})));
    enterBootloader(0);
    Orlenk_Uploader onSim(link.get());
    QCOMPARE(onSim.uploadImage(path, 0), -2);
    QCOMPARE(onSim.failure(), (UpgradeFailure{0, At::ImageOpen, 0, -2}));
    QVERIFY(QFileInfo::exists(path));
    // The sync went out but no erase followed, so the gimbal's program is untouched by a file that
    // cannot be used.
    QTRY_COMPARE(sim->received(), bytes({0x21, 0x20}));
}

void tst_Uploader::imageShrinksDuringUpload()
{
    // Longer than the file's read-ahead, so the loss is met on the disk.
    const QByteArray image = pattern(40000, 4);
    const QString path = writeImage(image);
    enterBootloader(0);

    Orlenk_Uploader uploader(link.get());
    // After the first acknowledged block the file loses its tail.
    connect(&uploader, &Orlenk_Uploader::upgradeProgressChanged, this, [&] {
        QFile file(path);
        // Progress is signalled again for later blocks; once the file is down to 600 bytes the
        // test is false and it is not resized again.
        if (file.size() > 600)
            file.resize(600);
    });
    const int result = uploader.uploadImage(path, 0);
    // The exact code is left open; it only has to be negative and equal to the one in the recorded
    // failure.
    QVERIFY2(result < 0, qPrintable(QString::number(result)));
    QCOMPARE(uploader.failure(), (UpgradeFailure{0, At::ImageRead, 0, result}));

    // What went out is a true beginning of the image, and no restart claims it whole.
    QVERIFY(upgradetest::sentBytesArrived(*link, *sim));
    const QByteArray programmed = sim->image(0);
    QVERIFY(programmed.size() < image.size());
    QCOMPARE(programmed, image.left(programmed.size()));
    // The last byte received is not part of the upload and is cut off before comparing. The
    // expected blocks are built from what was programmed, since the point where reading fails is
    // not fixed.
    QCOMPARE(sim->received().chopped(1),
             bytes({0x21, 0x20, 0x23, 0x20}) + blockRequests(programmed));
    QCOMPARE(sim->restartCount(0), 0);
    QVERIFY(!QFileInfo::exists(path));
}

// The tests need an event loop for signals and polling but no windows, so a core application is
// enough.
QTEST_GUILESS_MAIN(tst_Uploader)
#include "tst_uploader.moc"
