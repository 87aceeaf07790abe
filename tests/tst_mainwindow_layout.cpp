// The window's fixed layout and its own chrome: geometry, looks, stacking,
// the page and tab actions, hover images, dragging, minimise and close.

#include "tst_mainwindow_support.h"

#include "app/MainWindowUi.h"

#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>

namespace {

// Resource paths of the tab icons, which sit in labels beside the tab buttons: label_3 for
// calibration, label_2 for upgrade. Blue marks the highlighted tab and grey the other one. In the
// pageActions rows exactly one icon is blue, but a hover can turn the second one blue as well.
const QString CalibrationBlue = QStringLiteral(":/led/images/Artboard Copy 7.png");
const QString CalibrationGrey = QStringLiteral(":/led/images/Artboard Copy 5.png");
const QString UpgradeBlue = QStringLiteral(":/led/images/Artboard Copy 8.png");
const QString UpgradeGrey = QStringLiteral(":/led/images/Artboard Copy 6.png");

// The sheets are compared as exact text, so spaces and semicolons count: the calibration pair ends
// without a semicolon, the upgrade pair with one. On and off differ only in the colour, 66,165,245
// against 51,58,64.
const QString CalibrationTabOn =
    QStringLiteral("border:0;background:transparent;color:rgb(66,165,245)");
const QString CalibrationTabOff =
    QStringLiteral("border:0;background:transparent;color:rgb(51,58,64)");
const QString UpgradeTabOn =
    QStringLiteral("border:0;background:transparent;color:rgb(66,165,245);");
const QString UpgradeTabOff =
    QStringLiteral("border:0;background:transparent;color:rgb(51,58,64);");
// What the tabs carry right after start-up.
const QString CalibrationTabAtStart =
    QStringLiteral("border:0;background:transparent;color:rgb(51, 58, 64)\n");
// The start sheets have the same colours as the on and off sheets but a different spelling. That
// lets a row tell a tab that was left alone from one that a click or a hover has rewritten, as the
// help rows of pageActions do.
const QString UpgradeTabAtStart = QStringLiteral("background:transparent;color:rgb(66,165,245)");

// Which action brings the window into the state a row needs.
enum Action { None, CalibrationTab, UpgradeTab, Help, CalibrationThenHelp };

// Brings the window into a state by clicking its real buttons. The action is an int because it
// travels through int columns of the test tables; None and unknown values do nothing. The callers
// check the window straight after this returns, without an event loop in between, so the effects
// of a click have to be complete by then.
void perform(MainWindow &window, int action)
{
    switch (action) {
    case CalibrationTab:
        child<QPushButton>(window, "pushButton_calibration")->click();
        break;
    case UpgradeTab:
        child<QPushButton>(window, "pushButton_upload")->click();
        break;
    case Help:
        child<QPushButton>(window, "pushButton")->click();
        break;
    // The order matters: help leaves the tab highlight as it finds it, so the calibration tab has
    // to be selected first.
    case CalibrationThenHelp:
        child<QPushButton>(window, "pushButton_calibration")->click();
        child<QPushButton>(window, "pushButton")->click();
        break;
    default:
        break;
    }
}

// Delivers a bare event such as Enter or Leave straight to the target, without moving the real
// pointer. sendEvent() returns after the event was handled and does not take ownership, so the
// event can live on the stack and the result can be checked at once.
void send(QObject *target, QEvent::Type type)
{
    QEvent event(type);
    QCoreApplication::sendEvent(target, &event);
}

// Sends a mouse event at a screen position and returns where the window stands afterwards. The
// local position is worked out from the window's place at the time of sending: with the window at
// (100,100), a global (110,110) becomes the local (10,10). Here button is the one that caused the
// event and buttons the ones held during it, so a move passes NoButton for the first.
QPoint sendMouse(MainWindow &window, QEvent::Type type, QPoint global, Qt::MouseButton button,
                 Qt::MouseButtons buttons)
{
    QMouseEvent event(type, window.mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
    return window.pos();
}

} // namespace

// QTest runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name. init() and cleanup() surround each table row, so a row starts with a new window
// and can't inherit a page, a highlight or a progress value from the row before.
class TestMainWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window();
    void geometry_data();
    void geometry();
    void styleSheets_data();
    void styleSheets();
    void fonts_data();
    void fonts();
    void palettes();
    void stacking();
    void pictures_data();
    void pictures();

    void pageActions_data();
    void pageActions();
    void startButtonsBeforeConnect();

    void tabHover_data();
    void tabHover();
    void buttonHover_data();
    void buttonHover();
    void hoverLeavesActionButtons();

