// The window with real Workers on their threads: Connect and its Worker
// replacement, close, Start Calibration, Start Upgrading with its package
// check, and the close question while an upgrade runs. The gimbal is the
// simulated one on a pseudo-terminal.

#include "tst_mainwindow_support.h"

#include "FifoPackage.h"
#include "TestData.h"
#include "WorkerRecorder.h"
#include "link/Worker.h"
#include "port/PortList.h"
#include "sim/PseudoTerminal.h"
#include "sim/SimulatedGimbal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// Generous bounds that only prove "no hang".
constexpr int ConnectTimeoutMs = 10000;
constexpr int UpgradeTimeoutMs = 30000;
constexpr int CalibrationTimeoutMs = 15000;

const QString English = QStringLiteral("English");
const QString Chinese = QStringLiteral("中文");

const QByteArray ImageX = QByteArray("x-axis image ").repeated(7);
const QByteArray ImageY = QByteArray("y-axis image, a little longer ").repeated(5);
const QByteArray ImageZ = QByteArray("z").repeated(300);

using testdata::part;

QByteArray validPackage()
{
    return testdata::package(ImageX, ImageY, ImageZ);
}

// Waits until the Worker's thread has finished its start-up scan and
// serves queued calls, and the window has had what it reported meanwhile.
bool waitIdle(Worker *worker)
{
    return workertest::waitIdle(worker, qApp, ConnectTimeoutMs);
}

void noPorts()
{
    PortList::setProvider([] { return QList<PortEntry>{}; });
}

} // namespace

class TestMainWindowLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replacedWorkersEnd();
    void workerSignalsReachTheWindow();
    void replacedWorkerReportsNothing();
    void secondConnectOnTheGoodPortStays();
    void upgradeRefused_data();
    void upgradeRefused();
    void connectShowsIdentityAndDisconnects();
    void oneClickOneUpgrade();
    void brokenPackageRefused_data();
    void brokenPackageRefused();
    void closeDuringUpgrade_data();
    void closeDuringUpgrade();
    void closeQuestionFollowsTheOutcome_data();
    void closeQuestionFollowsTheOutcome();
    void firmwareAfterUpgrade_data();
    void firmwareAfterUpgrade();
    void calibration();
    void calibrationLinkLost();
    void closeDuringIdentityQuery();

private:
    // Points the port list at the simulated gimbal and presses Connect until
    // the identity has arrived; false when it does not.
    bool connectToGimbal();
    // A file of the working directory, written.
    QString cwdFile(const QString &name, const QByteArray &bytes);
    void startUpgrade(const QString &file);

    WorkingDirectory *cwd = nullptr;
    SimulatedGimbal *sim = nullptr;
    TestWindow *w = nullptr;
};

void TestMainWindowLink::init()
{
    cwd = new WorkingDirectory;
    QVERIFY(cwd->isValid());
    cwd->storeLanguage(English);
    noPorts();
    sim = new SimulatedGimbal;
    w = new TestWindow;
    w->show();
}

void TestMainWindowLink::cleanup()
{
    // The window's end stops every Worker still running.
    delete w;
    w = nullptr;
    PortList::setProvider(nullptr);
    delete sim;
    sim = nullptr;
    delete cwd;
    cwd = nullptr;
}

bool TestMainWindowLink::connectToGimbal()
{
    if (!sim->start())
        return false;
    const QString device = sim->devicePath();
    PortList::setProvider([device] { return QList<PortEntry>{{device, "USB Serial"}}; });
    child<QPushButton>(*w, "pushButton_connect")->click();
    const QString serial = QString::fromLatin1(SimulatedGimbal::defaultSerialNumber);
    return QTest::qWaitFor(
        [&] {
            return w->currentWorker() && w->currentWorker()->portOpen &&
                   textOf(*w, "label_SN").endsWith(serial);
        },
        ConnectTimeoutMs);
}

