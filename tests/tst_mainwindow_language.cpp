// The window's two languages: the setting read at start, the combo box that
// switches every text and status picture (keeping a chosen file and a
// connected gimbal's identity in view), and the file it writes.

#include "tst_mainwindow_support.h"

#include "i18n/LanguageConfig.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A row ties a widget's object name to its text in each language. The strings are raw UTF-8 bytes,
// so a reader must decode them with QString::fromUtf8 before comparing.
struct WidgetText
{
    const char *widget;
    const char *chinese;
    const char *english;
};

// Every language-dependent text, as the operator must see it.
const WidgetText LanguageTable[] = {
    {"pushButton_calibration", "IMU校准", "IMU Calibration"},
    {"pushButton_upload", "固件升级", "Firmware Upgrade"},
    {"label_12", "请先连接设备", "Please connect the gimbal"},
    {"label_7", "请先连接设备", "Please connect the gimbal"},
    {"label_8",
     "在关机状态下，使用USB线连接电脑。短按云台电源键，等待指示灯绿色闪烁3次后长亮。连接端口，选择"
     "固件文件并单击“开始升级”，待进度完成100%并提示“升级成功”后结束升级。",
     "Make sure your gimbal is powered off, connect the gimbal to PC using the included USB, "
     "quickly tab the Power switch less than 1 second, wait until the green LED blinks 3 times and "
     "turns solid green. Open the COM port, select the firmware file and click Start Upgrading."},
    {"pushButton_imu", "开始校准", "Start Calibration"},
    {"pushButton_upload_2", "开始升级", "Start Upgrading"},
    {"label_13",
     "在关机状态下，使用USB线连接电脑。短按云台电源键，等待指示灯绿色闪烁3次后长亮。连接端口，保持"
     "云台及运动相机位置，单击“开始校准”，待进度完成100%并提示“校准”后结束校准。",
     "Make sure your gimbal is powered off first, then connect the gimbal to PC using the included "
     "USB, quickly tab the Power switch less than 1 second, wait until the green LED blinks 3 "
     "times and turns solid green. Open the COM port , Keep the gimbal stable and place it the "
     "same as the photo displays and then click Start Calibration"},
    {"lineEdit_filePath", "  请选择本地文件", "  Please choose the firmware file"},
    {"label_15", "云台升级校准软件", "Gimbal Calibration And Upgrade"},
    {"label_16", "注意事项:", "Caution:"},
    {"label_17",
     "1：请将云台断电后，将云台用USB数据线连接至电脑，短按一下电源键（1s以内），等待指示灯绿色闪烁3"
     "次后长亮；\n\n2：连接USB数据线前请确保您的电脑COM端口未连接其他设备；\n\n3：升级或校准失败后"
     "请按操作重新执行。",
     "1. Make sure your gimbal is powered off, connect the gimbal to  PC using USB, push the power "
     "switch less than 1 second, wait until the green LED blinks 3 times and turns solid green. "
     "Then open the COM port.\n\n2. Please make sure the COM port is not connected to any devices "
     "before you connect the gimbal to the PC using the USB cable.\n\n3. When calibration or "
     "firmware upgrade failed, please follow the instruction and try it again."},
};

// The same text serves twice: it is the first entry of the language combo box and the value the
// settings file holds while Chinese is chosen.
const QString Chinese = QStringLiteral("中文");
// Each pill picture stands for one language and one connection state, Off for not connected and On
// for connected. The connect button takes its size from the picture, so a picture of another size
// changes the sizes expected below.
const QString PillZhOff = QStringLiteral(":/led/images/Artboard 3.png");
const QString PillZhOn = QStringLiteral(":/led/images/Artboard 3 Copy.png");
const QString PillEnOff = QStringLiteral(":/led/images/Artboard 3 Copy 2.png");
const QString PillEnOn = QStringLiteral(":/led/images/Artboard 3 Copy 3.png");

