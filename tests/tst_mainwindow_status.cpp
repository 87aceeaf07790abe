// How the window shows what the Worker reports: connection state, identity,
// progress, calibration and upgrade outcomes; and the file choice.

#include "tst_mainwindow_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

// These are the values stored under the "language" key, so their spelling matters. The "english"
// row of connectionState_data() shows that another spelling still gets the English pictures.
const QString Chinese = QStringLiteral("中文");
const QString English = QStringLiteral("English");

// Asks the real close question, not the test's stand-in.
class QuestionWindow : public MainWindow
{
public:
    // The qualified name switches off virtual dispatch, so the window's own question runs and
    // blocks until its message box is closed. Deriving from MainWindow rather than TestWindow
    // keeps the scripted answer out of the way.
    bool ask() { return MainWindow::confirmCloseDuringUpgrade(); }
};

} // namespace

// Each test opens one window, plays the Worker by invoking the window's slots by name, and
// compares the widgets found by object name. invokeMethod() finds slots at run time and returns
// false when the name or argument type does not match, which is why each call sits in QVERIFY.
// Window and test share a thread, so a slot has finished before the next line looks at its effect.
// A function with a _data partner runs once per row, with a new window for each row.
class TestMainWindowStatus : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this by its name after each test function and each data row, also after a
    // failed check has returned early. Tests therefore need no clean-up of their own for what
    // open() created.
    void cleanup();

    void connectionState_data();
    void connectionState();
    void connectWhileConnectedKeepsNoWorker();
    void serialNumber_data();
    void serialNumber();
    void firmwareAndDate_data();
    void firmwareAndDate();
    void gimbalTextsArePlain();
    void progressText_data();
    void progressText();
    void calibrationResult_data();
    void calibrationResult();
    void upgradeOutcome_data();
    void upgradeOutcome();
    void communicationFailure_data();
    void communicationFailure();
    void fileChoice_data();
    void fileChoice();
    void closeQuestion_data();
    void closeQuestion();

private:
    // A window in the given language, in a private working directory.
    TestWindow &open(const QString &language);

    // Both pointers are owned here, set by open() and null again after cleanup().
    WorkingDirectory *cwd = nullptr;
    TestWindow *w = nullptr;
};

// Call this once per test run: a second call would overwrite both pointers, and cleanup() would
// delete only the later pair. The order is fixed too: enter the directory, store the language,
// then build the window, so the setting is in place before any window code runs.
TestWindow &TestMainWindowStatus::open(const QString &language)
{
    cwd = new WorkingDirectory;
    // QVERIFY cannot be used here, because it returns without a value and this function must
    // return a reference.
    if (!cwd->isValid())
        qFatal("no temporary working directory");
    cwd->storeLanguage(language);
    w = new TestWindow;
    return *w;
}

void TestMainWindowStatus::cleanup()
{
    // The window goes first, while its working directory still exists; deleting the directory
    // object then restores the previous one. Resetting the pointers matters because
    // closeQuestion() does not call open(): cleanup() still runs after it and must find null,
    // which delete ignores, and not the addresses of an earlier test.
    delete w;
    w = nullptr;
    delete cwd;
    cwd = nullptr;
}

void TestMainWindowStatus::connectionState_data()
{
    // Column names and types must agree with the QFETCH lines of the partner function. The
    // compiler does not check this; a mismatch shows up only when the test runs.
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("value");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<QSize>("size");

    QTest::newRow("Chinese, connected")
        << Chinese << true << ":/led/images/Artboard 3 Copy.png" << QSize(100, 30);
    QTest::newRow("Chinese, not connected")
        << Chinese << false << ":/led/images/Artboard 3.png" << QSize(100, 30);
    QTest::newRow("English, connected")
        << English << true << ":/led/images/Artboard 3 Copy 3.png" << QSize(132, 30);
    QTest::newRow("English, not connected")
        << English << false << ":/led/images/Artboard 3 Copy 2.png" << QSize(162, 30);
    // A stored value that is neither of the two constants is expected to give the same picture and
    // size as English.
    QTest::newRow("other value, connected")
        << "english" << true << ":/led/images/Artboard 3 Copy 3.png" << QSize(132, 30);
}

void TestMainWindowStatus::connectionState()
{
    QFETCH(QString, language);
    QFETCH(bool, value);
    QFETCH(QString, pill);
    QFETCH(QSize, size);

    TestWindow &window = open(language);
    // Go through the other state first so the row's state is a real change.
    QVERIFY(QMetaObject::invokeMethod(&window, "ledDisplay", Q_ARG(bool, !value)));
    // For a connected row the calls are false, then true. A slot that did nothing would leave the
    // pill of the opposite state or of the start, and the comparison would fail.
    QVERIFY(QMetaObject::invokeMethod(&window, "ledDisplay", Q_ARG(bool, value)));
    auto *button = child<QPushButton>(window, "pushButton_connect");
    QCOMPARE(button->styleSheet(), pillStyleSheet(pill));
    QCOMPARE(button->size(), size);
    // The left edge stays put while the width follows the picture, so only the right side moves:
    // 367 + 100 = 467 for the Chinese pills, 367 + 162 = 529 for the widest English one.
    QCOMPARE(button->pos(), QPoint(367, 10));
}