QString TestMainWindowLink::cwdFile(const QString &name, const QByteArray &bytes)
{
    const QString path = cwd->filePath(name);
    if (!testdata::writeFile(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestMainWindowLink::startUpgrade(const QString &file)
{
    w->nextFile = file;
    child<QPushButton>(*w, "pushButton_selectfile")->click();
    child<QPushButton>(*w, "pushButton_upload_2")->click();
}

void TestMainWindowLink::replacedWorkersEnd()
{
    // Three presses with no port: each replaces the Worker before it, and
    // the replaced Workers and their threads go away on their own.
    QList<QPointer<Worker>> workers;
    QList<QPointer<QThread>> threads;
    for (int press = 0; press < 3; ++press) {
        child<QPushButton>(*w, "pushButton_connect")->click();
        Worker *worker = w->currentWorker();
        QVERIFY(worker);
        QVERIFY(!workers.contains(worker));
        workers << worker;
        threads << worker->thread();
        QVERIFY(threads.last() != QThread::currentThread());
        QVERIFY(threads.last()->isRunning());
    }
    QTRY_VERIFY_WITH_TIMEOUT(workers[0].isNull() && workers[1].isNull(), ConnectTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(threads[0].isNull() && threads[1].isNull(), ConnectTimeoutMs);
    QVERIFY(!workers[2].isNull());
    QVERIFY(threads[2]->isRunning());
    QVERIFY(!w->currentWorker()->portOpen);
    // No port found: nothing was reported.
    QCOMPARE(child<QPushButton>(*w, "pushButton_connect")->styleSheet(),
             pillStyleSheet(":/led/images/Artboard 3 Copy 2.png"));
}

void TestMainWindowLink::workerSignalsReachTheWindow()
{
    child<QPushButton>(*w, "pushButton_connect")->click();
    Worker *worker = w->currentWorker();
    QVERIFY(worker);
    auto *bar = child<QProgressBar>(*w, "progressBar_calibration");

    emit worker->upgradeProgressChanged(40);
    QTRY_COMPARE(textOf(*w, "label_6"), QStringLiteral("40%"));
    QCOMPARE(bar->value(), 40);
    // Beyond the bar's range: the text stops at 100 and the bar stays put.
    emit worker->upgradeProgressChanged(150);
    QTRY_COMPARE(textOf(*w, "label_6"), QStringLiteral("100%"));
    QCOMPARE(bar->value(), 40);
    emit worker->upgradeProgressChanged(-5);
    QTRY_COMPARE(textOf(*w, "label_6"), QStringLiteral("-5%"));
    QCOMPARE(bar->value(), 40);

    emit worker->ledStas(true);
    QTRY_COMPARE(child<QPushButton>(*w, "pushButton_connect")->size(), QSize(132, 30));
    emit worker->gimbalIsWorkMode();
    QTRY_COMPARE(textOf(*w, "label_message"), QStringLiteral("Commnication failed"));
}

void TestMainWindowLink::replacedWorkerReportsNothing()
{
    auto *button = child<QPushButton>(*w, "pushButton_connect");
    auto *bar = child<QProgressBar>(*w, "progressBar_calibration");
    auto *start = child<QPushButton>(*w, "pushButton_upload_2");
    button->click();
    QPointer<Worker> old = w->currentWorker();
    QVERIFY(waitIdle(old));
    start->setEnabled(false);

    // Every report a Worker makes to the window.
    auto reportAll = [](Worker *worker) {
        emit worker->ledStas(true);
        emit worker->returnMessage_SN(QStringLiteral("stale"));
        emit worker->returnMessage_SW(QStringLiteral("9.9.99"));
        emit worker->upgradeProgressChanged(40);
        emit worker->returnMessage(49);
        emit worker->gimbalIsWorkMode();
        emit worker->syncIsError(false);
        emit worker->uploadIsOk(true);
    };
    // On the old Worker's thread: reports still queued when it is replaced,
    // then, held until after the replacement, late reports of a Worker that
    // is still alive.
    QSemaphore queued;
    QSemaphore gate;
    bool released = false;
    auto open = qScopeGuard([&] {
        if (!released)
            gate.release();
    });
    Worker *oldWorker = old.data();
    QMetaObject::invokeMethod(
        old,
        [&, oldWorker] {
            reportAll(oldWorker);
            queued.release();
            gate.acquire();
            reportAll(oldWorker);
        },
        Qt::QueuedConnection);
    queued.acquire();
    button->click();
    QVERIFY(w->currentWorker() != old);
    // Nor does a request meant for the current Worker reach the old one.
    QCOMPARE(w->receiverCount(SIGNAL(doCloseSerial())), 1);
    QCOMPARE(w->receiverCount(SIGNAL(setFileName(QString))), 1);
    gate.release();
    released = true;
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), ConnectTimeoutMs);
    // Whatever the old Worker reported was queued before this round trip.
    QVERIFY(waitIdle(w->currentWorker()));

    QCOMPARE(button->styleSheet(), pillStyleSheet(":/led/images/Artboard 3 Copy 2.png"));
    QVERIFY(textOf(*w, "label_SN").isEmpty());
    QVERIFY(textOf(*w, "label_sw").isEmpty());
    QCOMPARE(textOf(*w, "label_message"), QString());
    QCOMPARE(textOf(*w, "label_6"), QStringLiteral("0%"));
    QCOMPARE(bar->value(), 0);
    QVERIFY(!start->isEnabled());

    // The current Worker still speaks for the connection.
    emit w->currentWorker()->ledStas(true);
    QTRY_COMPARE(button->styleSheet(), pillStyleSheet(":/led/images/Artboard 3 Copy 3.png"));
    emit w->currentWorker()->upgradeProgressChanged(30);
    QTRY_COMPARE(textOf(*w, "label_6"), QStringLiteral("30%"));
    QCOMPARE(bar->value(), 30);
}

void TestMainWindowLink::secondConnectOnTheGoodPortStays()
{
    // The first press finds a port that will not open, whose Worker reports
    // the failed query about 2 s later; the second, right after, finds the gimbal.
    QVERIFY(sim->start());
    const QString device = sim->devicePath();
    auto scans = std::make_shared<std::atomic_int>(0);
    PortList::setProvider([device, scans] {
        if (scans->fetch_add(1) == 0)
            return QList<PortEntry>{{QStringLiteral("/dev/vantrel-no-such-port"), "USB Serial"}};
        return QList<PortEntry>{{device, "USB Serial"}};
    });
    auto *button = child<QPushButton>(*w, "pushButton_connect");
    button->click();
    QPointer<Worker> first = w->currentWorker();
    QTRY_VERIFY(scans->load() == 1);
    button->click();

    QTRY_VERIFY_WITH_TIMEOUT(textOf(*w, "label_SN").endsWith(SimulatedGimbal::defaultSerialNumber),
                             ConnectTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), ConnectTimeoutMs);
    QVERIFY(waitIdle(w->currentWorker()));
    QCOMPARE(textOf(*w, "label_message"), QString());
    QCOMPARE(button->styleSheet(), pillStyleSheet(":/led/images/Artboard 3 Copy 3.png"));
    QVERIFY(w->currentWorker()->portOpen);
}

void TestMainWindowLink::upgradeRefused_data()
{
    QTest::addColumn<bool>("gimbal");
    QTest::addColumn<bool>("chooseFile");

    QTest::newRow("no port, file chosen") << false << true;
    QTest::newRow("no port, no file") << false << false;
    QTest::newRow("port open, no file") << true << false;
}

void TestMainWindowLink::upgradeRefused()
{
    QFETCH(bool, gimbal);
    QFETCH(bool, chooseFile);

    if (gimbal)
        QVERIFY(connectToGimbal());
    else
        child<QPushButton>(*w, "pushButton_connect")->click();
    QVERIFY(w->currentWorker());
    QSignalSpy requests(w, &MainWindow::setFileName);
    const QString file = cwdFile(QStringLiteral("good.bin"), validPackage());
    if (chooseFile) {
        w->nextFile = file;
        child<QPushButton>(*w, "pushButton_selectfile")->click();
    }
    child<QProgressBar>(*w, "progressBar_calibration")->setValue(70);

    child<QPushButton>(*w, "pushButton_upload_2")->click();
    QCOMPARE(textOf(*w, "label_message"),
             QStringLiteral("Device not connected or file not selected"));
    QVERIFY(child<QPushButton>(*w, "pushButton_upload_2")->isEnabled());
    QCOMPARE(child<QProgressBar>(*w, "progressBar_calibration")->value(), 0);
    QCOMPARE(requests.count(), 0);
}

void TestMainWindowLink::connectShowsIdentityAndDisconnects()
{
    QVERIFY(connectToGimbal());
    auto *button = child<QPushButton>(*w, "pushButton_connect");
    QCOMPARE(button->styleSheet(), pillStyleSheet(":/led/images/Artboard 3 Copy 3.png"));
    QCOMPARE(textOf(*w, "label_SN"),
             "Serial Number:" + QString::fromLatin1(SimulatedGimbal::defaultSerialNumber));
    QCOMPARE(textOf(*w, "label_sw"), QStringLiteral("Firmware Version:V1.2.05"));

    // Connect while connected closes the port; the Worker stays.
    Worker *worker = w->currentWorker();
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(button->styleSheet(),
                              pillStyleSheet(":/led/images/Artboard 3 Copy 2.png"),
                              ConnectTimeoutMs);
    QCOMPARE(w->currentWorker(), worker);
    QVERIFY(!worker->portOpen);
    // The identity lines keep their last values.
    QVERIFY(!textOf(*w, "label_SN").isEmpty());

    // And the next press connects anew with a new Worker.
    QPointer<Worker> old = worker;
    button->click();
    QVERIFY(w->currentWorker() != worker);
    QTRY_COMPARE_WITH_TIMEOUT(button->styleSheet(),
                              pillStyleSheet(":/led/images/Artboard 3 Copy 3.png"),
                              ConnectTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), ConnectTimeoutMs);
}

