// The window with the keyboard alone: the Tab order, the shortcuts (each must
// leave the window as the click it stands for does), Space and Enter on the
// focused button, and the focus mark, which shows only after a key press and
// leaves the control itself untouched. CTest runs it at 100 % and at 150 %.

#include "tst_mainwindow_support.h"

#include "app/FocusMark.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

QStackedWidget *pages(const QWidget &window)
{
    return child<QStackedWidget>(window, "stackedWidget");
}

QPushButton *button(const QWidget &window, const char *name)
{
    return child<QPushButton>(window, name);
}

// Everything a page or tab action changes, to compare a key with a click.
QStringList pageState(const QWidget &window)
{
    const auto image = [&window](const char *name) {
        const QImage picture = child<QLabel>(window, name)->pixmap(Qt::ReturnByValue).toImage();
        return QString::number(qHashBits(picture.constBits(), size_t(picture.sizeInBytes())));
    };
    return {QString::number(pages(window)->currentIndex()),
            button(window, "pushButton_calibration")->styleSheet(),
            button(window, "pushButton_upload")->styleSheet(),
            image("label_2"),
            image("label_3"),
            QString::number(child<QWidget>(window, "progressBar_calibration")->isHidden()),
            QString::number(child<QWidget>(window, "label_6")->isHidden()),
            textOf(window, "label_6")};
}

// The names of the buttons a list of object names stands for, one per step.
using Steps = QStringList;

// Which page a row starts on, reached by clicking as a mouse user would.
enum Start { OnUpgrade, OnCalibration, HelpFromUpgrade, HelpFromCalibration };

void reach(QWidget &window, int start)
{
    if (start == OnCalibration || start == HelpFromCalibration)
        button(window, "pushButton_calibration")->click();
    if (start == HelpFromUpgrade || start == HelpFromCalibration)
        button(window, "pushButton")->click();
}

// The device pixels of the window's picture around a widget, as an image.
QImage around(QWidget &window, const QWidget *widget, int margin)
{
    const QImage image = window.grab().toImage();
    return normalised(image.copy(devicePixels(window, widget, image.devicePixelRatioF(), margin)));
}

// How many pixels of the picture have the mark's blue, outside the middle
// part of inset pixels on each side (where the control is drawn).
int markPixels(const QImage &image, int inset)
{
    int count = 0;
    const QRgb blue = FocusMark::colour().rgb();
    const QRect control = image.rect().adjusted(inset, inset, -inset, -inset);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += !control.contains(x, y) && image.pixel(x, y) == blue;
    }
    return count;
}

} // namespace

class TestMainWindowKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tabOrder_data();
    void tabOrder();
    void shortcuts_data();
    void shortcuts();
    void chooseFileOnlyOnUpgradePage_data();
    void chooseFileOnlyOnUpgradePage();
    void spaceAndEnter_data();
    void spaceAndEnter();
    void heldEnterPressesOnce();
    void helpFocus_data();
    void helpFocus();
    void otherTabFocus_data();
    void otherTabFocus();
    void focusMark_data();
    void focusMark();
    void ringContrast_data();
    void ringContrast();
    void mouseHidesMark();

private:
    TestWindow &open();
    // Moves the focus with Tab until name has it; fails after a full round.
    void tabTo(const char *name);

    WorkingDirectory *cwd = nullptr;
    QList<TestWindow *> windows;
};

void TestMainWindowKeyboard::init()
{
    cwd = new WorkingDirectory;
    QVERIFY(cwd->isValid());
    cwd->storeLanguage(QStringLiteral("English"));
}

void TestMainWindowKeyboard::cleanup()
{
    qDeleteAll(windows);
    windows.clear();
    delete cwd;
    cwd = nullptr;
}

TestWindow &TestMainWindowKeyboard::open()
{
    auto *window = new TestWindow;
    windows << window;
    // As the tool's main() does.
    window->setWindowFlags(Qt::FramelessWindowHint);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qFatal("the window is not active");
    return *window;
}