    void drag_data();
    void drag();
    void minimise();
    void closeButton();
    void background();
    void transparentButtonsDrawNoPanel();

private:
    // Both objects live for one test row. The directory is made before the window and deleted
    // after it, so it is there for the window's whole life.
    WorkingDirectory *cwd = nullptr;
    TestWindow *w = nullptr;
};

// The directory comes first so that it is in place when the window's constructor runs. QVERIFY
// returns from init() on failure, in which case no window is made and QTest skips the test
// function.
void TestMainWindowLayout::init()
{
    cwd = new WorkingDirectory;
    QVERIFY(cwd->isValid());
    w = new TestWindow;
}

// Deletes in the reverse order of init(). This stands here and not at the end of the tests because
// a failing QVERIFY or QCOMPARE leaves the test function early. Resetting the pointers keeps a
// later failed init() from leaving an old address behind to be deleted twice.
void TestMainWindowLayout::cleanup()
{
    delete w;
    w = nullptr;
    delete cwd;
    cwd = nullptr;
}

// Checks the state straight after construction. The window is not shown here, so the checks read
// properties and not what is on the screen.
void TestMainWindowLayout::window()
{
    QCOMPARE(w->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w->size(), QSize(920, 600));
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w->font().pointSize(), 18);
    QVERIFY(!w->isAnimated());
    // The child found by name must be the very object that QMainWindow uses as its central widget,
    // not just one with the same name.
    QVERIFY(w->centralWidget() == child<QWidget>(*w, "centralWidget"));

    auto *pages = child<QStackedWidget>(*w, "stackedWidget");
    QCOMPARE(pages->count(), 3);
    // The object names run crosswise to the content: page_calibration at index 0 holds the upgrade
    // controls and page_upload at index 1 the calibration button. The indices are what counts in
    // the other tests: 0 for upgrade, 1 for calibration, 2 for help.
    QCOMPARE(pages->widget(0)->objectName(), QStringLiteral("page_calibration"));
    QCOMPARE(pages->widget(1)->objectName(), QStringLiteral("page_upload"));
    QCOMPARE(pages->widget(2)->objectName(), QStringLiteral("page_cryte"));
    QCOMPARE(pages->currentIndex(), 0);

    // isHidden() is true only for a widget that was itself hidden. isVisible() would be no use
    // here, since it is false for every child of a window that is not shown.
    QVERIFY(child<QLabel>(*w, "label_11")->isHidden());
    QVERIFY(child<QLabel>(*w, "label_hw")->isHidden());
    QVERIFY(!child<QLineEdit>(*w, "lineEdit_filePath")->isEnabled());
    QVERIFY(!child<QTextEdit>(*w, "textEdit")->isEnabled());
    QCOMPARE(child<QProgressBar>(*w, "progressBar_calibration")->value(), 0);
    QVERIFY(!child<QProgressBar>(*w, "progressBar_calibration")->isTextVisible());
    QVERIFY(!child<QPushButton>(*w, "pushButton")->isDefault());
    QVERIFY(!child<QComboBox>(*w, "comboBox_2")->isEditable());
    // A Worker comes with the first Connect press; startButtonsBeforeConnect() depends on there
    // being none until then.
    QVERIFY(w->currentWorker() == nullptr);
    QVERIFY(child<QLabel>(*w, "label_8")->wordWrap());
    QCOMPARE(child<QLabel>(*w, "label_8")->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // QCOMPARE needs the same type on both sides. AlignCenter is a single enum value and has to be
    // wrapped, while AlignLeft | AlignTop on the line before already gives the flags type.
    QCOMPARE(child<QLabel>(*w, "label_message")->alignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(child<QFrame>(*w, "line")->frameShape(), QFrame::HLine);
    QCOMPARE(child<QFrame>(*w, "line_3")->frameShape(), QFrame::VLine);
    QCOMPARE(child<QFrame>(*w, "line_4")->frameShadow(), QFrame::Sunken);
}

// The rectangles are relative to the parent, so the parent's name is part of what is checked: the
// same numbers under another parent would be another place. For example pushButton_imu at y 410 on
// its page lies at y 520 in the central widget, because the page stack starts at y 110.
void TestMainWindowLayout::geometry_data()
{
    // QTest stores a const char * from a row as a QString, so the text columns are declared as
    // QString although the table below holds plain C strings.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect");

    const struct
    {
        const char *name;
        const char *parent;
        QRect rect;
    } rows[] = {
        {"stackedWidget", "centralWidget", {0, 110, 920, 451}},
        {"label_pic", "page_calibration", {1, 0, 918, 260}},
        {"pushButton_upload_2", "page_calibration", {690, 400, 150, 40}},
        {"lineEdit_filePath", "page_calibration", {80, 399, 600, 42}},
        {"pushButton_selectfile", "page_calibration", {640, 404, 31, 32}},
        {"label_SN", "page_calibration", {20, 20, 361, 16}},
        {"label_sw", "page_calibration", {20, 50, 291, 16}},
        {"label_hw", "page_calibration", {20, 80, 181, 16}},
        {"label_10", "page_upload", {1, 0, 918, 260}},
        {"pushButton_imu", "page_upload", {375, 410, 160, 40}},
        {"textEdit", "page_cryte", {0, 0, 920, 491}},
        {"label_17", "page_cryte", {80, 160, 761, 231}},
        {"pushButton_upload", "centralWidget", {180, 70, 181, 25}},
        {"pushButton_calibration", "centralWidget", {680, 70, 151, 25}},
        {"pushButton_min", "centralWidget", {820, 5, 40, 40}},
        {"pushButton_close", "centralWidget", {870, 5, 40, 40}},
        {"pushButton", "centralWidget", {604, 12, 26, 26}},
        {"comboBox_2", "centralWidget", {650, 10, 120, 30}},
        {"progressBar_calibration", "centralWidget", {0, 370, 920, 10}},
        {"label_6", "centralWidget", {400, 200, 151, 64}},
        {"label_message", "centralWidget", {60, 565, 640, 20}},
        {"label_5", "centralWidget", {87, 8, 250, 34}},
        {"label_9", "centralWidget", {720, 570, 201, 16}},
        {"label_11", "centralWidget", {367, 10, 171, 30}},
        {"line_4", "centralWidget", {798, 0, 3, 50}},
    };
    // The widget's name doubles as the row's name, so a failure says which widget is out of place.
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.name << row.parent << row.rect;
}

void TestMainWindowLayout::geometry()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    // The temporary byte array from toLatin1() lives until the end of the full expression, so the
    // pointer stays valid during the call. Don't split the pointer off into a variable of its own.
    auto *widget = child<QWidget>(*w, name.toLatin1().constData());
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), rect);
}