void TestMainWindowLink::oneClickOneUpgrade()
{
    // Two attempts that find no port, then the gimbal: the start button is
    // still wired to the upgrade only once.
    for (int press = 0; press < 2; ++press) {
        child<QPushButton>(*w, "pushButton_connect")->click();
        QVERIFY(waitIdle(w->currentWorker()));
    }
    QVERIFY(connectToGimbal());
    QSignalSpy requests(w, &MainWindow::setFileName);

    const QString file = cwdFile(QStringLiteral("firmware.bin"), validPackage());
    w->nextFile = file;
    child<QPushButton>(*w, "pushButton_selectfile")->click();
    // A language change keeps the chosen file, in view.
    child<QComboBox>(*w, "comboBox_2")->setCurrentIndex(0);
    child<QComboBox>(*w, "comboBox_2")->setCurrentIndex(1);
    QCOMPARE(textOf(*w, "lineEdit_filePath"), shownPath(file));
    child<QPushButton>(*w, "pushButton_calibration")->click();
    sim->clearReceived();

    auto *start = child<QPushButton>(*w, "pushButton_upload_2");
    start->click();
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.at(0).at(0).toString(), file);
    QCOMPARE(textOf(*w, "label_message"), QStringLiteral("Doing Upgrading"));
    QVERIFY(!start->isEnabled());
    QCOMPARE(child<QStackedWidget>(*w, "stackedWidget")->currentIndex(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_message"), QStringLiteral("Upgrade Completed"),
                              UpgradeTimeoutMs);
    QVERIFY(start->isEnabled());
    QCOMPARE(requests.count(), 1);
    QCOMPARE(textOf(*w, "label_6"), QStringLiteral("100%"));
    QCOMPARE(sim->image(0), ImageX);
    QCOMPARE(sim->image(1), ImageY);
    QCOMPARE(sim->image(2), ImageZ);
}

