// Start Upgrading with a checksum file or a minisign signature (made by the
// real minisign) beside the package: the window upgrades when it matches and
// otherwise shows the package as invalid, with nothing sent to the simulated
// gimbal.

#include "tst_mainwindow_support.h"

#include "MinisignFixture.h"
#include "TestData.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "sim/SimulatedGimbal.h"

#include <QCryptographicHash>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>

namespace {

constexpr int ConnectTimeoutMs = 10000; // only prove "no hang"
constexpr int UpgradeTimeoutMs = 30000;

using testdata::part;

// The three images differ in letter and length (320, 72 and 560 bytes), so an image flashed to the
// wrong axis, or cut short, cannot compare equal to the expected one.
const QByteArray ImageX = QByteArray("x image ").repeated(40);
const QByteArray ImageY = QByteArray("y image ").repeated(9);
const QByteArray ImageZ = QByteArray("z image ").repeated(70);
// The order x, y, z is what sim.image(0), (1) and (2) are compared against. These constants are
// initialised in the order written, so Package must stay below the images and Hex below Package.
const QByteArray Package = part(ImageX) + part(ImageY) + part(ImageZ);
const QByteArray Hex = testdata::sha256Hex(Package);

} // namespace

// Qt Test runs the private slots in order and calls a test once per row of the _data slot that
// shares its name.
class TestMainWindowChecksum : public QObject
{
    Q_OBJECT

private slots:
    void upgrade_data();
    void upgrade();
    void checkedBytesAreFlashed();
    void signature_data();
    void signature();
};

void TestMainWindowChecksum::upgrade_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("sidecar"); // "<dir>": a folder of that name
    QTest::addColumn<QString>("shown");      // empty: the upgrade runs to its end

    const QString english = QStringLiteral("English");
    const QString chinese = QStringLiteral("中文");
    const QString invalid = QStringLiteral("Invalid firmware file");
    // Only the first digit changes, to one it surely was not: "3a..." becomes "0a...", "0a..."
    // becomes "1a...". The line stays well formed, so these rows fail on the comparison and not on
    // the parsing. The copy is needed because replace() edits in place.
    const QByteArray wrong = QByteArray(Hex).replace(0, 1, Hex.startsWith('0') ? "1" : "0");
    QTest::newRow("matches") << english << Hex + "  firmware.bin\n" << QString();
    // The other form sha256sum writes, with an asterisk before the name, here also without the
    // final newline.
    QTest::newRow("upper case, binary mode")
        << english << Hex.toUpper() + " *firmware.bin" << QString();
    QTest::newRow("mismatches") << english << wrong + "  firmware.bin\n" << invalid;
    QTest::newRow("mismatches, Chinese") << chinese << wrong + "  firmware.bin\n"
                                         << "固件文件无效";
    QTest::newRow("malformed") << english << QByteArray("firmware.bin: OK\n") << invalid;
    // The digest is the right one, so this row passes only if the name in the line is checked too.
    QTest::newRow("names another file") << english << Hex + "  other.bin\n" << invalid;
    // A folder exists but cannot be opened as a file, whatever rights the test runs with; removing
    // read permission would not stop root.
    QTest::newRow("unreadable") << english << QByteArray("<dir>") << invalid;
}