void TestMainWindowKeyboard::tabTo(const char *name)
{
    QWidget *const target = child<QWidget>(*windows.last(), name);
    // At least one key, as a keyboard user reaches the control.
    for (int i = 0; i < 20 && (i == 0 || QApplication::focusWidget() != target); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY2(QApplication::focusWidget() == target, name);
}

void TestMainWindowKeyboard::tabOrder_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<Steps>("order");

    const Steps title = {"pushButton_connect",    "comboBox_2",       "pushButton",
                         "pushButton_min",        "pushButton_close", "pushButton_upload",
                         "pushButton_calibration"};
    QTest::newRow("upgrade page") << int(OnUpgrade)
                                  << title + Steps{"pushButton_selectfile", "pushButton_upload_2"};
    QTest::newRow("calibration page") << int(OnCalibration) << title + Steps{"pushButton_imu"};
    QTest::newRow("help page") << int(HelpFromUpgrade) << title + Steps{"label_17"};
}

void TestMainWindowKeyboard::tabOrder()
{
    // Tab goes round in reading order, Shift+Tab the other way; a page's own
    // controls come after the tabs, and only the shown page's.
    QFETCH(int, start);
    QFETCH(Steps, order);
    TestWindow &window = open();
    reach(window, start);
    // The window starts with the focus on its first control.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pushButton_connect"));

    Steps forwards;
    for (int i = 0; i < order.size(); ++i) {
        forwards << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(forwards, order);
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());

    Steps backwards;
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backwards.prepend(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(backwards, order);
}

void TestMainWindowKeyboard::shortcuts_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The button whose click the key stands for; empty: the key changes nothing.
    QTest::addColumn<QString>("click");

    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+Tab to calibration")
        << int(OnUpgrade) << int(Qt::Key_Tab) << ctrl << "pushButton_calibration";
    QTest::newRow("Ctrl+Tab to upgrade")
        << int(OnCalibration) << int(Qt::Key_Tab) << ctrl << "pushButton_upload";
    // X11 sends Shift+Tab as Backtab; other platforms as Tab.
    QTest::newRow("Ctrl+Shift+Backtab to calibration")
        << int(OnUpgrade) << int(Qt::Key_Backtab) << ctrlShift << "pushButton_calibration";
    QTest::newRow("Ctrl+Shift+Tab to upgrade")
        << int(OnCalibration) << int(Qt::Key_Tab) << ctrlShift << "pushButton_upload";
    QTest::newRow("Ctrl+Tab from help opened on calibration")
        << int(HelpFromCalibration) << int(Qt::Key_Tab) << ctrl << "pushButton_upload";
    QTest::newRow("F1 on upgrade") << int(OnUpgrade) << int(Qt::Key_F1) << 0 << "pushButton";
    QTest::newRow("F1 on calibration")
        << int(OnCalibration) << int(Qt::Key_F1) << 0 << "pushButton";
    QTest::newRow("Esc back to upgrade")
        << int(HelpFromUpgrade) << int(Qt::Key_Escape) << 0 << "pushButton_upload";
    QTest::newRow("Esc back to calibration")
        << int(HelpFromCalibration) << int(Qt::Key_Escape) << 0 << "pushButton_calibration";
    QTest::newRow("Esc outside help") << int(OnCalibration) << int(Qt::Key_Escape) << 0 << "";
}

void TestMainWindowKeyboard::shortcuts()
{
    // The key and the click it stands for leave two windows alike, the
    // progress display included.
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, click);

    TestWindow &byKey = open();
    reach(byKey, start);
    TestWindow &byMouse = open();
    reach(byMouse, start);
    const QStringList before = pageState(byKey);
    for (TestWindow *window : {&byKey, &byMouse}) {
        child<QProgressBar>(*window, "progressBar_calibration")->setValue(40);
        child<QLabel>(*window, "label_6")->setText(QStringLiteral("40%"));
    }

    byKey.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&byKey));
    QTest::keyClick(&byKey, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (!click.isEmpty())
        button(byMouse, click.toLatin1().constData())->click();

    QCOMPARE(pageState(byKey), pageState(byMouse));
    QCOMPARE(child<QProgressBar>(byKey, "progressBar_calibration")->value(),
             child<QProgressBar>(byMouse, "progressBar_calibration")->value());
    if (click.isEmpty())
        QCOMPARE(pageState(byKey).mid(0, 5), before.mid(0, 5));
    else
        QVERIFY(pageState(byKey).first() != before.first());
}