// The expected sheets are matched character by character. Double spaces, a missing last semicolon
// and a trailing newline are part of the values, so tidying a sheet in the layout means changing
// its row here too.
void TestMainWindowLayout::styleSheets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sheet");

    QTest::newRow("start upgrading")
        << "pushButton_upload_2"
        << "color:rgb(255, 255, 255);background-color:rgb(66,165,245);border: 0px groove gray; "
           "border-style: outset;";
    QTest::newRow("start calibration")
        << "pushButton_imu"
        << "color:rgb(255, 255, 255);background-color:rgb(66,165,245); border: 0px groove gray; "
           "border-style: outset;\n";
    QTest::newRow("calibration tab") << "pushButton_calibration" << CalibrationTabAtStart;
    QTest::newRow("upgrade tab") << "pushButton_upload" << UpgradeTabAtStart;
    QTest::newRow("file path") << "lineEdit_filePath"
                               << "color:rgb(137, 137, 137)";
    QTest::newRow("heading") << "label_7"
                             << "color:rgb(66, 165, 245)";
    QTest::newRow("serial number") << "label_SN"
                                   << "color:rgb(51, 58, 64)";
    QTest::newRow("instructions") << "label_13"
                                  << "color:rgba(51, 58, 64,1)";
    QTest::newRow("minimise") << "pushButton_min"
                              << "border:0";
    QTest::newRow("close") << "pushButton_close"
                           << "border:0;background:transparent;";
    // The selector limits this rule to push buttons. A sheet without one, like the close button's
    // above, applies to the widget and its children.
    QTest::newRow("help") << "pushButton"
                          << "QPushButton{background:transparent}";
    QTest::newRow("file chooser") << "pushButton_selectfile"
                                  << "QPushButton{background:transparent}";
    QTest::newRow("tab strip") << "label"
                               << "color:rgba(74,74,74,1);opacity: 0.2;";
    QTest::newRow("line") << "line"
                          << "color:rgba(74, 74, 74,1)";
    QTest::newRow("rights") << "label_9"
                            << "color: rgba(193, 193, 193, 128);";
    QTest::newRow("separator") << "line_3"
                               << "color: rgba(74,74,74,1);";
    QTest::newRow("percentage") << "label_6"
                                << "color:rgb(66, 165, 245)";
    QTest::newRow("language")
        << "comboBox_2"
        << "QComboBox{border: 1px solid rgba(0,0,0,0.10);}QComboBox{background-color:rgba(240, "
           "240, 240,1);}QComboBox{color:rgba(51,58,64,1)}QComboBox::down-arrow{subcontrol-"
           "position:  right center;height:26px;width:26px;image:url(:/led/images/Artboard Copy "
           "2.png);}QComboBox::drop-down{border:1px;}";
}

