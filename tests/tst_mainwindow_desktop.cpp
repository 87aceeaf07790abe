// The window's jobs on the desktop, against the simulated gimbal: the
// computer kept awake (a stand-in for logind on a private bus; Windows'
// calls through their seam) from an upgrade's or a calibration's start to
// its end, the upgrade's progress on the taskbar button (its seam), the
// button flashed when a job ends behind another window, and a session end
// refused while an upgrade runs.

#include "tst_mainwindow_support.h"

#include "LogindBus.h"
#include "TestData.h"
#include "app/DesktopJobs.h"
#include "app/KeptWindowTrace.h"
#include "desktop/PowerCalls.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "port/TraceFolder.h"
#include "port/TraceSink.h"
#include "sim/SimulatedGimbal.h"

#include <QPushButton>
#include <QScopeGuard>
#include <private/qguiapplication_p.h>

namespace {

constexpr int ConnectTimeoutMs = 10000; // only prove "no hang"
constexpr int JobTimeoutMs = 30000;
// The x erase answered this late keeps the upgrade running while it is looked at.
constexpr int LateEraseMs = 1000;

using testdata::part;

const QByteArray Package = part(QByteArray("x image ").repeated(40)) +
                           part(QByteArray("y image ").repeated(9)) +
                           part(QByteArray("z image ").repeated(70));

QString inhibitor(const QString &why)
{
    return QStringLiteral("sleep:shutdown:idle|Vantrel_Tool|%1|block").arg(why);
}

// What the taskbar button is told, a word a call.
class RecordingTaskbar : public TaskbarButton
{
public:
    explicit RecordingTaskbar(QStringList *calls) : calls(calls) {}
    void setState(State state) override
    {
        *calls << (state == State::None     ? QStringLiteral("none")
                   : state == State::Normal ? QStringLiteral("normal")
                                            : QStringLiteral("error"));
    }
    void setProgress(int percent) override { *calls << QString::number(percent); }

private:
    QStringList *calls;
};

class RecordingDesktop : public DesktopJobs
{
public:
    using DesktopJobs::DesktopJobs;
    int alerts = 0;

protected:
    void alert() override { ++alerts; }
};

// What Windows is asked, through the seam.
QStringList windowsCalls;

const PowerCalls recorder{[](std::uint32_t flags) -> std::uint32_t {
                              windowsCalls
                                  << QStringLiteral("state %1").arg(flags, 8, 16, QLatin1Char('0'));
                              return PowerCalls::Continuous;
                          },
                          [](void *, const wchar_t *reason) {
                              windowsCalls
                                  << QStringLiteral("reason ") + QString::fromWCharArray(reason);
                              return true;
                          },
                          [](void *) {
                              windowsCalls << QStringLiteral("destroy");
                              return true;
                          }};

} // namespace

class TestMainWindowDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void upgrade_data();
    void upgrade();
    void calibration();
    void failedUpgradeTraceKept();

private:
    // A connected window in language, its desktop recorded.
    bool connectWindow(const QString &language, SimulatedGimbal &sim);

    logindtest::LogindBus bus;
    std::unique_ptr<WorkingDirectory> cwd;
    std::unique_ptr<TestWindow> window;
    RecordingDesktop *desktop = nullptr;
    QStringList taskbar;
};

void TestMainWindowDesktop::initTestCase()
{
    QVERIFY2(bus.start(), "dbus-daemon did not start (Debian: dbus-daemon)");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    QVERIFY(bus.startStandin());
}

bool TestMainWindowDesktop::connectWindow(const QString &language, SimulatedGimbal &sim)
{
    cwd.reset(); // before the next: each puts the last working directory back
    cwd.reset(new WorkingDirectory);
    cwd->storeLanguage(language);
    if (!sim.start())
        return false;
    const QString device = sim.devicePath();
    PortList::setProvider([device] { return QList<PortEntry>{{device, "USB Serial"}}; });
    window.reset(new TestWindow);
    desktop = new RecordingDesktop(window.get());
    taskbar.clear();
    desktop->setTaskbar(std::unique_ptr<TaskbarButton>(new RecordingTaskbar(&taskbar)));
    window->show();
    child<QPushButton>(*window, "pushButton_connect")->click();
    return QTest::qWaitFor(
        [this] { return window->currentWorker() && window->currentWorker()->portOpen; },
        ConnectTimeoutMs);
}