void TestMainWindowKeyboard::chooseFileOnlyOnUpgradePage_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("upgrade page") << int(OnUpgrade) << 1;
    QTest::newRow("calibration page") << int(OnCalibration) << 0;
    QTest::newRow("help page") << int(HelpFromUpgrade) << 0;
}

void TestMainWindowKeyboard::chooseFileOnlyOnUpgradePage()
{
    QFETCH(int, start);
    QFETCH(int, dialogs);
    TestWindow &window = open();
    reach(window, start);
    window.nextFile = cwd->filePath(QStringLiteral("firmware.bin"));
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(window.fileQuestions, dialogs);
    QCOMPARE(textOf(window, "lineEdit_filePath") == shownPath(window.nextFile), dialogs == 1);
}

void TestMainWindowKeyboard::spaceAndEnter_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");

    const struct
    {
        int start;
        const char *name;
    } buttons[] = {{OnUpgrade, "pushButton_connect"},    {OnUpgrade, "pushButton"},
                   {OnUpgrade, "pushButton_min"},        {OnUpgrade, "pushButton_close"},
                   {OnCalibration, "pushButton_upload"}, {OnUpgrade, "pushButton_calibration"},
                   {OnUpgrade, "pushButton_selectfile"}, {OnUpgrade, "pushButton_upload_2"},
                   {OnCalibration, "pushButton_imu"}};
    const struct
    {
        const char *name;
        Qt::Key key;
    } keys[] = {{"Space", Qt::Key_Space}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}};
    for (const auto &b : buttons) {
        for (const auto &k : keys)
            QTest::addRow("%s, %s", b.name, k.name) << b.start << b.name << int(k.key);
    }
}

void TestMainWindowKeyboard::spaceAndEnter()
{
    QFETCH(int, start);
    QFETCH(QString, name);
    QFETCH(int, key);
    TestWindow &window = open();
    reach(window, start);
    window.closeAnswer = false;
    tabTo(name.toLatin1().constData());
    QPushButton *const target = button(window, name.toLatin1().constData());
    QSignalSpy clicks(target, &QPushButton::clicked);
    // The keypad's Enter carries the keypad modifier.
    QTest::keyClick(target, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(clicks.count(), 1);
}

void TestMainWindowKeyboard::heldEnterPressesOnce()
{
    // A held key repeats; one upgrade or calibration per press is enough.
    TestWindow &window = open();
    tabTo("pushButton");
    QPushButton *const help = button(window, "pushButton");
    QSignalSpy clicks(help, &QPushButton::clicked);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(help, &press);
    QApplication::sendEvent(help, &repeat);
    QApplication::sendEvent(help, &repeat);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(pages(window)->currentIndex(), 2);
}

void TestMainWindowKeyboard::helpFocus_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("name");
    QTest::newRow("from the language box") << int(OnUpgrade) << "comboBox_2";
    QTest::newRow("from Start Upgrading") << int(OnUpgrade) << "pushButton_upload_2";
    QTest::newRow("from Start Calibration") << int(OnCalibration) << "pushButton_imu";
    // Where the focus waits while an upgrade runs; help hides the bar.
    QTest::newRow("from the progress bar") << int(OnUpgrade) << "progressBar_calibration";
}