void TestMainWindowLink::brokenPackageRefused_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("package"); // null: the file does not exist
    QTest::addColumn<QString>("shown");

    const QString invalid = QStringLiteral("Invalid firmware file");
    QTest::newRow("truncated header")
        << English << part(ImageX) + part(ImageY) + QByteArray(2, '\0') << invalid;
    QTest::newRow("truncated image")
        << English << part(ImageX) + part(ImageY) + part(ImageZ.left(10), ImageZ.size()) << invalid;
    QTest::newRow("empty part") << English << part(ImageX) + part(QByteArray()) + part(ImageZ)
                                << invalid;
    QTest::newRow("empty file") << English << QByteArray("") << invalid;
    QTest::newRow("missing file, Chinese") << Chinese << QByteArray() << "固件文件无效";
    QTest::newRow("truncated image, Chinese") << Chinese << part(ImageX, 4096) << "固件文件无效";
#if defined(Q_OS_UNIX)
    // The check runs on the window's thread: opening a pipe would freeze the window.
    QTest::newRow("named pipe") << English << QByteArray("<pipe>") << invalid;
#endif
}

void TestMainWindowLink::brokenPackageRefused()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, package);
    QFETCH(QString, shown);

    if (language != English)
        child<QComboBox>(*w, "comboBox_2")->setCurrentIndex(0);
    QVERIFY(connectToGimbal());
    QSignalSpy requests(w, &MainWindow::setFileName);
    QString file = cwd->filePath(QStringLiteral("gone.bin"));
    if (!package.isNull() && package != "<pipe>")
        file = cwdFile(QStringLiteral("broken.bin"), package);