// styleSheet() returns the text set on the widget itself, not what it picks up from its parents,
// so a row fails if a sheet is moved up to a parent.
void TestMainWindowLayout::styleSheets()
{
    QFETCH(QString, name);
    QFETCH(QString, sheet);
    QCOMPARE(child<QWidget>(*w, name.toLatin1().constData())->styleSheet(), sheet);
}

void TestMainWindowLayout::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("weight");

    // The family of a default-constructed QFont is the application's own. Rows that use it expect
    // a widget without a family of its own, whatever the default is on the machine running the
    // test.
    const QString inherited = QFont().family();
    // The enum values, not numbers: Qt 5 counts weights 0-99, Qt 6 100-900.
    const int normal = QFont::Normal;
    const int bold = QFont::Bold;
    QTest::newRow("F1") << "pushButton_upload_2"
                        << "微软雅黑" << 13 << normal;
    QTest::newRow("F2") << "label_message"
                        << "微软雅黑" << 12 << normal;
    QTest::newRow("F3") << "label_8"
                        << "微软雅黑 Light" << 12 << normal;
    QTest::newRow("F4") << "label_12"
                        << "微软雅黑" << 14 << normal;
    QTest::newRow("F5") << "label_10" << inherited << 17 << normal;
    QTest::newRow("F6") << "label_15"
                        << "微软雅黑" << 22 << normal;
    QTest::newRow("F9") << "label_5"
                        << "Arial" << 30 << normal;
    QTest::newRow("F10") << "label_9" << inherited << 12 << normal;
    QTest::newRow("F11") << "comboBox_2"
                         << "Calibri" << 16 << normal;
    QTest::newRow("F12") << "label_6"
                         << "微软雅黑" << 40 << bold;
    // label_pic stands for the widgets without a font of their own: it takes the 18 points that
    // window() checks on the window itself.
    QTest::newRow("window size") << "label_pic" << inherited << 18 << normal;
}

void TestMainWindowLayout::fonts()
{
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    QFETCH(int, weight);
    const QFont font = child<QWidget>(*w, name.toLatin1().constData())->font();
    // family() gives the name that was asked for, not the font the system picked in its place, so
    // these rows pass on machines where the fonts are not installed.
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pointSize(), pointSize);
    // The cast gives both sides the type int, whether weight() returns an int or an enum.
    QCOMPARE(int(font.weight()), weight);
}

// Works in two stages because the window changes palettes after the layout is built. The layout's
// own values can only be seen by running setupUi() on a plain QMainWindow; the checks at the end
// then read the finished window.
void TestMainWindowLayout::palettes()
{
    // The layout record gives the two start buttons white on blue in every group.
    QMainWindow bare;
    MainWindowUi ui;
    ui.setupUi(&bare);
    const QColor white(255, 255, 255);
    const QColor blue(66, 165, 245);
    for (QWidget *button : {static_cast<QWidget *>(ui.pushButton_upload_2),
                            static_cast<QWidget *>(ui.pushButton_imu)}) {
        const QPalette palette = button->palette();
        // QPalette keeps separate colours for each group, so a value set for one group alone would
        // pass in one state of the button and fail in another.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(palette.color(group, QPalette::WindowText), white);
            QCOMPARE(palette.color(group, QPalette::Text), white);
            QCOMPARE(palette.color(group, QPalette::ButtonText), white);
            QCOMPARE(palette.color(group, QPalette::Button), blue);
            QCOMPARE(palette.color(group, QPalette::Base), blue);
            QCOMPARE(palette.color(group, QPalette::Window), blue);
        }
    }

    // The window then hands out its own two palettes.
    for (const char *name :
         {"pushButton_calibration", "pushButton_upload", "pushButton_imu", "pushButton_upload_2"})
        QCOMPARE(
            child<QWidget>(*w, name)->palette().color(QPalette::Disabled, QPalette::ButtonText),
            QColor(Qt::white));
    QCOMPARE(child<QWidget>(*w, "label_message")
                 ->palette()
                 .color(QPalette::Inactive, QPalette::ButtonText),
             QColor(Qt::blue));
    // An alpha of 0 makes this red fully transparent. QColor compares the alpha too, so an opaque
    // red would fail.
    QCOMPARE(child<QWidget>(*w, "textEdit")->palette().color(QPalette::Inactive, QPalette::Base),
             QColor(255, 0, 0, 0));
}