void TestMainWindowKeyboard::helpFocus()
{
    // F1 puts the focus on the cautions, wherever it was; Esc brings it back.
    // Each in one move: a screen reader announces every control the focus
    // passes, and a page hidden under the focus would send it to the
    // connection button first.
    QFETCH(int, start);
    QFETCH(QString, name);
    TestWindow &window = open();
    reach(window, start);
    if (name == QLatin1String("progressBar_calibration")) {
        tabTo("pushButton_upload_2");
        child<QWidget>(window, "progressBar_calibration")->setFocus(Qt::OtherFocusReason);
    } else {
        tabTo(name.toLatin1().constData());
    }
    QStringList trail;
    QObject listening; // ends the connection before trail goes
    connect(qApp, &QApplication::focusChanged, &listening,
            [&trail](QWidget *, QWidget *now) { trail << (now ? now->objectName() : QString()); });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QCOMPARE(pages(window)->currentIndex(), 2);
    QCOMPARE(trail, QStringList{"label_17"});
    QVERIFY(child<FocusMark>(window, "focusMark")->target() == QApplication::focusWidget());
    trail.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(pages(window)->currentIndex(), start == OnCalibration ? 1 : 0);
    QCOMPARE(trail, QStringList{name});
    QVERIFY(child<FocusMark>(window, "focusMark")->target() == QApplication::focusWidget());
}

void TestMainWindowKeyboard::otherTabFocus_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("from");
    // Where the focus lands, in one move; empty: it stays where it is.
    QTest::addColumn<QString>("to");
    QTest::newRow("from Start Upgrading") << int(OnUpgrade) << "pushButton_upload_2"
                                          << "pushButton_imu";
    QTest::newRow("from Start Calibration") << int(OnCalibration) << "pushButton_imu"
                                            << "pushButton_selectfile";
    QTest::newRow("from the cautions") << int(HelpFromUpgrade) << "label_17"
                                       << "pushButton_imu";
    QTest::newRow("from a tab") << int(OnUpgrade) << "pushButton_upload"
                                << "";
}

void TestMainWindowKeyboard::otherTabFocus()
{
    // Ctrl+Tab from a control of the page it hides takes the focus to the
    // first control of the page it shows, without passing any other.
    QFETCH(int, start);
    QFETCH(QString, from);
    QFETCH(QString, to);
    TestWindow &window = open();
    reach(window, start);
    tabTo(from.toLatin1().constData());
    const int page = pages(window)->currentIndex();
    QStringList trail;
    QObject listening; // ends the connection before trail goes
    connect(qApp, &QApplication::focusChanged, &listening,
            [&trail](QWidget *, QWidget *now) { trail << (now ? now->objectName() : QString()); });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(pages(window)->currentIndex() != page);
    QCOMPARE(trail, to.isEmpty() ? QStringList() : QStringList{to});
    QCOMPARE(QApplication::focusWidget()->objectName(), to.isEmpty() ? from : to);
    QVERIFY(child<FocusMark>(window, "focusMark")->target() == QApplication::focusWidget());
}

void TestMainWindowKeyboard::focusMark_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("name");
    // Each kind of background: the title band, the tab strip, inside the
    // file field, and the two blue buttons.
    QTest::newRow("connection button") << int(OnUpgrade) << "pushButton_connect";
    QTest::newRow("language") << int(OnUpgrade) << "comboBox_2";
    QTest::newRow("close") << int(OnUpgrade) << "pushButton_close";
    QTest::newRow("calibration tab") << int(OnUpgrade) << "pushButton_calibration";
    QTest::newRow("file chooser") << int(OnUpgrade) << "pushButton_selectfile";
    QTest::newRow("Start Upgrading") << int(OnUpgrade) << "pushButton_upload_2";
    QTest::newRow("Start Calibration") << int(OnCalibration) << "pushButton_imu";
}

void TestMainWindowKeyboard::focusMark()
{
    // Reached with Tab, the control gets a ring in the window's blue around
    // it, and the control itself is drawn as when a click focuses it.
    QFETCH(int, start);
    QFETCH(QString, name);
    TestWindow &window = open();
    reach(window, start);
    QWidget *const target = child<QWidget>(window, name.toLatin1().constData());
    const int margin = FocusMark::Gap + FocusMark::Width + 1;
    const QImage unfocused = around(window, target, margin);
    target->setFocus(Qt::MouseFocusReason);
    const QImage clicked = around(window, target, -1);

    tabTo(name.toLatin1().constData());
    const QImage focused = around(window, target, margin);
    QVERIFY(focused != unfocused);
    // All round the control, at the screen's density.
    const qreal ratio = window.devicePixelRatioF();
    const int outline = 2 * (target->width() + target->height());
    const int inset = qCeil(margin * ratio);
    const int ring = markPixels(focused, inset) - markPixels(unfocused, inset);
    QVERIFY2(
        ring >= outline * ratio,
        qPrintable(QStringLiteral("%1 pixels of the ring, outline %2").arg(ring).arg(outline)));
    QCOMPARE(around(window, target, -1), clicked);
}

