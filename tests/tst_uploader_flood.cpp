#include "BootloaderLink.h"
#include "UpgradeTestData.h"
#include "link/port/SerialLink.h"
#include "sim/SimulatedGimbal.h"
#include "upgrade/Orlenk_Uploader.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace upgradetest;

// A gimbal that sends without pause must not hold the drain before the sync
// for ever: it is cut off after the 10 s of the sync time-out. Slow, so it
// runs on its own.
class tst_UploaderFlood : public QObject
{
    Q_OBJECT
private slots:
    void drainIsBounded();
};

void tst_UploaderFlood::drainIsBounded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("m_x.bin");
    QVERIFY(writeFile(path, imageFile(pattern(700, 1))));

    SimulatedGimbal sim;
    QVERIFY(sim.start());
    SerialLink link(sim.devicePath());
    link.applySettings();
    QVERIFY(link.open(QIODevice::ReadWrite));
    QVERIFY(enterBootloader(link, sim, 0));

    // Far longer than the bound: a drain without one would hang on it.
    sim.flood(60000);
    QTRY_VERIFY(link.bytesAvailable() > 0);
    Orlenk_Uploader uploader(&link);
    QElapsedTimer clock;
    clock.start();
    const int result = uploader.uploadImage(path, 0);
    // A no-hang bound only; the drain itself ends at 10 s or at a gap in the flood.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));

    // The sync went out into the flood, whose bytes are no acknowledgement.
    QVERIFY2(result != 0, qPrintable(QString::number(result)));
    QTRY_VERIFY(sim.received().startsWith(bytes({0x21, 0x20})));
    QCOMPARE(sim.image(0), QByteArray());
    sim.stop();
}

QTEST_GUILESS_MAIN(tst_UploaderFlood)
#include "tst_uploader_flood.moc"