// Reads the stacking order from the order of the child list: Qt paints siblings from first to
// last, and raise() moves a widget to the end. The whole list is compared, so a new widget
// directly in the central widget has to be entered at its proper place.
void TestMainWindowLayout::stacking()
{
    // Raised one after another: each lies above all before it, so the
    // progress display stays above every page.
    const QStringList expected = {"label",
                                  "stackedWidget",
                                  "pushButton_upload",
                                  "pushButton_min",
                                  "pushButton_close",
                                  "pushButton",
                                  "label_2",
                                  "label_4",
                                  "line",
                                  "label_5",
                                  "label_9",
                                  "label_message",
                                  "label_11",
                                  "comboBox_2",
                                  "progressBar_calibration",
                                  "label_6",
                                  "pushButton_connect",
                                  "line_3",
                                  "line_4",
                                  "pushButton_calibration",
                                  "label_3"};
    QStringList order;
    for (QObject *object : child<QWidget>(*w, "centralWidget")->children()) {
        // children() also returns objects that are not widgets; they have no place in the stacking
        // and are left out.
        if (object->isWidgetType())
            order << object->objectName();
    }
    QCOMPARE(order, expected);

    // The file chooser sits inside the right end of the path field, above it.
    auto *field = child<QWidget>(*w, "lineEdit_filePath");
    auto *chooser = child<QWidget>(*w, "pushButton_selectfile");
    // Both rectangles are relative to the same page, so they can be compared directly: the field
    // covers x 80 to 679 and y 399 to 440, the chooser x 640 to 670 and y 404 to 435.
    QVERIFY(field->geometry().contains(chooser->geometry()));
    const QObjectList siblings = field->parent()->children();
    // A later place among the siblings means on top. If the field came later, it would cover the
    // chooser and take its clicks.
    QVERIFY(siblings.indexOf(chooser) > siblings.indexOf(field));
    // The bar's top edge meets the banner's bottom edge.
    QCOMPARE(child<QWidget>(*w, "progressBar_calibration")->y(),
             child<QWidget>(*w, "stackedWidget")->y() + child<QWidget>(*w, "label_pic")->height());
}

void TestMainWindowLayout::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("image");

    QTest::newRow("upgrade banner") << "label_pic"
                                    << ":/led/images/Artboard 2 Copy.png";
    QTest::newRow("calibration banner") << "label_10"
                                        << ":/led/images/Artboard 2.png";
    QTest::newRow("logo") << "label_4"
                          << ":/led/images/Artboard.png";
    // The window starts on the upgrade page, so the upgrade icon is the blue one and the
    // calibration icon the grey one.
    QTest::newRow("upgrade tab icon") << "label_2" << UpgradeBlue;
    QTest::newRow("calibration tab icon") << "label_3" << CalibrationGrey;
}

void TestMainWindowLayout::pictures()
{
    QFETCH(QString, name);
    QFETCH(QString, image);
    QVERIFY(showsPixmap(child<QLabel>(*w, name.toLatin1().constData()), image));
}

void TestMainWindowLayout::pageActions_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("calibrationSheet");
    QTest::addColumn<QString>("upgradeSheet");
    QTest::addColumn<QString>("calibrationIcon");
    QTest::addColumn<QString>("upgradeIcon");
    // Decides two expectations at once: whether the bar and the percentage are shown, and whether
    // they were set back to zero or kept their old values.
    QTest::addColumn<bool>("progressShown");

    QTest::newRow("calibration tab") << int(CalibrationTab) << 1 << CalibrationTabOn
                                     << UpgradeTabOff << CalibrationBlue << UpgradeGrey << true;
    QTest::newRow("upgrade tab") << int(UpgradeTab) << 0 << CalibrationTabOff << UpgradeTabOn
                                 << CalibrationGrey << UpgradeBlue << true;
    // The start sheets are expected here, not the on and off ones, because help must not rewrite
    // the tabs at all.
    QTest::newRow("help keeps the upgrade highlight")
        << int(Help) << 2 << CalibrationTabAtStart << UpgradeTabAtStart << CalibrationGrey
        << UpgradeBlue << false;
    QTest::newRow("help keeps the calibration highlight")
        << int(CalibrationThenHelp) << 2 << CalibrationTabOn << UpgradeTabOff << CalibrationBlue
        << UpgradeGrey << false;
}