void TestMainWindowDesktop::upgrade_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("reason");
    QTest::newRow("completed") << "English" << false << "Firmware upgrade in progress";
    QTest::newRow("failed") << "English" << true << "Firmware upgrade in progress";
    QTest::newRow("completed, Chinese") << "中文" << false << "固件升级中";
}

void TestMainWindowDesktop::upgrade()
{
    QFETCH(QString, language);
    QFETCH(bool, fails);
    QFETCH(QString, reason);

    SimulatedGimbal sim;
    SimulatedGimbal::Fault fault;
    fault.axis = fails ? 1 : 0;
    fault.step = fails ? SimulatedGimbal::Step::Block : SimulatedGimbal::Step::Erase;
    fault.kind = fails ? SimulatedGimbal::FaultKind::WrongAck : SimulatedGimbal::FaultKind::LateAck;
    fault.ack = QByteArray("\x12\x11");
    fault.delayMs = LateEraseMs;
    sim.setFault(fault);
    // A failure on y comes quickly: the x erase is late all the same.
    if (fails) {
        sim.setPacing(9600);
    }
    const auto cleanUp = qScopeGuard([this] {
        KeepAwake::setPowerCalls(nullptr);
        window.reset();
        PortList::setProvider(nullptr);
    });
    QVERIFY(connectWindow(language, sim));
    KeepAwake::setPowerCalls(&recorder);
    windowsCalls.clear();
    const QString file = cwd->filePath(QStringLiteral("firmware.bin"));
    QVERIFY(testdata::writeFile(file, Package));
    window->nextFile = file;
    child<QPushButton>(*window, "pushButton_selectfile")->click();

    const int before = bus.events().size();
    child<QPushButton>(*window, "pushButton_upload_2")->click();
    // Held from the click on: before the first byte can go.
    QCOMPARE(bus.held(), QStringList{inhibitor(reason)});
    QVERIFY(desktop->upgrading());
    QCOMPARE(windowsCalls,
             (QStringList{QStringLiteral("state 80000001"), QStringLiteral("reason ") + reason}));
    // Windows asks to end the session: refused while the flash runs.
    QTest::ignoreMessage(QtDebugMsg, "session end refused: an upgrade is running");
    QGuiApplicationPrivate::instance()->commitData();

    // Behind another window when it ends.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    const QString done = fails ? QStringLiteral("Commnication failed, please check the gimbal "
                                                "and re-open this application")
                               : (language == "中文" ? QStringLiteral("升级完成")
                                                     : QStringLiteral("Upgrade Completed"));
    QTRY_VERIFY_WITH_TIMEOUT(!desktop->upgrading(), JobTimeoutMs);
    QCOMPARE(textOf(*window, "label_message"), done);
    // The stand-in hears of the closed descriptor a moment after the window closed it.
    QTRY_COMPARE(bus.events().mid(before),
                 (QStringList{"inhibit " + inhibitor(reason), "released " + inhibitor(reason)}));
    QCOMPARE(bus.held(), QStringList());
    QCOMPARE(windowsCalls.mid(2), (QStringList{"destroy", "state 80000000"}));
    QCOMPARE(desktop->alerts, 1);
    // Over: a session may end.
    QGuiApplicationPrivate::instance()->commitData();

    // Normal from 0, the percents as shown, then none, or the error.
    QVERIFY2(taskbar.size() > 3, qPrintable(taskbar.join(QLatin1Char(' '))));
    QCOMPARE(taskbar.mid(0, 2), (QStringList{"normal", "0"}));
    QCOMPARE(taskbar.last(), fails ? QStringLiteral("error") : QStringLiteral("none"));
    int last = 0;
    for (const QString &call : taskbar.mid(2, taskbar.size() - 3)) {
        bool number = false;
        const int percent = call.toInt(&number);
        QVERIFY2(number && percent >= last && percent <= 100, qPrintable(taskbar.join(' ')));
        last = percent;
    }
    QCOMPARE(last >= 99, !fails);
    // The failure stays on the button until the window is looked at.
    taskbar.clear();
    QApplication::setActiveWindow(window.get());
    QTRY_COMPARE(taskbar, fails ? QStringList{"none"} : QStringList());
}

