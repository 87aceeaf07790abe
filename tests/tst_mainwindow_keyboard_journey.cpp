// A new user with the keyboard alone, in each language, against the simulated
// gimbal on a pseudo-terminal: Enter connects, Ctrl+Tab goes to calibration
// and Ctrl+Shift+Tab back, F1 opens help and Esc leaves it, Ctrl+O chooses the
// package, Shift+Tab reaches Start Upgrading and Space flashes the gimbal. F1
// takes the focus to the cautions and Esc back; while the upgrade runs the
// focus stays on the page's progress bar, and comes back to Start Upgrading
// once that is enabled again (after a failure it is not: the focus stays),
// each time before the status line speaks.

#include "tst_mainwindow_support.h"

#include "TestData.h"
#include "app/FocusMark.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "sim/SimulatedGimbal.h"

#include <QPushButton>
#include <QStackedWidget>

namespace {

// Generous bounds that only prove "no hang".
constexpr int ConnectTimeoutMs = 10000;
constexpr int UpgradeTimeoutMs = 30000;

const QByteArray ImageX = QByteArray("x-axis image ").repeated(7);
const QByteArray ImageY = QByteArray("y-axis image ").repeated(5);
const QByteArray ImageZ = QByteArray("z").repeated(300);

} // namespace

class TestMainWindowKeyboardJourney : public QObject
{
    Q_OBJECT

private slots:
    void journey_data();
    void journey();
};

void TestMainWindowKeyboardJourney::journey_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<QString>("upgrading");
    QTest::addColumn<QString>("completed");
    QTest::addColumn<QString>("focusAfter");
    QTest::newRow("Chinese") << QStringLiteral("中文") << false << QStringLiteral("正在升级")
                             << QStringLiteral("升级完成") << "pushButton_upload_2";
    QTest::newRow("English") << QStringLiteral("English") << false
                             << QStringLiteral("Doing Upgrading")
                             << QStringLiteral("Upgrade Completed") << "pushButton_upload_2";
    QTest::newRow("English, failed")
        << QStringLiteral("English") << true << QStringLiteral("Doing Upgrading")
        << QStringLiteral("Commnication failed, please check the gimbal and re-open this "
                          "application")
        << "progressBar_calibration";
}

void TestMainWindowKeyboardJourney::journey()
{
    QFETCH(QString, language);
    QFETCH(bool, fault);
    QFETCH(QString, upgrading);
    QFETCH(QString, completed);
    QFETCH(QString, focusAfter);

    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    SimulatedGimbal sim;
    if (fault) {
        SimulatedGimbal::Fault wrongErase;
        wrongErase.axis = 1;
        wrongErase.step = SimulatedGimbal::Step::Erase;
        wrongErase.kind = SimulatedGimbal::FaultKind::WrongAck;
        wrongErase.ack = QByteArray("\x12\x11", 2);
        sim.setFault(wrongErase);
    }
    QVERIFY(sim.start());
    const QString device = sim.devicePath();
    PortList::setProvider([device] { return QList<PortEntry>{{device, "USB Serial"}}; });
    const QString package = cwd.filePath(QStringLiteral("firmware.bin"));
    QVERIFY(testdata::writeFile(package, testdata::package(ImageX, ImageY, ImageZ)));

    cwd.storeLanguage(language);
    TestWindow window;
    window.nextFile = package;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *pages = child<QStackedWidget>(window, "stackedWidget");
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    };

    // The first control has the focus: Enter connects.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pushButton_connect"));
    key(Qt::Key_Return);
    const QString serial = QString::fromLatin1(SimulatedGimbal::defaultSerialNumber);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return window.currentWorker() && window.currentWorker()->portOpen &&
                   textOf(window, "label_SN").endsWith(serial);
        },
        ConnectTimeoutMs));
    QVERIFY(child<FocusMark>(window, "focusMark")->isVisible());

    key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(pages->currentIndex(), 1);
    key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pages->currentIndex(), 0);
    key(Qt::Key_F1);
    QCOMPARE(pages->currentIndex(), 2);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("label_17"));
    key(Qt::Key_Escape);
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pushButton_connect"));

    key(Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(window.fileQuestions, 1);
    // Start Upgrading is the last control of the upgrade page, one step back.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pushButton_upload_2"));
    sim.clearReceived();
    // Each focus change with what the status line said as it happened. A
    // screen reader breaks off its speech for a new focus, so the focus moves
    // before the status text it would otherwise cut off.
    QStringList trail;
    QObject listening; // ends the connection before trail goes
    connect(qApp, &QApplication::focusChanged, &listening, [&](QWidget *, QWidget *now) {
        trail << (now ? now->objectName() : QString()) + " / " + textOf(window, "label_message");
    });
    const QString before = textOf(window, "label_message");
    key(Qt::Key_Space);
    QCOMPARE(textOf(window, "label_message"), upgrading);
    QCOMPARE(trail, QStringList{"progressBar_calibration / " + before});
    QVERIFY(child<FocusMark>(window, "focusMark")->target() == QApplication::focusWidget());
    trail.clear();
    QTRY_COMPARE_WITH_TIMEOUT(textOf(window, "label_message"), completed, UpgradeTimeoutMs);
    QCOMPARE(QApplication::focusWidget()->objectName(), focusAfter);
    QCOMPARE(trail, fault ? QStringList() : QStringList{focusAfter + " / " + upgrading});
    QCOMPARE(sim.image(0), ImageX);
    if (fault)
        return;
    QCOMPARE(sim.image(1), ImageY);
    QCOMPARE(sim.image(2), ImageZ);
}

WINDOW_TEST_MAIN(TestMainWindowKeyboardJourney)
#include "tst_mainwindow_keyboard_journey.moc"