// The first widget whose text is not the language's, or empty when all are;
// the file field is left out when it shows a chosen file.
QString wrongText(const QObject &window, bool chinese, bool fileShown = false)
{
    // The search stops at the first mismatch and names it, and the callers hand that string to
    // QVERIFY2 as the failure message. Further wrong texts show up only after the first is put
    // right.
    for (const WidgetText &row : LanguageTable) {
        // This row holds the hint shown while no file is chosen. With a file chosen the field
        // shows its path instead, so the caller has to check that text itself, as switchLanguage
        // does.
        if (fileShown && QLatin1String(row.widget) == QLatin1String("lineEdit_filePath"))
            continue;
        const QString expected = QString::fromUtf8(chinese ? row.chinese : row.english);
        const QString shown = textOf(window, row.widget);
        if (shown != expected)
            return QStringLiteral("%1 shows \"%2\"").arg(QLatin1String(row.widget), shown);
    }
    // Fixed in both languages.
    const QString fixed[][2] = {
        {static_cast<const QWidget &>(window).windowTitle(), QStringLiteral("Vantrel")},
        {textOf(window, "label_5"), QStringLiteral("Vantrel Tool")},
        {textOf(window, "label_6"), QStringLiteral("0%")},
    };
    // In each pair the first string is what the window shows and the second what is expected. The
    // 0% entry means this check fits only a window whose progress has not moved. The title was
    // read through a static_cast, so the object passed in must really be a widget.
    for (const auto &pair : fixed) {
        if (pair[0] != pair[1])
            return QStringLiteral("\"%1\" instead of \"%2\"").arg(pair[0], pair[1]);
    }
    return QString();
}

// Sets the state display by calling the slot by name, so no gimbal or port is needed. The call is
// direct because the window lives in the calling thread, and its effect is visible on return. A
// renamed slot still compiles but gives false here, hence the QVERIFY around each use.
bool setConnected(MainWindow &window, bool connected)
{
    return QMetaObject::invokeMethod(&window, "ledDisplay", Q_ARG(bool, connected));
}

} // namespace

// Each test makes its WorkingDirectory and stores the language before it constructs the
// TestWindow, because the window reads the setting while it is built. Qt Test pairs a slot with
// the one of the same name ending in _data and runs it once per row.
class TestMainWindowLanguage : public QObject
{
    Q_OBJECT

private slots:
    void startUp_data();
    void startUp();
    void switchLanguage_data();
    void switchLanguage();
    void reselectingCurrentItemWritesNothing();
    void qtDialogTexts_data();
    void qtDialogTexts();
    void languageFolder_data();
    void languageFolder();
};

void TestMainWindowLanguage::startUp_data()
{
    QTest::addColumn<bool>("haveFile");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("chinese");

    // The rows fix the rule for the stored value: a missing file, an empty entry or exactly 中文
    // starts in Chinese, and other text starts in English. The match is strict, so even 中文
    // followed by a blank counts as English.
    QTest::newRow("no settings file") << false << QString() << true;
    QTest::newRow("中文") << true << Chinese << true;
    QTest::newRow("empty entry") << true << QString("") << true;
    QTest::newRow("English") << true << QStringLiteral("English") << false;
    QTest::newRow("lower-case english") << true << QStringLiteral("english") << false;
    QTest::newRow("ZH") << true << QStringLiteral("ZH") << false;
    QTest::newRow("中文 with a blank") << true << QStringLiteral("中文 ") << false;
}

void TestMainWindowLanguage::startUp()
{
    QFETCH(bool, haveFile);
    QFETCH(QString, stored);
    QFETCH(bool, chinese);

    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    if (haveFile)
        cwd.storeLanguage(stored);
    // Taken after the language is stored and before the window exists, so the comparison at the
    // end notices a write made during construction.
    const QByteArray before = cwd.settingsBytes();

    TestWindow window;
    auto *combo = child<QComboBox>(window, "comboBox_2");
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), Chinese);
    QCOMPARE(combo->itemText(1), QStringLiteral("English"));
    QCOMPARE(combo->currentIndex(), chinese ? 0 : 1);

    const QString wrong = wrongText(window, chinese);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    auto *button = child<QPushButton>(window, "pushButton_connect");
    QCOMPARE(button->styleSheet(), pillStyleSheet(chinese ? PillZhOff : PillEnOff));
    QCOMPARE(button->size(), chinese ? QSize(100, 30) : QSize(162, 30));
    // At start this label follows the language, so an English window gives it the English pill.
    // That differs from switchLanguage, which expects the Chinese pill in both languages once the
    // state has been set and the language switched.
    QVERIFY(showsPixmap(child<QLabel>(window, "label_11"), chinese ? PillZhOff : PillEnOff));
    // isHidden tells of the label's own hidden state. isVisible would not do here, since it is
    // also false for children of a window that has not been shown.
    QVERIFY(child<QLabel>(window, "label_11")->isHidden());

    // Start-up reads the setting and never writes it.
    QCOMPARE(QFile::exists(cwd.settingsFile()), haveFile);
    QCOMPARE(cwd.settingsBytes(), before);
}