void TestMainWindowDesktop::calibration()
{
    SimulatedGimbal sim;
    const auto cleanUp = qScopeGuard([this] {
        KeepAwake::setPowerCalls(nullptr);
        window.reset();
        PortList::setProvider(nullptr);
    });
    QVERIFY(connectWindow(QStringLiteral("English"), sim));
    KeepAwake::setPowerCalls(&recorder);
    windowsCalls.clear();
    const QString reason = QStringLiteral("IMU calibration in progress");
    const int before = bus.events().size();
    child<QPushButton>(*window, "pushButton_calibration")->click();
    child<QPushButton>(*window, "pushButton_imu")->click();
    QCOMPARE(bus.held(), QStringList{inhibitor(reason)});
    // Held through the progress run, which takes seconds.
    QTRY_COMPARE_WITH_TIMEOUT(textOf(*window, "label_6"), QStringLiteral("50%"), JobTimeoutMs);
    QCOMPARE(bus.held(), QStringList{inhibitor(reason)});
    // A calibration holds no session end back.
    QGuiApplicationPrivate::instance()->commitData();
    QTRY_COMPARE_WITH_TIMEOUT(textOf(*window, "label_message"),
                              QStringLiteral("IMU Calibration Completed"), JobTimeoutMs);
    // The stand-in hears of the closed descriptor a moment after the window closed it.
    QTRY_COMPARE(bus.events().mid(before),
                 (QStringList{"inhibit " + inhibitor(reason), "released " + inhibitor(reason)}));
    QCOMPARE(bus.held(), QStringList());
    QCOMPARE(windowsCalls, (QStringList{"state 80000001", "state 80000000"}));
    // In front when it ended; nor is a calibration's progress on the button.
    QCOMPARE(desktop->alerts, 0);
    QCOMPARE(taskbar, QStringList());
}

// Without --trace: each Connect press's trace in the traces folder, named by
// the port the scan opened; after a failed upgrade the newest shows it.
void TestMainWindowDesktop::failedUpgradeTraceKept()
{
    SimulatedGimbal sim;
    SimulatedGimbal::Fault fault;
    fault.axis = 1;
    fault.step = SimulatedGimbal::Step::Block;
    fault.kind = SimulatedGimbal::FaultKind::WrongAck;
    fault.ack = QByteArray("\x12\x11");
    sim.setFault(fault);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto cleanUp = qScopeGuard([this] {
        window.reset();
        PortList::setProvider(nullptr);
        Worker::setTraceForNewWorkers(nullptr);
    });
    cwd.reset();
    cwd.reset(new WorkingDirectory);
    cwd->storeLanguage(QStringLiteral("English"));
    QVERIFY(sim.start());
    const QString device = sim.devicePath();
    PortList::setProvider([device] { return QList<PortEntry>{{device, "USB Serial"}}; });
    window.reset(new TestWindow);
    desktop = new RecordingDesktop(window.get());
    auto *kept = new KeptWindowTrace(window.get(), desktop, {"Vantrel_Tool"}, folder.path());
    window->show();

    child<QPushButton>(*window, "pushButton_connect")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->currentWorker() && window->currentWorker()->portOpen,
                             ConnectTimeoutMs);
    QVERIFY(kept->current());
    const QString file = cwd->filePath(QStringLiteral("firmware.bin"));
    QVERIFY(testdata::writeFile(file, Package));
    window->nextFile = file;
    child<QPushButton>(*window, "pushButton_selectfile")->click();
    child<QPushButton>(*window, "pushButton_upload_2")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!desktop->upgrading(), JobTimeoutMs);

    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    const QString port = QFileInfo(device).fileName();
    QVERIFY2(files.size() == 1 && !TraceFolder::runOf(files.first()).isEmpty() &&
                 files.first().endsWith('-' + port + ".txt"),
             qPrintable(files.join(' ')));
    const QString newest = kept->current()->fileName();
    QCOMPARE(newest, QDir(folder.path()).filePath(files.first()));
    QFile trace(newest);
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(trace.readAll());
    QVERIFY2(text.contains(" # mode window: one gimbal, on the port the scan opens\n"),
             qPrintable(text));
    QVERIFY2(text.contains(" # keep awake: logind inhibitor"), qPrintable(text));
    QVERIFY2(text.contains(" # upgrade failed "), qPrintable(text));
}

WINDOW_TEST_MAIN(TestMainWindowDesktop)
#include "tst_mainwindow_desktop.moc"