void TestMainWindowKeyboard::ringContrast_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("name");
    QTest::newRow("on the white title band") << int(OnUpgrade) << "pushButton_close";
    QTest::newRow("around Start Upgrading") << int(OnUpgrade) << "pushButton_upload_2";
    QTest::newRow("around Start Calibration") << int(OnCalibration) << "pushButton_imu";
}

void TestMainWindowKeyboard::ringContrast()
{
    // Read from the window's picture: the ring against the window's white
    // outside it, and against the control's own colour inside the gap (the
    // buttons' blue, or white), at least 3:1 each (non-text contrast).
    QFETCH(int, start);
    QFETCH(QString, name);
    TestWindow &window = open();
    reach(window, start);
    QWidget *const target = child<QWidget>(window, name.toLatin1().constData());
    tabTo(name.toLatin1().constData());
    const QImage image = normalised(window.grab().toImage());
    const qreal ratio = image.devicePixelRatioF();
    const QRect control = devicePixels(window, target, ratio);
    // Down the middle of the left edge: the control, the gap, the ring and
    // what lies outside, one device pixel at a time.
    const int y = control.center().y();
    const auto at = [&](qreal logicalX) {
        return QColor(image.pixel(qFloor(logicalX * ratio), y));
    };
    const qreal left = target->mapTo(&window, QPoint(0, 0)).x();
    const QColor ring = at(left - FocusMark::Gap - FocusMark::Width / 2.0);
    const QColor outside = at(left - FocusMark::Gap - FocusMark::Width - 1.5);
    const QColor inside = at(left + 3);
    const auto luminance = [](const QColor &c) {
        const auto channel = [](qreal v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const auto contrast = [&](const QColor &a, const QColor &b) {
        const qreal la = luminance(a);
        const qreal lb = luminance(b);
        return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
    };
    QCOMPARE(ring, FocusMark::colour());
    const qreal againstOutside = contrast(ring, outside);
    const qreal againstControl = contrast(ring, inside);
    qInfo("ring %s: %.2f:1 against %s outside, %.2f:1 against %s inside", qPrintable(ring.name()),
          againstOutside, qPrintable(outside.name()), againstControl, qPrintable(inside.name()));
    QVERIFY(againstOutside >= 3.0);
    QVERIFY(againstControl >= 3.0);
}

void TestMainWindowKeyboard::mouseHidesMark()
{
    // Once the mouse is used the window looks as it always did, and the next
    // key brings the mark back.
    TestWindow &window = open();
    auto *const mark = child<FocusMark>(window, "focusMark");
    QWidget *const tab = child<QWidget>(window, "pushButton_calibration");
    const QImage unmarked = around(window, tab, 4);
    tabTo("pushButton_calibration");
    QVERIFY(mark->isVisible());
    QVERIFY(around(window, tab, 4) != unmarked);

    QWidget *const help = child<QWidget>(window, "pushButton");
    QTest::mouseClick(help, Qt::LeftButton);
    QCOMPARE(pages(window)->currentIndex(), 2);
    QVERIFY(!mark->isVisible());
    QCOMPARE(around(window, tab, 4), unmarked);

    QTest::keyClick(help, Qt::Key_Escape);
    QCOMPARE(pages(window)->currentIndex(), 0);
    QVERIFY(mark->isVisible());
    QVERIFY(mark->target() == QApplication::focusWidget());
}

WINDOW_TEST_MAIN(TestMainWindowKeyboard)
#include "tst_mainwindow_keyboard.moc"