void TestMainWindowLanguage::switchLanguage_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("fileChosen");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("stored");

    // Two passes over four rows cover each direction, connection state and file choice, eight in
    // all; the odd setting below makes nine.
    for (const bool file : {false, true}) {
        const char *chosen = file ? "file chosen" : "no file";
        QTest::addRow("to English, not connected, %s", chosen)
            << Chinese << false << file << 1 << PillEnOff << QSize(162, 30) << "English";
        // The two English pills differ in width, 132 when connected against 162 when not, while
        // both Chinese ones are 100 wide. The button therefore has to be resized on a change of
        // state as well as of language.
        QTest::addRow("to English, connected, %s", chosen)
            << Chinese << true << file << 1 << PillEnOn << QSize(132, 30) << "English";
        QTest::addRow("to Chinese, not connected, %s", chosen)
            << "English" << false << file << 0 << PillZhOff << QSize(100, 30) << Chinese;
        QTest::addRow("to Chinese, connected, %s", chosen)
            << "English" << true << file << 0 << PillZhOn << QSize(100, 30) << Chinese;
    }
    // A stored ZH starts the window in English, as startUp shows, so choosing entry 0 is a real
    // change and replaces the odd value with 中文.
    QTest::newRow("odd setting to Chinese")
        << "ZH" << false << true << 0 << PillZhOff << QSize(100, 30) << Chinese;
}

void TestMainWindowLanguage::switchLanguage()
{
    QFETCH(QString, start);
    QFETCH(bool, connected);
    QFETCH(bool, fileChosen);
    QFETCH(int, index);
    QFETCH(QString, pill);
    QFETCH(QSize, size);
    QFETCH(QString, stored);

    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    cwd.storeLanguage(start);

    TestWindow window;
    // The state is set before the switch, so the switch itself has to pick the pill that matches
    // it.
    QVERIFY(setConnected(window, connected));
    // The status line is cleared; the identity of a gimbal still connected
    // is written again in the new words, else cleared.
    child<QLabel>(window, "label_message")->setText(QStringLiteral("last status"));
    // The serial sent has 26 characters and the label is expected to keep the first 21: SN and 24
    // digits become SN1234567890123456789. The three identity messages are sent in the rows
    // without a connection too, where the labels must end up empty.
    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage_SN",
                                      Q_ARG(QString, "SN123456789012345678901234")));
    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage_SW", Q_ARG(QString, "1.2.34")));
    QVERIFY(QMetaObject::invokeMethod(&window, "returnMessage_HW", Q_ARG(QString, "2017615")));
    const QString file = cwd.filePath(QStringLiteral("package.bin"));
    if (fileChosen) {
        // The click takes its file from nextFile, so it has to be set first and no dialog needs an
        // answer.
        window.nextFile = file;
        child<QPushButton>(window, "pushButton_selectfile")->click();
        QCOMPARE(child<QLineEdit>(window, "lineEdit_filePath")->text(), shownPath(file));
    }

    // Each row starts in the other language, so this changes the index and the combo box signals
    // it. Setting the index it already has would signal nothing.
    child<QComboBox>(window, "comboBox_2")->setCurrentIndex(index);

    const bool chinese = index == 0;
    const QString wrong = wrongText(window, chinese, fileChosen);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    if (fileChosen)
        QCOMPARE(textOf(window, "lineEdit_filePath"), shownPath(file));
    QVERIFY(textOf(window, "label_message").isEmpty());
    const QStringList identity =
        !connected ? QStringList{QString(), QString(), QString()}
        : chinese
            ? QStringList{"序列号:SN1234567890123456789", "固件版本:V1.2.34", "生产日期:2017615"}
            : QStringList{"Serial Number:SN1234567890123456789", "Firmware Version:V1.2.34",
                          "生产日期:2017615"};
    // The extra parentheses keep the commas inside the braces from being read by the preprocessor
    // as further macro arguments.
    QCOMPARE((QStringList{textOf(window, "label_SN"), textOf(window, "label_sw"),
                          textOf(window, "label_hw")}),
             identity);

    auto *button = child<QPushButton>(window, "pushButton_connect");
    QCOMPARE(button->styleSheet(), pillStyleSheet(pill));
    QCOMPARE(button->size(), size);
    // The hidden label always takes the Chinese pill of the state.
    QVERIFY(showsPixmap(child<QLabel>(window, "label_11"), connected ? PillZhOn : PillZhOff));

    QCOMPARE(cwd.storedLanguage(), stored);

    // The state display keeps following the new language.
    QVERIFY(setConnected(window, !connected));
    // The state has just been flipped, so the expected picture is that of !connected. In the row
    // to English while connected, the button goes from PillEnOn to PillEnOff and widens from 132
    // to 162.
    const bool english = index != 0;
    const QString next =
        english ? (!connected ? PillEnOn : PillEnOff) : (!connected ? PillZhOn : PillZhOff);
    QCOMPARE(button->styleSheet(), pillStyleSheet(next));
    QCOMPARE(button->size(), QPixmap(next).size());
}

