// The window as a screen reader finds it, through QAccessible: every control
// named in the window's language (and renamed with it), the connection
// button by what a press does and the state it shows, the progress bar with
// its value, each change of the status line announced (on Linux as a
// notification that shows), and the tabs checked for the page shown.
// What a screen reader hears of this over AT-SPI is checked out of process
// by atspi_listen.py.

#include "tst_mainwindow_support.h"

#include <QAccessible>
#include <QProgressBar>
#include <QPushButton>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

const QString Chinese = QStringLiteral("中文");
const QString English = QStringLiteral("English");

QAccessibleInterface *accessible(const QObject &window, const char *name)
{
    QAccessibleInterface *iface =
        QAccessible::queryAccessibleInterface(child<QObject>(window, name));
    if (!iface)
        qFatal("%s has no accessible interface", name);
    return iface;
}

QString accessibleText(const QObject &window, const char *name, QAccessible::Text text)
{
    return accessible(window, name)->text(text);
}

// The events Qt sends to screen readers, as (object name, event type).
QList<QPair<QString, QAccessible::Event>> events;

void record(QAccessibleEvent *event)
{
    if (QObject *object = event->object())
        events.append({object->objectName(), event->type()});
}

int eventCount(const char *name, QAccessible::Event type)
{
    return int(events.count({QString::fromLatin1(name), type}));
}

struct Expected
{
    const char *name;
    const char *chinese;
    const char *english;
};

// The names a screen reader reads for the window's controls.
const Expected Names[] = {
    {"pushButton_connect", "连接", "Connect"},
    {"pushButton", "帮助", "Help"},
    {"pushButton_min", "最小化", "Minimise"},
    {"pushButton_close", "关闭", "Close"},
    {"pushButton_upload", "固件升级", "Firmware Upgrade"},
    {"pushButton_calibration", "IMU校准", "IMU Calibration"},
    {"pushButton_selectfile", "选择固件文件", "Choose firmware file"},
    {"lineEdit_filePath", "固件文件", "Firmware file"},
    {"pushButton_upload_2", "开始升级", "Start Upgrading"},
    {"pushButton_imu", "开始校准", "Start Calibration"},
    {"progressBar_calibration", "进度", "Progress"},
};

// Descriptions where the name alone leaves a question open.
const Expected Descriptions[] = {
    {"pushButton_connect", "未连接", "Not connected"},
    {"comboBox_2", "语言：中文或English", "Language: 中文 or English"},
    {"pushButton", "显示注意事项 (F1)，按 Esc 返回", "Shows the cautions (F1); Esc goes back"},
    {"pushButton_selectfile", "打开文件对话框 (Ctrl+O)", "Opens the file dialog (Ctrl+O)"},
    {"pushButton_upload", "Ctrl+Tab 切换页面", "Ctrl+Tab switches pages"},
    {"label_message", "状态", "Status"},
};

// Roles of what a screen reader user operates or must be told about.
bool needsName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::ProgressBar:
    case QAccessible::Graphic:
        return true;
    default:
        return false;
    }
}

// Every shown object of the tree below iface whose role needs a name but
// that has none, and the names of the controls found.
void walk(QAccessibleInterface *iface, QStringList &unnamed, QStringList &found)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *item = iface->child(i);
        if (!item || item->state().invisible)
            continue;
        if (needsName(item->role())) {
            const QString name = item->object() ? item->object()->objectName() : QString();
            if (item->text(QAccessible::Name).isEmpty())
                unnamed << name;
            found << name;
        }
        walk(item, unnamed, found);
    }
}

} // namespace

class TestMainWindowAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void names_data();
    void names();
    void treeNamesEveryControl_data();
    void treeNamesEveryControl();
    void connectionState_data();
    void connectionState();
    void progressValue();
    void statusAnnounced_data();
    void statusAnnounced();
    void tabsChecked_data();
    void tabsChecked();

private:
    TestWindow &open(const QString &language);
    void switchTo(const QString &language);

    WorkingDirectory *cwd = nullptr;
    TestWindow *w = nullptr;
};

void TestMainWindowAccessibility::initTestCase()
{
    // Qt tells of changes only while a screen reader listens, as the
    // platform reports; here the test listens.
    QPlatformAccessibility *platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
    QAccessible::installUpdateHandler(record);
}

void TestMainWindowAccessibility::init()
{
    cwd = new WorkingDirectory;
    QVERIFY(cwd->isValid());
    events.clear();
}

void TestMainWindowAccessibility::cleanup()
{
    delete w;
    w = nullptr;
    delete cwd;
    cwd = nullptr;
}

TestWindow &TestMainWindowAccessibility::open(const QString &language)
{
    w = shownWindow(*cwd, language);
    return *w;
}

void TestMainWindowAccessibility::switchTo(const QString &language)
{
    child<QComboBox>(*w, "comboBox_2")->setCurrentIndex(language == Chinese ? 0 : 1);
}

void TestMainWindowAccessibility::names_data()
{
    QTest::addColumn<QString>("startLanguage");
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << Chinese << Chinese;
    QTest::newRow("English") << English << English;
    QTest::newRow("switched to Chinese") << English << Chinese;
    QTest::newRow("switched to English") << Chinese << English;
}