#if defined(Q_OS_UNIX)
    std::unique_ptr<upgradetest::FifoPackage> pipe;
    if (package == "<pipe>") {
        file = cwd->filePath(QStringLiteral("firmware.bin"));
        pipe.reset(new upgradetest::FifoPackage(file));
        QVERIFY(pipe->isValid());
    }
#endif
    sim->clearReceived();

    startUpgrade(file);
#if defined(Q_OS_UNIX)
    if (pipe)
        QVERIFY2(!pipe->readerWasBlocked(), "the window opened the pipe");
#endif
    QCOMPARE(textOf(*w, "label_message"), shown);
    QVERIFY(child<QPushButton>(*w, "pushButton_upload_2")->isEnabled());
    QCOMPARE(requests.count(), 0);

    // Nothing reaches the gimbal (an upgrade asked for would have run by the
    // end of this round trip), and the close needs no question.
    QVERIFY(waitIdle(w->currentWorker()));
    QCOMPARE(sim->received(), QByteArray());
    w->close();
    QCOMPARE(w->closeQuestions, 0);
    QVERIFY(!w->isVisible());
}

void TestMainWindowLink::closeDuringUpgrade_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("declined") << false;
    QTest::newRow("confirmed") << true;
}

void TestMainWindowLink::closeDuringUpgrade()
{
    QFETCH(bool, answer);
    QVERIFY(connectToGimbal());
    startUpgrade(cwdFile(QStringLiteral("firmware.bin"), validPackage()));
    QCOMPARE(textOf(*w, "label_message"), QStringLiteral("Doing Upgrading"));

    w->closeAnswer = answer;
    w->close();
    QCOMPARE(w->closeQuestions, 1);
    QCOMPARE(w->isVisible(), !answer);
    if (answer) {
        // The window's end stops the upgrade's thread before it returns.
        QPointer<QThread> thread = w->currentWorker()->thread();
        delete w;
        w = nullptr;
        QVERIFY(thread.isNull() || thread->isFinished());
        return;
    }

    // Declined: the upgrade goes on to its end, and then closing asks nothing.
    QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_message"), QStringLiteral("Upgrade Completed"),
                              UpgradeTimeoutMs);
    QCOMPARE(sim->image(2), ImageZ);
    w->close();
    QCOMPARE(w->closeQuestions, 1);
    QVERIFY(!w->isVisible());
}

void TestMainWindowLink::closeQuestionFollowsTheOutcome_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("answerClose");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("completed, then closed") << false << true << "Upgrade Completed";
    QTest::newRow("failed, then kept open")
        << true << false
        << "Commnication failed, please check the gimbal and re-open this application";
}