// With no settings file the window starts on entry 0, so choosing 0 again is no change. A real
// switch would write the file and clear the status line; the marker text shows that neither
// happened.
void TestMainWindowLanguage::reselectingCurrentItemWritesNothing()
{
    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    TestWindow window;
    child<QLabel>(window, "label_message")->setText(QStringLiteral("kept"));
    child<QComboBox>(window, "comboBox_2")->setCurrentIndex(0);
    QVERIFY(!QFile::exists(cwd.settingsFile()));
    QCOMPARE(textOf(window, "label_message"), QStringLiteral("kept"));
}

void TestMainWindowLanguage::qtDialogTexts_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("cancel");
    // An index of -1 means no switch, so the row tests the language taken at start. The & marks
    // the shortcut letter and is part of the button text Qt returns.
    QTest::newRow("Chinese at start") << Chinese << -1 << "打开(&O)"
                                      << "取消";
    QTest::newRow("switched to Chinese") << "English" << 0 << "打开(&O)"
                                         << "取消";
    QTest::newRow("English at start") << "English" << -1 << "&Open"
                                      << "Cancel";
    QTest::newRow("switched to English") << Chinese << 1 << "&Open"
                                         << "Cancel";
}

void TestMainWindowLanguage::qtDialogTexts()
{
    // Qt's own file dialog speaks the window's language: its buttons and
    // labels come from Qt's catalogue while Chinese is chosen. The window's
    // caption and filter stay its own.
    QFETCH(QString, start);
    QFETCH(int, index);
    QFETCH(QString, open);
    QFETCH(QString, cancel);
    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    cwd.storeLanguage(start);
    TestWindow window;
    // The switch comes before the dialog is built, because the dialog fetches its button texts
    // from the translators installed at that time.
    if (index >= 0)
        child<QComboBox>(window, "comboBox_2")->setCurrentIndex(index);

    QFileDialog dialog(&window, QStringLiteral("open file"), QString(),
                       QStringLiteral("Bin Files (*.bin)"));
    // A native dialog has no Qt widgets to look into. Qt's own builds the button box that
    // findChild looks for, and its buttons can be read without showing the dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), open);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), cancel);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("open file"));
}

void TestMainWindowLanguage::languageFolder_data()
{
    QTest::addColumn<bool>("made");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("the folder holds the choice") << true << "English" << false;
    QTest::newRow("the folder not made yet") << false << QString() << true;
}

void TestMainWindowLanguage::languageFolder()
{
    // A start by Open with, in a package's folder, takes the user's folder:
    // the working directory's file is neither read nor written.
    QFETCH(bool, made);
    QFETCH(QString, stored);
    QFETCH(bool, chinese);
    WorkingDirectory cwd;
    QVERIFY(cwd.isValid());
    // The working directory gets the opposite of the expected language, so reading the wrong file
    // shows up as the wrong combo index. In the first row it holds 中文 while the user's folder
    // holds English, and index 1 is expected.
    cwd.storeLanguage(chinese ? QStringLiteral("English") : Chinese);
    const QByteArray besidePackage = cwd.settingsBytes();
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(QStringLiteral("config/Vantrel_Tool"));
    const QString file = QDir(folder).filePath(QStringLiteral("languageConfig.ini"));
    if (made) {
        QVERIFY(QDir().mkpath(folder));
        // The temporary QSettings writes its value out when it is destroyed at the end of this
        // statement, so the file is complete before the window reads it.
        QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("language"), stored);
    }
    // Must come before the window is constructed, which is when the setting is read.
    setLanguageFolder(folder);
    // The folder outlives this test function, and a failed QCOMPARE returns early, so a destructor
    // puts it back on every way out. Declared before the window, it runs after the window is gone.
    struct Reset
    {
        ~Reset() { setLanguageFolder(QString()); }
    } reset;

    TestWindow window;
    auto *combo = child<QComboBox>(window, "comboBox_2");
    QCOMPARE(combo->currentIndex(), chinese ? 0 : 1);
    // Switches to the other language to force a write. In the second row the folder does not exist
    // yet, and the choice must still be found in it afterwards.
    combo->setCurrentIndex(chinese ? 1 : 0);
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("language")).toString(),
             chinese ? QStringLiteral("English") : Chinese);
    // Comparing the bytes proves that the switch, too, left the working directory's file alone.
    QCOMPARE(cwd.settingsBytes(), besidePackage);
}

WINDOW_TEST_MAIN(TestMainWindowLanguage)
#include "tst_mainwindow_language.moc"