void TestMainWindowStatus::connectWhileConnectedKeepsNoWorker()
{
    // While a connection is shown, Connect only asks the current Worker to
    // close; with none there is nothing to ask and nothing is created.
    TestWindow &window = open(English);
    QVERIFY(QMetaObject::invokeMethod(&window, "ledDisplay", Q_ARG(bool, true)));
    child<QPushButton>(window, "pushButton_connect")->click();
    QVERIFY(window.currentWorker() == nullptr);
}

void TestMainWindowStatus::serialNumber_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");

    // The cut counts the characters of the value alone, not the prefix: A to U are 21 letters, so
    // V to Z and 0123 are dropped. The next row sits exactly on the limit and must lose nothing.
    QTest::newRow("30 characters are cut to 21") << English << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"
                                                 << "Serial Number:ABCDEFGHIJKLMNOPQRSTU";
    QTest::newRow("exactly 21") << Chinese << "VT2026A00012345678901"
                                << "序列号:VT2026A00012345678901";
    QTest::newRow("short stays as it is") << Chinese << "VT2026A0001234"
                                          << "序列号:VT2026A0001234";
    QTest::newRow("empty") << English << ""
                           << "Serial Number:";
}

void TestMainWindowStatus::serialNumber()
{
    QFETCH(QString, language);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    TestWindow &window = open(language);
    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage_SN", Q_ARG(QString, value)));
    QCOMPARE(textOf(window, "label_SN"), shown);
}

void TestMainWindowStatus::firmwareAndDate_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("date");

    QTest::newRow("Chinese") << Chinese << "固件版本:V1.2.34"
                             << "生产日期:2017615";
    QTest::newRow("English") << English << "Firmware Version:V1.2.34"
                             << "生产日期:2017615";
}

// The hidden check uses isHidden() because open() does not show the window: isVisible() would be
// false for every child, whereas isHidden() tells whether the label itself was hidden.
void TestMainWindowStatus::firmwareAndDate()
{
    QFETCH(QString, language);
    QFETCH(QString, firmware);
    QFETCH(QString, date);
    TestWindow &window = open(language);
    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage_SW", Q_ARG(QString, "1.2.34")));
    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage_HW", Q_ARG(QString, "2017615")));
    QCOMPARE(textOf(window, "label_sw"), firmware);
    QCOMPARE(textOf(window, "label_hw"), date);
    // The production date is held but never shown.
    QVERIFY(child<QLabel>(window, "label_hw")->isHidden());
}

void TestMainWindowStatus::gimbalTextsArePlain()
{
    // Whatever the gimbal sends is shown as it is, never read as markup.
    TestWindow &window = open(English);
    // The text has 19 characters, below the serial number's limit of 21, so label_SN must hold it
    // whole and one endsWith() check serves all three labels.
    const QString markup = QStringLiteral("<img src=x><b>1</b>");
    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage_SN", Q_ARG(QString, markup)));
    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage_SW", Q_ARG(QString, markup)));
    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage_HW", Q_ARG(QString, markup)));
    for (const char *name : {"label_SN", "label_sw", "label_hw"}) {
        auto *label = child<QLabel>(window, name);
        // A QLabel left at its default, Qt::AutoText, would guess from the content and could
        // render these tags, so the format has to be set explicitly.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->text().endsWith(markup));
    }
    // A language change clears them and keeps them plain.
    child<QComboBox>(window, "comboBox_2")->setCurrentIndex(0);
    QCOMPARE(child<QLabel>(window, "label_SN")->textFormat(), Qt::PlainText);
}

void TestMainWindowStatus::progressText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");

    // Only the upper end is limited: 150 and 107 both show 100%, while -5 is shown unchanged.
    QTest::newRow("above 100") << 150 << "100%";
    QTest::newRow("107, the end of an upgrade") << 107 << "100%";
    QTest::newRow("100") << 100 << "100%";
    QTest::newRow("in range") << 42 << "42%";
    QTest::newRow("zero") << 0 << "0%";
    QTest::newRow("negative") << -5 << "-5%";
}