// Plants a known progress value, runs the action and checks page, highlight, icons and progress
// display together.
void TestMainWindowLayout::pageActions()
{
    QFETCH(int, action);
    QFETCH(int, page);
    QFETCH(QString, calibrationSheet);
    QFETCH(QString, upgradeSheet);
    QFETCH(QString, calibrationIcon);
    QFETCH(QString, upgradeIcon);
    QFETCH(bool, progressShown);

    auto *bar = child<QProgressBar>(*w, "progressBar_calibration");
    auto *percent = child<QLabel>(*w, "label_6");
    // A tab action resets the display; help only hides it.
    perform(*w, action == CalibrationThenHelp ? CalibrationTab : None);
    // The value is planted after a needed calibration click, which would reset it, and before the
    // action under test. That is why CalibrationThenHelp is split in two here. Being neither 0 nor
    // 100, 55 shows clearly whether the action reset the display or left it alone.
    bar->setValue(55);
    percent->setText(QStringLiteral("55%"));
    perform(*w, action == CalibrationThenHelp ? Help : action);

    QCOMPARE(child<QStackedWidget>(*w, "stackedWidget")->currentIndex(), page);
    QCOMPARE(child<QWidget>(*w, "pushButton_calibration")->styleSheet(), calibrationSheet);
    QCOMPARE(child<QWidget>(*w, "pushButton_upload")->styleSheet(), upgradeSheet);
    QVERIFY(showsPixmap(child<QLabel>(*w, "label_3"), calibrationIcon));
    QVERIFY(showsPixmap(child<QLabel>(*w, "label_2"), upgradeIcon));
    // The window is not shown in this test, so isHidden() is used, which tells whether the widget
    // itself was hidden.
    QCOMPARE(bar->isHidden(), !progressShown);
    QCOMPARE(percent->isHidden(), !progressShown);
    // With a tab action the planted 55 becomes 0; with help it stays 55 behind the hidden display.
    QCOMPARE(bar->value(), progressShown ? 0 : 55);
    QCOMPARE(percent->text(), progressShown ? QStringLiteral("0%") : QStringLiteral("55%"));

    // Either tab brings the display back at zero after help.
    if (!progressShown) {
        // From the help page, the tab click has to undo both things: show the display again and
        // clear the 55 that help had kept.
        perform(*w, CalibrationTab);
        QVERIFY(!bar->isHidden());
        QVERIFY(!percent->isHidden());
        QCOMPARE(bar->value(), 0);
        QCOMPARE(percent->text(), QStringLiteral("0%"));
    }
}

void TestMainWindowLayout::startButtonsBeforeConnect()
{
    // Before the first Connect press the start buttons show no message: the
    // upgrade button only switches pages, the calibration button only resets.
    perform(*w, CalibrationTab);
    auto *bar = child<QProgressBar>(*w, "progressBar_calibration");
    // Any value but zero will do here; without it the check for a reset would pass even if the
    // click did nothing.
    bar->setValue(30);
    child<QLabel>(*w, "label_6")->setText(QStringLiteral("30%"));
    child<QPushButton>(*w, "pushButton_imu")->click();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(textOf(*w, "label_6"), QStringLiteral("0%"));
    QVERIFY(textOf(*w, "label_message").isEmpty());

    child<QPushButton>(*w, "pushButton_upload_2")->click();
    // The calibration tab had selected page 1 at the start of this test, so index 0 proves that
    // the click switched the page.
    QCOMPARE(child<QStackedWidget>(*w, "stackedWidget")->currentIndex(), 0);
    QVERIFY(textOf(*w, "label_message").isEmpty());
    // A started upgrade would have disabled this button, so finding it enabled, with no Worker,
    // shows that none began.
    QVERIFY(child<QPushButton>(*w, "pushButton_upload_2")->isEnabled());
    QVERIFY(w->currentWorker() == nullptr);
}

// Taken together, the rows say that the calibration tab reacts on the upgrade page, index 0, and
// not on the others, while the upgrade tab reacts on both pages other than its own. The help page
// is therefore not the same for the two tabs.
void TestMainWindowLayout::tabHover_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("enterSheet");
    QTest::addColumn<QString>("enterIcon");
    QTest::addColumn<QString>("leaveSheet");
    QTest::addColumn<QString>("leaveIcon");

    // Empty means: no change from the state before the event.
    QTest::newRow("start: calibration tab reacts")
        << int(None) << "pushButton_calibration" << CalibrationTabOn << CalibrationBlue
        << CalibrationTabOff << CalibrationGrey;
    QTest::newRow("start: selected upgrade tab stays")
        << int(None) << "pushButton_upload" << QString() << QString() << QString() << QString();
    QTest::newRow("calibration selected: it stays")
        << int(CalibrationTab) << "pushButton_calibration" << QString() << QString() << QString()
        << QString();
    QTest::newRow("calibration selected: upgrade tab reacts")
        << int(CalibrationTab) << "pushButton_upload" << UpgradeTabOn << UpgradeBlue
        << UpgradeTabOff << UpgradeGrey;
    QTest::newRow("help: calibration tab ignores the pointer")
        << int(Help) << "pushButton_calibration" << QString() << QString() << QString()
        << QString();
    // Leaving sets the off look and does not restore the one from before: the tab was highlighted
    // when help opened and is grey after the pointer has passed over it.
    QTest::newRow("help: highlighted upgrade tab loses its look on leave")
        << int(Help) << "pushButton_upload" << UpgradeTabOn << UpgradeBlue << UpgradeTabOff
        << UpgradeGrey;
}

