// Failure drills through the window: the link vanishes, or the gimbal floods
// the port, while the window connects, calibrates or upgrades. Each ends with
// the failure shown in the status line and the connection pill telling the
// truth, no image file left behind, and a new Connect that works.

#include "tst_mainwindow_support.h"

#include "GimbalLink.h"
#include "SimTestData.h"
#include "UpgradeTestData.h"
#include "i18n/Texts.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "sim/SimulatedGimbal.h"

#include <QProgressBar>
#include <QPushButton>
#include <memory>

using simtest::command;
using Fault = SimulatedGimbal::Fault;
using FaultKind = SimulatedGimbal::FaultKind;
using Step = SimulatedGimbal::Step;

namespace {

// Generous bounds that only prove "no hang": the longest wait involved is
// the identity query's 3 x 2 s, or one acknowledgement of a block.
constexpr int ConnectTimeoutMs = 15000;
constexpr int FailureTimeoutMs = 15000;
// Used twice: as the duration given to the faults, and as the wait in drill() that lets a flood
// run out.
constexpr int FloodMs = 600;

enum class Phase { Identity, Calibration, Upgrade };
enum class Trouble { Vanish, Flood };

// The connection state is read by comparing the Connect button's style sheet with the one built
// here for the same language.
QString pill(bool connected)
{
    return connectionStyleSheet(connectionImage(englishLanguage(), connected));
}

QString status(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// QFETCH and addColumn need these types known to the meta-type system, and the macro must stand
// outside any namespace.
Q_DECLARE_METATYPE(Phase)
Q_DECLARE_METATYPE(SimulatedGimbal::Fault)
Q_DECLARE_METATYPE(Trouble)

class tst_DrillsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void drill_data();
    void drill();

private:
    bool plugIn();
    void unplug();
    // Presses Connect until the window shows the gimbal's serial number.
    bool connectWindow();

    QTemporaryDir files;   // packages and the link name
    QTemporaryDir sandbox; // the Worker's temporary location
    QString linkName;
    std::unique_ptr<WorkingDirectory> cwd;
    std::unique_ptr<SimulatedGimbal> sim;
    // Declared after the simulator and the directory, so it is destroyed before them, the order
    // cleanup() keeps too.
    std::unique_ptr<TestWindow> w;
};

void tst_DrillsWindow::initTestCase()
{
    QVERIFY(files.isValid() && sandbox.isValid());
    // Set before the first Worker exists, so that its temporary files land in the sandbox that
    // cleanup() inspects.
    qputenv("TMPDIR", QFile::encodeName(sandbox.path()));
    linkName = gimballink::linkNameIn(files);
    const QString link = linkName;
    // The window is offered this one port whatever the machine has, so the drills do not depend on
    // real hardware.
    PortList::setProvider([link] { return QList<PortEntry>{{link, "USB Serial"}}; });
}

void tst_DrillsWindow::init()
{
    cwd = std::make_unique<WorkingDirectory>();
    QVERIFY(cwd->isValid());
    // Stored before the window is built, because the expected texts and pictures are the English
    // ones.
    cwd->storeLanguage(englishLanguage());
    sim = std::make_unique<SimulatedGimbal>();
    QVERIFY(plugIn());
    w = std::make_unique<TestWindow>();
    w->show();
}

// The window goes first, so no Worker is using the link or the working directory when they are
// taken away. The sandbox is checked last: an image file still there fails the drill that left it.
void tst_DrillsWindow::cleanup()
{
    w.reset(); // stops every Worker still running
    sim.reset();
    QFile::remove(linkName);
    cwd.reset();
    QCOMPARE(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

bool tst_DrillsWindow::plugIn()
{
    return gimballink::plugIn(*sim, linkName);
}

void tst_DrillsWindow::unplug()
{
    gimballink::unplug(*sim, linkName);
}

// Works from either state. After a flood the pill is still connected, so one click disconnects and
// a second connects; after a vanished link a single click connects.
bool tst_DrillsWindow::connectWindow()
{
    auto *button = child<QPushButton>(*w, "pushButton_connect");
    // Shown as connected: the first press disconnects.
    if (button->styleSheet() == pill(true)) {
        button->click();
        if (!QTest::qWaitFor([&] { return button->styleSheet() == pill(false); }, ConnectTimeoutMs))
            return false;
    }
    // The old serial number could otherwise satisfy the wait below before the new identity has
    // been read.
    child<QLabel>(*w, "label_SN")->clear();
    button->click();
    const QString serial = QString::fromLatin1(SimulatedGimbal::defaultSerialNumber);
    return QTest::qWaitFor(
        [&] {
            return button->styleSheet() == pill(true) && textOf(*w, "label_SN").endsWith(serial);
        },
        ConnectTimeoutMs);
}

void tst_DrillsWindow::drill_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<Fault>("fault"); // for an upgrade
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("stillConnected");

    const QString communication = status(statusTexts(englishLanguage()).communicationFailed);
    const QString upgrade = status(statusTexts(englishLanguage()).upgradeFailed);
    auto fault = [](int axis, Step step, FaultKind kind, int block) {
        return simtest::fault(axis, step, kind, block, QByteArray(), FloodMs);
    };

    QTest::newRow("link vanishes during the identity query")
        << Phase::Identity << Trouble::Vanish << Fault() << communication << false;
    QTest::newRow("link vanishes during a calibration")
        << Phase::Calibration << Trouble::Vanish << Fault() << communication << false;
    // Blocks count from 0 here, so 1 is y's second block, and x is already written by then.
    QTest::newRow("link vanishes in a y block")
        << Phase::Upgrade << Trouble::Vanish << fault(1, Step::Block, FaultKind::DropLink, 1)
        << upgrade << false;
    // The fault sits on x's restart, after its last block, so it is y that finds no link.
    QTest::newRow("link vanishes between x and y")
        << Phase::Upgrade << Trouble::Vanish << fault(0, Step::Restart, FaultKind::DropLink, 0)
        << upgrade << false;
    // Noise spoils the upgrade but does not close the port, so the pill must stay connected.
    QTest::newRow("flood answers the x sync")
        << Phase::Upgrade << Trouble::Flood << fault(0, Step::Sync, FaultKind::Flood, 0) << upgrade
        << true;
}

// One path for all rows: bring the window into the phase, let the trouble strike, check what is
// shown, then connect to a fresh gimbal. Upgrade faults strike by themselves when the simulator
// reaches their step; in the other phases the cable is pulled by hand once the request has
// arrived.
void tst_DrillsWindow::drill()
{
    QFETCH(Phase, phase);
    QFETCH(Trouble, trouble);
    QFETCH(Fault, fault);
    QFETCH(QString, shown);
    QFETCH(bool, stillConnected);

    auto *button = child<QPushButton>(*w, "pushButton_connect");
    if (phase == Phase::Identity) {
        sim->setIdentitySilent();
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(sim->received(), command(0x41), ConnectTimeoutMs);
    } else {
        QVERIFY(connectWindow());
        QVERIFY(textOf(*w, "label_message").isEmpty());
    }

    if (phase == Phase::Calibration) {
        sim->setCalibrationReply(QByteArray()); // no answer comes
        // The connect above left its identity requests in the record, and the comparison below
        // wants the calibration command alone.
        sim->clearReceived();
        child<QPushButton>(*w, "pushButton_imu")->click();
        QTRY_COMPARE_WITH_TIMEOUT(sim->received(), command(0x22), ConnectTimeoutMs);
    } else if (phase == Phase::Upgrade) {
        const QString path = files.filePath(QStringLiteral("firmware.bin"));
        QVERIFY(upgradetest::writeFile(path, upgradetest::package(upgradetest::pattern(1500, 1),
                                                                  upgradetest::pattern(2100, 2),
                                                                  upgradetest::pattern(700, 3))));
        sim->setFault(fault);
        w->nextFile = path;
        child<QPushButton>(*w, "pushButton_selectfile")->click();
        child<QPushButton>(*w, "pushButton_upload_2")->click();
        // Compared without waiting: the click itself must have set the text.
        QCOMPARE(textOf(*w, "label_message"), QStringLiteral("Doing Upgrading"));
    }
    if (phase != Phase::Upgrade && trouble == Trouble::Vanish)
        unplug();

    QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_message"), shown, FailureTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(button->styleSheet(), pill(stillConnected), FailureTimeoutMs);
    QVERIFY(!w->currentWorker() || w->currentWorker()->portOpen == stillConnected);
    if (phase == Phase::Calibration)
        QCOMPARE(child<QProgressBar>(*w, "progressBar_calibration")->value(), 0);

    // A gimbal that vanished, or one left in a bootloader, is plugged in anew.
    if (trouble == Trouble::Flood)
        QTest::qWait(FloodMs);
    if (sim->isRunning())
        unplug();
    sim->setFault(Fault());
    // The new simulator starts with its default answers, which undoes the silent identity and the
    // missing calibration answer.
    sim.reset(new SimulatedGimbal);
    QVERIFY(plugIn());
    QVERIFY(connectWindow());
}

WINDOW_TEST_MAIN(tst_DrillsWindow)
#include "tst_drills_window.moc"