void TestMainWindowLink::closeQuestionFollowsTheOutcome()
{
    QFETCH(bool, fails);
    QFETCH(bool, answerClose);
    QFETCH(QString, outcome);

    if (fails) {
        SimulatedGimbal::Fault fault;
        fault.axis = 1;
        fault.step = SimulatedGimbal::Step::Block;
        fault.kind = SimulatedGimbal::FaultKind::WrongAck;
        fault.ack = QByteArray("\x13\x10", 2);
        sim->setFault(fault);
    }
    QVERIFY(connectToGimbal());
    startUpgrade(cwdFile(QStringLiteral("firmware.bin"), validPackage()));
    w->realCloseQuestion = true;

    // Runs inside the question's own event loop, while it is shown.
    QString asked;
    QString reasked;
    QStringList buttons;
    bool ended = false;
    QTimer::singleShot(0, w, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = box->text();
        // The slot that writes the outcome rewrites the question too.
        ended = QTest::qWaitFor([&] { return textOf(*w, "label_message") == outcome; },
                                UpgradeTimeoutMs);
        reasked = box->text();
        for (QAbstractButton *button : box->buttons()) {
            buttons << button->text();
            const bool isClose = box->buttonRole(button) == QMessageBox::DestructiveRole;
            if (isClose == answerClose)
                QTimer::singleShot(0, button, &QAbstractButton::click);
        }
    });
    w->close();

    QVERIFY2(asked.contains(QStringLiteral("Close anyway?")), qPrintable(asked));
    QVERIFY(ended);
    QCOMPARE(textOf(*w, "label_message"), outcome);
    // Disabled by the start; only a success turns it on again.
    QCOMPARE(child<QPushButton>(*w, "pushButton_upload_2")->isEnabled(), !fails);
    // Asked again, with what became of the upgrade.
    QCOMPARE(reasked, outcome + "\n\nThe upgrade has ended. Close the window?");
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Close", "Keep open"}));
    QCOMPARE(w->isVisible(), !answerClose);
    QCOMPARE(w->closeQuestions, 1);
}

void TestMainWindowLink::firmwareAfterUpgrade_data()
{
    QTest::addColumn<int>("bootMs");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("shown");
    // Silent for all of a first query and into a second one's first
    // request: a shorter window, or none, would leave the old version.
    QTest::newRow("answers while the window is open") << 7000 << true << "Firmware Version:V1.3.07";
    QTest::newRow("never answers") << 0 << false << "Firmware Version:V1.2.05";
}