void TestMainWindowLayout::tabHover()
{
    QFETCH(int, action);
    QFETCH(QString, button);
    QFETCH(QString, enterSheet);
    QFETCH(QString, enterIcon);
    QFETCH(QString, leaveSheet);
    QFETCH(QString, leaveIcon);

    perform(*w, action);
    auto *tab = child<QPushButton>(*w, button.toLatin1().constData());
    // The icon is a separate label and not part of the button, so the hover has to change two
    // widgets and both are checked.
    auto *icon =
        child<QLabel>(*w, button == QLatin1String("pushButton_upload") ? "label_2" : "label_3");
    // The state before the events is kept for the rows without an expected change. It is read
    // after perform(), because the action may itself change the tab's look.
    const QString sheetBefore = tab->styleSheet();
    const QImage iconBefore = normalised(icon->pixmap(Qt::ReturnByValue).toImage());

    send(tab, QEvent::Enter);
    // isNull() marks the rows built with QString(), for which the sheet must still be the one
    // saved above.
    QCOMPARE(tab->styleSheet(), enterSheet.isNull() ? sheetBefore : enterSheet);
    if (enterIcon.isNull())
        QCOMPARE(normalised(icon->pixmap(Qt::ReturnByValue).toImage()), iconBefore);
    else
        QVERIFY(showsPixmap(icon, enterIcon));

    // The leave check compares with the state before the Enter, so a tab that ignores the pointer
    // has to come through both events unchanged.
    send(tab, QEvent::Leave);
    QCOMPARE(tab->styleSheet(), leaveSheet.isNull() ? sheetBefore : leaveSheet);
    if (leaveIcon.isNull())
        QCOMPARE(normalised(icon->pixmap(Qt::ReturnByValue).toImage()), iconBefore);
    else
        QVERIFY(showsPixmap(icon, leaveIcon));
}

// These buttons carry their picture as their own icon, unlike the tabs. The second help row
// repeats the first on the help page, where the hover has to work in the same way.
void TestMainWindowLayout::buttonHover_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("enterIcon");
    QTest::addColumn<QString>("leaveIcon");

    QTest::newRow("help") << int(None) << "pushButton"
                          << ":/led/images/Artboard Copy.png"
                          << ":/led/images/Artboard Copy 14.png";
    QTest::newRow("help on the help page") << int(Help) << "pushButton"
                                           << ":/led/images/Artboard Copy.png"
                                           << ":/led/images/Artboard Copy 14.png";
    QTest::newRow("minimise") << int(None) << "pushButton_min"
                              << ":/led/images/Artboard Copy 10.png"
                              << ":/led/images/Artboard Copy 3.png";
    QTest::newRow("close") << int(CalibrationTab) << "pushButton_close"
                           << ":/led/images/Artboard Copy 11.png"
                           << ":/led/images/Artboard Copy 4.png";
}

void TestMainWindowLayout::buttonHover()
{
    QFETCH(int, action);
    QFETCH(QString, button);
    QFETCH(QString, enterIcon);
    QFETCH(QString, leaveIcon);

    perform(*w, action);
    auto *target = child<QPushButton>(*w, button.toLatin1().constData());
    // The start images are the leave images.
    QVERIFY(showsIcon(target->icon(), leaveIcon));
    // Checked in sequence on the same button: leave image, enter image, leave image again. The
    // first check matters because without it an Enter that changed nothing could go unnoticed if
    // the start image were already the enter image.
    send(target, QEvent::Enter);
    QVERIFY(showsIcon(target->icon(), enterIcon));
    send(target, QEvent::Leave);
    QVERIFY(showsIcon(target->icon(), leaveIcon));
}

// The start and Connect buttons have no hover look. Their sheet and size must be the same after
// the pointer has come and gone, and a hover must not swallow the click that follows.
void TestMainWindowLayout::hoverLeavesActionButtons()
{
    auto *bar = child<QProgressBar>(*w, "progressBar_calibration");
    for (const char *name : {"pushButton_imu", "pushButton_upload_2", "pushButton_connect"}) {
        auto *button = child<QPushButton>(*w, name);
        const QString sheet = button->styleSheet();
        const QSize size = button->size();
        send(button, QEvent::Enter);
        send(button, QEvent::Leave);
        QCOMPARE(button->styleSheet(), sheet);
        QCOMPARE(button->size(), size);
    }
    // Their clicks still reach the window.
    bar->setValue(20);
    auto *imu = child<QPushButton>(*w, "pushButton_imu");
    // The click comes while the pointer counts as inside the button, as in real use. Without a
    // Worker the calibration button just resets the bar, so 20 falling to 0 shows that the click
    // arrived.
    send(imu, QEvent::Enter);
    imu->click();
    QCOMPARE(bar->value(), 0);
}