void TestMainWindowStatus::progressText()
{
    QFETCH(int, value);
    QFETCH(QString, shown);
    TestWindow &window = open(English);
    auto *bar = child<QProgressBar>(window, "progressBar_calibration");
    // From a value of its own, which every row changes.
    QVERIFY(QMetaObject::invokeMethod(&window, "setValue_baifenbi", Q_ARG(int, 33)));
    QCOMPARE(textOf(window, "label_6"), QStringLiteral("33%"));
    // The bar is set by hand because the slot under test leaves it alone. It then holds a known
    // value, and with the row for 42 a slot that also moved the bar would leave 42 instead of 33.
    bar->setValue(33);
    QVERIFY(QMetaObject::invokeMethod(&window, "setValue_baifenbi", Q_ARG(int, value)));
    QCOMPARE(textOf(window, "label_6"), shown);
    // The bar is driven by the Worker's signal directly, not by this slot:
    // rows inside its range would move it.
    QCOMPARE(bar->value(), 33);
}

void TestMainWindowStatus::calibrationResult_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown"); // null: the status line keeps its text

    QTest::newRow("49, Chinese") << Chinese << 49 << "IMU校准完毕";
    QTest::newRow("49, English") << English << 49 << "IMU Calibration Completed";
    QTest::newRow("50, Chinese") << Chinese << 50 << "机械校准完毕";
    QTest::newRow("150, Chinese") << Chinese << 150 << "电机校准完毕";
    QTest::newRow("50, English") << English << 50 << "Mechanical Calibration Completed";
    QTest::newRow("150, English") << English << 150 << "Motor Calibration Completed";
    // The null QString() marks a code that must leave the status line alone. An empty literal
    // would not do: it is not null, so the test would expect an empty line.
    QTest::newRow("7 changes nothing") << English << 7 << QString();
    QTest::newRow("0 changes nothing") << Chinese << 0 << QString();
}

void TestMainWindowStatus::calibrationResult()
{
    QFETCH(QString, language);
    QFETCH(int, code);
    QFETCH(QString, shown);
    TestWindow &window = open(language);
    // A text that no result produces, so a code without a message, such as 7, can be told from one
    // that rewrites or clears the line.
    child<QLabel>(window, "label_message")->setText(QStringLiteral("before"));
    // Midway, where a slot that reset the progress or set it to its end
    // would move it: the result leaves it to the progress run.
    child<QProgressBar>(window, "progressBar_calibration")->setValue(64);
    QVERIFY(QMetaObject::invokeMethod(&window, "setValue_baifenbi", Q_ARG(int, 64)));

    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage", Q_ARG(int, code)));
    QCOMPARE(textOf(window, "label_message"), shown.isNull() ? QStringLiteral("before") : shown);
    QCOMPARE(child<QProgressBar>(window, "progressBar_calibration")->value(), 64);
    QCOMPARE(textOf(window, "label_6"), QStringLiteral("64%"));
}

void TestMainWindowStatus::upgradeOutcome_data()
{
    QTest::addColumn<QString>("language");
    // The outcomes are delivered in order to one window, and the text expected is that of the last
    // one.
    QTest::addColumn<QList<bool>>("outcomes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("success, Chinese") << Chinese << QList<bool>{true} << "升级完成";
    QTest::newRow("success, English") << English << QList<bool>{true} << "Upgrade Completed";
    QTest::newRow("failure, Chinese")
        << Chinese << QList<bool>{false} << "通信错误,请检查设备重新打开程序进行升级";
    QTest::newRow("failure, English")
        << English << QList<bool>{false}
        << "Commnication failed, please check the gimbal and re-open this application";
    QTest::newRow("failure after an earlier success")
        << English << QList<bool>{true, false}
        << "Commnication failed, please check the gimbal and re-open this application";
    QTest::newRow("success after a failure") << Chinese << QList<bool>{false, true} << "升级完成";
}

// That a failure keeps Start Upgrading disabled is seen in the link test,
// where the window disables it itself when the upgrade starts.
void TestMainWindowStatus::upgradeOutcome()
{
    QFETCH(QString, language);
    QFETCH(QList<bool>, outcomes);
    QFETCH(QString, shown);
    TestWindow &window = open(language);
    auto *start = child<QPushButton>(window, "pushButton_upload_2");
    for (bool outcome : outcomes) {
        // Off, as a started upgrade leaves it: a success has to turn it on.
        start->setEnabled(false);
        // Written again before each outcome, so the final text must come from the last call. With
        // {false, true}, the failure text is replaced here and the success has to write its own
        // message.
        child<QLabel>(window, "label_message")->setText(QStringLiteral("Doing Upgrading"));
        QVERIFY(QMetaObject::invokeMethod(&window, "returnUploadMessage", Q_ARG(bool, outcome)));
        if (outcome)
            QVERIFY(start->isEnabled());
    }
    QCOMPARE(textOf(window, "label_message"), shown);
}

void TestMainWindowStatus::communicationFailure_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Chinese") << Chinese << "通信异常";
    QTest::newRow("English") << English << "Commnication failed";
}