void TestMainWindowLink::firmwareAfterUpgrade()
{
    // Once the upgrade has completed, the identity is asked again while
    // the gimbal starts its new firmware, and the version it then reports
    // is shown; a gimbal that stays silent leaves the version shown before
    // and no word of failure. Nothing but identity requests follows z's restart.
    QFETCH(int, bootMs);
    QFETCH(bool, answers);
    QFETCH(QString, shown);
    const QByteArray newFirmware("\x07\x00\x03\x01", 4); // 1.3.07, least significant first
    if (answers)
        sim->setIdentityAfterUpgrade(0x42, {{SimulatedGimbal::frame(0xBF, newFirmware), 0}});
    else
        sim->setIdentityAfterUpgrade(0x42, {});
    sim->setBootTime(bootMs);
    QVERIFY(connectToGimbal());
    QCOMPARE(textOf(*w, "label_sw"), QStringLiteral("Firmware Version:V1.2.05"));

    startUpgrade(cwdFile(QStringLiteral("firmware.bin"), validPackage()));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_message"), QStringLiteral("Upgrade Completed"),
                              UpgradeTimeoutMs);
    const auto identityAsked = [this] {
        const QVector<SimulatedGimbal::Arrival> all = sim->arrivals();
        int after = -1;
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].line.startsWith(QLatin1String("z: restart")))
                after = i;
        }
        QVector<SimulatedGimbal::Arrival> asked;
        for (int i = after + 1; after >= 0 && i < all.size(); ++i)
            asked << all[i];
        return asked;
    };
    if (answers) {
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_sw"), shown, 20000);
    } else {
        // Until the window has stopped asking: nothing new for 3 s.
        QTRY_VERIFY_WITH_TIMEOUT(identityAsked().size() >= 4 &&
                                     pty::nowNs() - identityAsked().last().ns >= 3000000000LL,
                                 25000);
        QCOMPARE(textOf(*w, "label_sw"), shown);
    }
    QCOMPARE(textOf(*w, "label_message"), QStringLiteral("Upgrade Completed"));

    const QVector<SimulatedGimbal::Arrival> asked = identityAsked();
    QVERIFY(asked.size() >= 4);
    for (const SimulatedGimbal::Arrival &a : asked)
        QVERIFY2(a.line.startsWith(QLatin1String("identity 0x4")), qPrintable(a.line));
    // Between two queries the pause of 500 ms (loosely), after the last
    // request's 2 s without an answer while the gimbal is starting.
    const qint64 gapMs = (asked[3].ns - asked[2].ns) / 1000000;
    QVERIFY2(gapMs >= (bootMs > 0 ? 2400 : 400), qPrintable(QString::number(gapMs)));
    const int asking = int((asked.last().ns - asked.first().ns) / 1000000);
    QVERIFY2(answers || asking >= 8000, qPrintable(QString::number(asking)));
}

void TestMainWindowLink::calibration()
{
    QVERIFY(connectToGimbal());
    child<QPushButton>(*w, "pushButton_calibration")->click();
    sim->clearReceived();
    child<QPushButton>(*w, "pushButton_imu")->click();
    QCOMPARE(textOf(*w, "label_message"), QStringLiteral("Doing gimbal calibration..."));

    QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_message"),
                              QStringLiteral("IMU Calibration Completed"), CalibrationTimeoutMs);
    QCOMPARE(child<QProgressBar>(*w, "progressBar_calibration")->value(), 100);
    QCOMPARE(textOf(*w, "label_6"), QStringLiteral("100%"));
    QCOMPARE(sim->received(), QByteArray("\xBB\x66\x22", 3));
}

void TestMainWindowLink::calibrationLinkLost()
{
    QVERIFY(connectToGimbal());
    child<QPushButton>(*w, "pushButton_calibration")->click();
    child<QPushButton>(*w, "pushButton_imu")->click();
    QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_6"), QStringLiteral("20%"), CalibrationTimeoutMs);
    sim->dropLink();

    QTRY_COMPARE_WITH_TIMEOUT(textOf(*w, "label_message"), QStringLiteral("Commnication failed"),
                              CalibrationTimeoutMs);
    QVERIFY(waitIdle(w->currentWorker()));
    QCOMPARE(textOf(*w, "label_message"), QStringLiteral("Commnication failed"));
    QVERIFY(child<QProgressBar>(*w, "progressBar_calibration")->value() < 100);
    QCOMPARE(child<QPushButton>(*w, "pushButton_connect")->styleSheet(),
             pillStyleSheet(":/led/images/Artboard 3 Copy 2.png"));
}

void TestMainWindowLink::closeDuringIdentityQuery()
{
    // A silent gimbal keeps the new Worker waiting in its identity query;
    // the window's end must still stop its thread.
    sim->setIdentitySilent();
    QVERIFY(sim->start());
    const QString device = sim->devicePath();
    PortList::setProvider([device] { return QList<PortEntry>{{device, "USB Serial"}}; });
    child<QPushButton>(*w, "pushButton_connect")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->currentWorker()->portOpen, ConnectTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(sim->received().size() >= 3, ConnectTimeoutMs);

    QPointer<QThread> thread = w->currentWorker()->thread();
    w->close();
    delete w;
    w = nullptr;
    QVERIFY(thread.isNull() || thread->isFinished());
}

WINDOW_TEST_MAIN(TestMainWindowLink)
#include "tst_mainwindow_link.moc"