void TestMainWindowAccessibility::names()
{
    QFETCH(QString, startLanguage);
    QFETCH(QString, language);
    TestWindow &window = open(startLanguage);
    if (language != startLanguage)
        switchTo(language);
    const bool chinese = language == Chinese;
    for (const Expected &e : Names) {
        QCOMPARE(accessibleText(window, e.name, QAccessible::Name),
                 QString::fromUtf8(chinese ? e.chinese : e.english));
    }
    for (const Expected &e : Descriptions) {
        QCOMPARE(accessibleText(window, e.name, QAccessible::Description),
                 QString::fromUtf8(chinese ? e.chinese : e.english));
    }
    // Qt names a combo box by its current item on Linux, where a screen
    // reader looks for a label beside it, and by its own name elsewhere.
    auto *combo = child<QComboBox>(window, "comboBox_2");
    QCOMPARE(combo->accessibleName(),
             chinese ? QStringLiteral("语言") : QStringLiteral("Language"));
#ifdef Q_OS_UNIX
    QCOMPARE(accessibleText(window, "comboBox_2", QAccessible::Name), combo->currentText());
#else
    QCOMPARE(accessibleText(window, "comboBox_2", QAccessible::Name), combo->accessibleName());
#endif
}

void TestMainWindowAccessibility::treeNamesEveryControl_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("page");
    for (const QString &language : {Chinese, English}) {
        for (const char *page : {"", "pushButton_calibration", "pushButton"})
            QTest::addRow("%s, %s", qPrintable(language), *page ? page : "upgrade page")
                << language << QString::fromLatin1(page);
    }
}

void TestMainWindowAccessibility::treeNamesEveryControl()
{
    // Walking down from the window, as a screen reader does, every control
    // and picture of the page shown has a name; the controls of the title
    // band and the shown page are all there.
    QFETCH(QString, language);
    QFETCH(QString, page);
    TestWindow &window = open(language);
    if (!page.isEmpty())
        child<QPushButton>(window, page.toLatin1().constData())->click();

    QStringList unnamed;
    QStringList found;
    walk(QAccessible::queryAccessibleInterface(&window), unnamed, found);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    QStringList expected = {"pushButton_connect",     "comboBox_2",       "pushButton",
                            "pushButton_min",         "pushButton_close", "pushButton_upload",
                            "pushButton_calibration", "label_4"};
    if (page.isEmpty())
        expected << "pushButton_selectfile"
                 << "pushButton_upload_2"
                 << "lineEdit_filePath"
                 << "label_pic"
                 << "progressBar_calibration";
    else if (page == QLatin1String("pushButton_calibration"))
        expected << "pushButton_imu"
                 << "label_10"
                 << "progressBar_calibration";
    for (const QString &name : qAsConst(expected))
        QVERIFY2(found.contains(name), qPrintable(name));
}

void TestMainWindowAccessibility::connectionState_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("connectName");
    QTest::addColumn<QString>("disconnectName");
    QTest::addColumn<QString>("notConnected");
    QTest::addColumn<QString>("connected");
    QTest::newRow("Chinese") << Chinese << "连接"
                             << "断开连接"
                             << "未连接"
                             << "已连接";
    QTest::newRow("English") << English << "Connect"
                             << "Disconnect"
                             << "Not connected"
                             << "Connected";
}

void TestMainWindowAccessibility::connectionState()
{
    // The button says what a press does and, as its picture, the state.
    QFETCH(QString, language);
    QFETCH(QString, connectName);
    QFETCH(QString, disconnectName);
    QFETCH(QString, notConnected);
    QFETCH(QString, connected);
    TestWindow &window = open(language);
    events.clear();
    QVERIFY(QMetaObject::invokeMethod(&window, "ledDisplay", Q_ARG(bool, true)));
    QCOMPARE(accessibleText(window, "pushButton_connect", QAccessible::Name), disconnectName);
    QCOMPARE(accessibleText(window, "pushButton_connect", QAccessible::Description), connected);
    QCOMPARE(eventCount("pushButton_connect", QAccessible::NameChanged), 1);
    QCOMPARE(eventCount("pushButton_connect", QAccessible::DescriptionChanged), 1);

    // A language switch while connected keeps the state in the new words.
    const QString other = language == Chinese ? English : Chinese;
    switchTo(other);
    QCOMPARE(accessibleText(window, "pushButton_connect", QAccessible::Description),
             other == Chinese ? QStringLiteral("已连接") : QStringLiteral("Connected"));
    switchTo(language);

    QVERIFY(QMetaObject::invokeMethod(&window, "ledDisplay", Q_ARG(bool, false)));
    QCOMPARE(accessibleText(window, "pushButton_connect", QAccessible::Name), connectName);
    QCOMPARE(accessibleText(window, "pushButton_connect", QAccessible::Description), notConnected);
}