void TestMainWindowChecksum::upgrade()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, sidecar);
    QFETCH(QString, shown);

    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    cwd.storeLanguage(language);
    SimulatedGimbal sim;
    QVERIFY(sim.start());
    const QString device = sim.devicePath();
    // The provider is kept beyond this call, so it holds its own copy of the path. The guard below
    // takes it away again even when a QVERIFY returns early.
    PortList::setProvider([device] { return QList<PortEntry>{{device, "USB Serial"}}; });
    const auto noPorts = qScopeGuard([] { PortList::setProvider(nullptr); });

    const QString file = cwd.filePath(QStringLiteral("firmware.bin"));
    QFile package(file);
    QVERIFY(package.open(QIODevice::WriteOnly) && package.write(Package) == Package.size());
    package.close();
    if (sidecar == "<dir>") {
        QVERIFY(QDir().mkdir(file + ".sha256"));
    } else {
        // Leaving this block closes the file, which puts its content on disk before the window
        // reads it.
        QFile sums(file + ".sha256");
        QVERIFY(sums.open(QIODevice::WriteOnly) && sums.write(sidecar) == sidecar.size());
    }

    // Its end stops its Worker, before the simulator goes.
    TestWindow window;
    TestWindow *const w = &window;
    w->show();
    child<QPushButton>(*w, "pushButton_connect")->click();
    // Waiting for the serial number as well as the open port means the gimbal has already
    // answered, not merely that the port could be opened.
    QTRY_VERIFY_WITH_TIMEOUT(
        w->currentWorker() && w->currentWorker()->portOpen &&
            textOf(*w, "label_SN").endsWith(SimulatedGimbal::defaultSerialNumber),
        ConnectTimeoutMs);
    // Drops the traffic of connecting, so that received() below tells of the upgrade click alone.
    sim.clearReceived();
    QSignalSpy requests(w, &MainWindow::setFileName);

    w->nextFile = file;
    child<QPushButton>(*w, "pushButton_selectfile")->click();
    auto *start = child<QPushButton>(*w, "pushButton_upload_2");
    start->click();

    if (shown.isEmpty()) {
        // Compared straight after the click, without waiting: the checksum is judged and the
        // request emitted within click() itself.
        QCOMPARE(requests.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_message"), QStringLiteral("Upgrade Completed"),
                                  UpgradeTimeoutMs);
        QCOMPARE(sim.image(0), ImageX);
        QCOMPARE(sim.image(2), ImageZ);
        return;
    }
    QCOMPARE(textOf(*w, "label_message"), shown);
    // A refused file must leave the button usable for another try.
    QVERIFY(start->isEnabled());
    QCOMPARE(requests.count(), 0);
    // Anything sent would have reached the simulator long before this.
    QTest::qWait(200);
    QCOMPARE(sim.received(), QByteArray());
}

// The package is changed, with its checksum, between the window's check and
// the Worker's start: the bytes checked are the ones flashed.
void TestMainWindowChecksum::checkedBytesAreFlashed()
{
    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    cwd.storeLanguage(QStringLiteral("English"));
    SimulatedGimbal sim;
    QVERIFY(sim.start());
    const QString device = sim.devicePath();
    PortList::setProvider([device] { return QList<PortEntry>{{device, "USB Serial"}}; });
    const auto noPorts = qScopeGuard([] { PortList::setProvider(nullptr); });

    const QString file = cwd.filePath(QStringLiteral("firmware.bin"));
    QVERIFY(testdata::writeFile(file, Package));
    QVERIFY(testdata::writeFile(file + ".sha256", Hex + "  firmware.bin\n"));

    TestWindow window;
    TestWindow *const w = &window;
    w->show();
    child<QPushButton>(*w, "pushButton_connect")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        w->currentWorker() && w->currentWorker()->portOpen &&
            textOf(*w, "label_SN").endsWith(SimulatedGimbal::defaultSerialNumber),
        ConnectTimeoutMs);
    w->nextFile = file;
    child<QPushButton>(*w, "pushButton_selectfile")->click();

    // The Worker's thread waits until the file has changed.
    QSemaphore changed;
    // The queued call runs in the Worker's thread and blocks it there. Whatever the click queues
    // for the Worker comes later in the same event queue, so it cannot start before release(),
    // while the window's check, made in this thread, still sees the first file.
    QMetaObject::invokeMethod(
        w->currentWorker(), [&changed] { changed.acquire(); }, Qt::QueuedConnection);
    child<QPushButton>(*w, "pushButton_upload_2")->click();
    // The same length and a matching checksum: a Worker that read the file again would accept it,
    // even if it repeated the check.
    const QByteArray other = part(ImageX) + part(QByteArray("Y IMAGE ").repeated(9)) + part(ImageZ);
    QVERIFY(testdata::writeFile(file, other));
    QVERIFY(testdata::writeFile(file + ".sha256", testdata::sha256Hex(other) + "  firmware.bin\n"));
    changed.release();

    QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_message"), QStringLiteral("Upgrade Completed"),
                              UpgradeTimeoutMs);
    // Only the y image differs between the two packages, so this comparison alone tells which
    // bytes were flashed.
    QCOMPARE(sim.image(1), ImageY);
}