// The button values are stored as int and cast back in drag(). One column is the button pressed,
// the other what the move event reports as held; the last row lets the two differ.
void TestMainWindowLayout::drag_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("heldDuringMove");
    QTest::addColumn<QPoint>("expected");

    // The window starts at (100,100) and is gripped at (110,110), which is 10 in from its corner
    // both ways. Moving the pointer to (300,250) must keep that distance, which gives (290,240).
    QTest::newRow("left drag") << int(Qt::LeftButton) << int(Qt::LeftButton) << QPoint(290, 240);
    QTest::newRow("right button does not drag")
        << int(Qt::RightButton) << int(Qt::RightButton) << QPoint(100, 100);
    QTest::newRow("move with no button held")
        << int(Qt::LeftButton) << int(Qt::NoButton) << QPoint(100, 100);
}

void TestMainWindowLayout::drag()
{
    QFETCH(int, button);
    QFETCH(int, heldDuringMove);
    QFETCH(QPoint, expected);

    w->move(100, 100);
    // The expected positions hold only if the window really stands at (100,100), so the move is
    // checked before the drag begins.
    QCOMPARE(w->pos(), QPoint(100, 100));
    const auto pressed = Qt::MouseButton(button);
    sendMouse(*w, QEvent::MouseButtonPress, QPoint(110, 110), pressed, pressed);
    // A move has no button of its own, so the first argument is NoButton and the held buttons come
    // from the row.
    QCOMPARE(sendMouse(*w, QEvent::MouseMove, QPoint(300, 250), Qt::NoButton,
                       Qt::MouseButtons(heldDuringMove)),
             expected);

    // After the release no move drags the window any further.
    sendMouse(*w, QEvent::MouseButtonRelease, QPoint(300, 250), pressed, Qt::NoButton);
    // This move still reports the button as held, so that only the release can stop the drag. If
    // the window kept its grip after a left press, it would go to (390,390) here.
    QCOMPARE(sendMouse(*w, QEvent::MouseMove, QPoint(400, 400), Qt::NoButton, pressed), expected);
}

// The window is shown and exposed first so that the click acts on a window the platform really has
// on display.
void TestMainWindowLayout::minimise()
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    child<QPushButton>(*w, "pushButton_min")->click();
    QVERIFY(w->isMinimized());
}

void TestMainWindowLayout::closeButton()
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    child<QPushButton>(*w, "pushButton_close")->click();
    // This check means something because the window was shown before; one that was never shown is
    // not visible either.
    QVERIFY(!w->isVisible());
    // No upgrade ran, so nobody was asked.
    QCOMPARE(w->closeQuestions, 0);
}

// grab() renders the window into a pixmap without showing it, so the test does not depend on what
// else is on the screen.
void TestMainWindowLayout::background()
{
    // The frameless window paints itself white, with the pen along its edge.
    const QImage image = w->grab().toImage();
    // Also makes sure that one image pixel stands for one widget unit. On a scaled display the
    // image would be larger and the coordinates below would hit other places.
    QCOMPARE(image.size(), QSize(920, 600));
    // (100,590) is a bare spot: the page stack ends at y 560 and the message line at y 584. The
    // second point lies in column 0, which the banner leaves free because it starts at x 1; it
    // only has to differ from white, so the pen's exact colour stays open.
    QCOMPARE(QColor(image.pixel(100, 590)), QColor(Qt::white));
    QVERIFY(QColor(image.pixel(0, 300)) != QColor(Qt::white));
}

void TestMainWindowLayout::transparentButtonsDrawNoPanel()
{
    // Buttons whose style sheet only makes the background transparent must
    // not come out as dark squares around their icon or text.
    const QImage image = w->grab().toImage();
    for (const char *name : {"pushButton", "pushButton_selectfile", "pushButton_upload"}) {
        auto *button = child<QWidget>(*w, name);
        // Two pixels in from the corner lies in the button's background, away from a centred icon
        // or text. mapTo() is needed because the buttons have different parents: the chooser sits
        // on a page, the other two directly in the central widget.
        const QPoint corner = button->mapTo(w, QPoint(2, 2));
        // Lightness runs from 0 to 255, so the limit of 200 accepts white and light greys but not
        // a dark panel. The name is printed on failure, since the loop gives no other hint as to
        // which button failed.
        QVERIFY2(QColor(image.pixel(corner)).lightness() > 200, name);
    }
}

WINDOW_TEST_MAIN(TestMainWindowLayout)
#include "tst_mainwindow_layout.moc"