void TestMainWindowAccessibility::progressValue()
{
    // The bar shows no text of its own; a screen reader still gets the value,
    // and hears of each new one.
    TestWindow &window = open(English);
    auto *bar = child<QProgressBar>(window, "progressBar_calibration");
    events.clear();
    bar->setValue(42);
    QAccessibleInterface *iface = accessible(window, "progressBar_calibration");
    QVERIFY(iface->valueInterface());
    QCOMPARE(iface->valueInterface()->currentValue().toInt(), 42);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("42"));
    QCOMPARE(eventCount("progressBar_calibration", QAccessible::ValueChanged), 1);
}

void TestMainWindowAccessibility::statusAnnounced_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("text");
    QTest::newRow("calibration completed, Chinese") << Chinese << "returnMessage(49)"
                                                    << "IMU校准完毕";
    QTest::newRow("calibration completed, English") << English << "returnMessage(49)"
                                                    << "IMU Calibration Completed";
    QTest::newRow("upgrade completed") << English << "returnUploadMessage(true)"
                                       << "Upgrade Completed";
    QTest::newRow("communication failed") << English << "gimbalIsWorking()"
                                          << "Commnication failed";
    QTest::newRow("file not selected") << Chinese << "onclickedOpenFile()"
                                       << "没有选择文件";
}

void TestMainWindowAccessibility::statusAnnounced()
{
    // Each new status text is the status line's name, and a screen reader is
    // told of it.
    QFETCH(QString, language);
    QFETCH(QString, slot);
    QFETCH(QString, text);
    TestWindow &window = open(language);
    const auto run = [&window, &slot] {
        const QString method = slot.left(slot.indexOf(QLatin1Char('(')));
        const QString argument = slot.mid(method.size() + 1).chopped(1);
        const QByteArray name = method.toLatin1();
        bool invoked = false;
        if (argument.isEmpty())
            invoked = QMetaObject::invokeMethod(&window, name.constData());
        else if (argument == QLatin1String("true"))
            invoked = QMetaObject::invokeMethod(&window, name.constData(), Q_ARG(bool, true));
        else
            invoked =
                QMetaObject::invokeMethod(&window, name.constData(), Q_ARG(int, argument.toInt()));
        if (!invoked)
            qFatal("no slot %s", qPrintable(slot));
    };
    events.clear();
    run();
    QCOMPARE(accessibleText(window, "label_message", QAccessible::Name), text);
    QVERIFY(eventCount("label_message", QAccessible::NameChanged) >= 1);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // AT-SPI presents a notification as it shows: once per new text.
    QCOMPARE(accessible(window, "label_message")->role(), QAccessible::Notification);
    QCOMPARE(eventCount("label_message", QAccessible::ObjectShow), 1);
#endif
    QVERIFY(child<QLabel>(window, "label_message")->isVisible());

    // A language switch clears the line, and that is told too.
    events.clear();
    switchTo(language == Chinese ? English : Chinese);
    QVERIFY(accessibleText(window, "label_message", QAccessible::Name).isEmpty());
    QCOMPARE(eventCount("label_message", QAccessible::NameChanged), 1);
}

void TestMainWindowAccessibility::tabsChecked_data()
{
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("upgradeChecked");
    QTest::addColumn<bool>("calibrationChecked");
    QTest::newRow("calibration") << "pushButton_calibration" << false << true;
    QTest::newRow("upgrade again") << "pushButton_upload" << true << false;
    QTest::newRow("help") << "pushButton" << false << false;
    QTest::newRow("the shown tab again") << "" << true << false;
}

void TestMainWindowAccessibility::tabsChecked()
{
    // The tab of the page shown is checked, none while help is; each change
    // is told; the tabs still press as buttons do.
    QFETCH(QString, click);
    QFETCH(bool, upgradeChecked);
    QFETCH(bool, calibrationChecked);
    TestWindow &window = open(English);
    QAccessibleInterface *upgrade = accessible(window, "pushButton_upload");
    QAccessibleInterface *calibration = accessible(window, "pushButton_calibration");
    QVERIFY(upgrade->state().checkable && upgrade->state().checked);
    QVERIFY(calibration->state().checkable && !calibration->state().checked);
    QCOMPARE(upgrade->role(), QAccessible::Button);
    QCOMPARE(upgrade->text(QAccessible::Name), QStringLiteral("Firmware Upgrade"));

    events.clear();
    if (click.isEmpty())
        upgrade->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    else if (click == QLatin1String("pushButton_calibration"))
        calibration->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    else if (click == QLatin1String("pushButton_upload")) {
        child<QPushButton>(window, "pushButton_calibration")->click();
        events.clear();
        child<QPushButton>(window, "pushButton_upload")->click();
    } else
        child<QPushButton>(window, click.toLatin1().constData())->click();
    QCOMPARE(bool(upgrade->state().checked), upgradeChecked);
    QCOMPARE(bool(calibration->state().checked), calibrationChecked);
    if (!click.isEmpty())
        QVERIFY(eventCount("pushButton_upload", QAccessible::StateChanged) >= 1 &&
                eventCount("pushButton_calibration", QAccessible::StateChanged) >= 1);
}

WINDOW_TEST_MAIN(TestMainWindowAccessibility)
#include "tst_mainwindow_accessibility.moc"