void TestMainWindowChecksum::signature_data()
{
    QTest::addColumn<QString>("signature"); // how firmware.bin.minisig is made
    QTest::addColumn<QString>("config");    // what the machine-wide folder holds
    QTest::addColumn<bool>("upgrades");

    QTest::newRow("signed by a trusted key") << "good"
                                             << "key" << true;
    QTest::newRow("one byte changed after signing") << "changed"
                                                    << "key" << false;
    // The signature itself is sound; the row differs from the first only in that no public key is
    // installed.
    QTest::newRow("signed by a key that is not trusted") << "good"
                                                         << "" << false;
    // A signature file that exists but is empty must not pass for "unsigned", which the next row
    // lets through.
    QTest::newRow("empty signature") << "empty"
                                     << "key" << false;
    // Having a trusted key installed does not by itself make signatures compulsory.
    QTest::newRow("unsigned") << "none"
                              << "key" << true;
    QTest::newRow("unsigned on a station that requires signatures") << "none"
                                                                    << "key require" << false;
}

void TestMainWindowChecksum::signature()
{
    QFETCH(QString, signature);
    QFETCH(QString, config);
    QFETCH(bool, upgrades);

    QVERIFY2(!minisigntest::program().isEmpty(),
             "minisign is not installed (scripts/deps.sh installs it)");
    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    cwd.storeLanguage(QStringLiteral("English"));
    // The configuration folders are the test's.
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    const QByteArray dirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(cwd.filePath("user")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(cwd.filePath("machine")));
    // A variable that was unset comes back as empty, which the XDG rules treat alike. The guard is
    // declared before the window, so it runs after the window is gone.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CONFIG_HOME", home);
        qputenv("XDG_CONFIG_DIRS", dirs);
    });
    const QString station = cwd.filePath("machine/Vantrel_Tool");
    QVERIFY(QDir().mkpath(station + "/trusted-keys"));
    // Made for every row, since signing needs the secret key even where the public one is not
    // installed.
    minisigntest::KeyPair key;
    QString why;
    QVERIFY2(key.make(cwd.filePath("."), "vendor", &why), qPrintable(why));
    if (config.contains("key"))
        QVERIFY(QFile::copy(key.publicFile, station + "/trusted-keys/vendor.pub"));
    // The file is written empty: its presence is the setting. "key require" satisfies both
    // conditions, an empty config neither.
    if (config.contains("require"))
        QVERIFY(testdata::writeFile(station + "/require-signature", ""));

    const QString file = cwd.filePath(QStringLiteral("firmware.bin"));
    QVERIFY(testdata::writeFile(file, Package));
    if (signature != "none")
        QVERIFY2(key.sign(file, "Vantrel gimbal firmware 1.3.00", &why), qPrintable(why));
    // Must follow the signing, so that the signature belongs to the earlier bytes.
    if (signature == "changed")
        QVERIFY(testdata::writeFile(file, QByteArray(Package).replace("y image", "Y image")));
    // Overwrites the real signature made just above.
    if (signature == "empty")
        QVERIFY(testdata::writeFile(file + ".minisig", ""));

    SimulatedGimbal sim;
    QVERIFY(sim.start());
    const QString device = sim.devicePath();
    PortList::setProvider([device] { return QList<PortEntry>{{device, "USB Serial"}}; });
    const auto noPorts = qScopeGuard([] { PortList::setProvider(nullptr); });
    TestWindow window;
    TestWindow *const w = &window;
    w->show();
    child<QPushButton>(*w, "pushButton_connect")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        w->currentWorker() && w->currentWorker()->portOpen &&
            textOf(*w, "label_SN").endsWith(SimulatedGimbal::defaultSerialNumber),
        ConnectTimeoutMs);
    sim.clearReceived();
    w->nextFile = file;
    child<QPushButton>(*w, "pushButton_selectfile")->click();
    child<QPushButton>(*w, "pushButton_upload_2")->click();

    if (upgrades) {
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_message"), QStringLiteral("Upgrade Completed"),
                                  UpgradeTimeoutMs);
        QCOMPARE(sim.image(1), ImageY);
        return;
    }
    // No waiting here either: the refusal is shown before click() returns.
    QCOMPARE(textOf(*w, "label_message"), QStringLiteral("Invalid firmware file"));
    // Anything sent would have reached the simulator long before this.
    QTest::qWait(200);
    QCOMPARE(sim.received(), QByteArray());
}

WINDOW_TEST_MAIN(TestMainWindowChecksum)
#include "tst_mainwindow_checksum.moc"