void TestMainWindowStatus::communicationFailure()
{
    QFETCH(QString, language);
    QFETCH(QString, shown);
    TestWindow &window = open(language);
    QVERIFY(QMetaObject::invokeMethod(&window, "ledDisplay", Q_ARG(bool, true)));
    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage_SN", Q_ARG(QString, "SN1")));
    const QString connectedSheet = child<QWidget>(window, "pushButton_connect")->styleSheet();

    // Whatever its name suggests, this slot puts the communication failure text on the status
    // line. The connected pill and the serial number were set beforehand so that a slot resetting
    // them would be noticed.
    QVERIFY(QMetaObject::invokeMethod(&window, "gimbalIsWorking"));
    QCOMPARE(textOf(window, "label_message"), shown);
    // Only the status line changes.
    QCOMPARE(child<QWidget>(window, "pushButton_connect")->styleSheet(), connectedSheet);
    QVERIFY(textOf(window, "label_SN").endsWith(QStringLiteral("SN1")));
}

void TestMainWindowStatus::fileChoice_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("cancelled");
    QTest::newRow("Chinese") << Chinese << "没有选择文件";
    QTest::newRow("English") << English << "File not selected";
}

void TestMainWindowStatus::fileChoice()
{
    QFETCH(QString, language);
    QFETCH(QString, cancelled);
    TestWindow &window = open(language);
    auto *chooser = child<QPushButton>(window, "pushButton_selectfile");
    auto *field = child<QLineEdit>(window, "lineEdit_filePath");

    // The file is not created; this test only follows the path from the dialog's answer to the
    // field.
    window.nextFile = cwd->filePath(QStringLiteral("gimbal.bin"));
    chooser->click();
    QCOMPARE(window.fileQuestions, 1);
    QCOMPARE(field->text(), shownPath(window.nextFile));
    // The line must be empty after a successful choice, so the text checked at the end can come
    // only from the cancelled dialog.
    QVERIFY(textOf(window, "label_message").isEmpty());

    // Cancelling a second dialog clears the earlier choice.
    window.nextFile.clear();
    // The cleared nextFile is handed back as an empty path, which is how Qt's file dialog reports
    // a cancel.
    chooser->click();
    QCOMPARE(window.fileQuestions, 2);
    QVERIFY(field->text().isEmpty());
    QCOMPARE(textOf(window, "label_message"), cancelled);
}

void TestMainWindowStatus::closeQuestion_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("question");
    // The text of the button to press; a null string stands for the Escape key, which must count
    // as keeping the upgrade running.
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("closes");

    const QString zh = QStringLiteral("正在升级固件，现在关闭可能导致云台固件损坏。确定要关闭吗？");
    const QString en = QStringLiteral("A firmware upgrade is running. Closing now can leave the "
                                      "gimbal's firmware damaged. Close anyway?");
    QTest::newRow("Chinese, keep") << Chinese << zh << "继续升级" << false;
    QTest::newRow("Chinese, close") << Chinese << zh << "关闭" << true;
    QTest::newRow("English, keep") << English << en << "Keep upgrading" << false;
    QTest::newRow("English, close") << English << en << "Close" << true;
    QTest::newRow("English, escape") << English << en << QString() << false;
}

void TestMainWindowStatus::closeQuestion()
{
    QFETCH(QString, language);
    QFETCH(QString, question);
    QFETCH(QString, press);
    QFETCH(bool, closes);

    // open() is not used, as it builds a TestWindow, which answers the question itself. Declaring
    // the directory before the window gives the same order of destruction as cleanup().
    WorkingDirectory dir;
    QVERIFY(dir.isValid());
    dir.storeLanguage(language);
    QuestionWindow window;
    window.show();

    QString shown;
    QTimer answer;
    // ask() does not return while the box is open, so the answer has to be arranged beforehand.
    // The box runs its own event loop, in which this timer still fires. The lambda captures locals
    // by reference, which is sound because they all live until ask() has returned.
    connect(&answer, &QTimer::timeout, &window, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A tick may come before the box is up; the timer repeats, so the next one tries again 10
        // ms later.
        if (!box)
            return;
        // Stopped before the box is answered, so that no further tick acts on a box that is
        // already closing.
        answer.stop();
        // Read now, because the box need not exist any more once ask() has returned.
        shown = box->text();
        if (press.isNull()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == press) {
                button->click();
                return;
            }
        }
        box->reject(); // no such button: fail the row instead of hanging
    });
    answer.start(10);
    QCOMPARE(window.ask(), closes);
    // If no box had appeared, shown would still be empty and this comparison would fail, even in
    // rows where the returned value happened to match.
    QCOMPARE(shown, question);
}

// Expands to main(), which sets the font DPI and the scaling before QApplication is created,
// because Qt reads them at that point.
WINDOW_TEST_MAIN(TestMainWindowStatus)
#include "tst_mainwindow_status.moc"
