/*
 * Decides which of two languages a stored value means and hands out the matching widget texts,
 * status texts and connection images. The table and image lookups go through isChineseLanguage(),
 * so they agree on a language for the same value. Widget texts are finished strings, while status
 * texts are source strings that the caller still has to pass through the translator. For the
 * status button, connectionImage() gives a path that connectionStyleSheet() turns into a style.
 */
#include "i18n/Texts.h"

#include <QtGlobal>

// Doubles as the value written to the settings file and the one compared against later. Changing
// it would make settings stored earlier read as English.
QString chineseLanguage()
{
    return QStringLiteral("中文");
}

QString englishLanguage()
{
    return QStringLiteral("English");
}

bool isChineseLanguage(const QString &language)
{
    // Nothing is trimmed or mapped: "中文" followed by a space, or a code such as "ZH", counts as
    // English.
    return language == chineseLanguage();
}

// Returns a reference to a table that lives as long as the program, so a caller may keep it, but
// must ask again after the language changes.
const LanguageTexts &languageTexts(const QString &language)
{
    // Filled by position, calibration tab first. The two equal prompts in third and fourth place
    // are the calibration and the upgrade heading; they are separate fields, so one can change
    // without the other.
    static const LanguageTexts chinese{
        QStringLiteral("IMU校准"),
        QStringLiteral("固件升级"),
        QStringLiteral("请先连接设备"),
        QStringLiteral("请先连接设备"),
        QStringLiteral(
            "在关机状态下，使用USB线连接电脑。短按云台电源键，等待指示灯绿色闪烁3次后长亮。"
            "连接端口，选择固件文件并单击“开始升级”，待进度完成100%并提示“升级成功”后结束升级。"),
        QStringLiteral("开始校准"),
        QStringLiteral("开始升级"),
        QStringLiteral(
            "在关机状态下，使用USB线连接电脑。短按云台电源键，等待指示灯绿色闪烁3次后长亮。"
            "连接端口，保持云台及运动相机位置，单击“开始校准”，待进度完成100%"
            "并提示“校准”后结束校准。"),
        QStringLiteral("  请选择本地文件"),
        QStringLiteral("云台升级校准软件"),
        QStringLiteral("注意事项:"),
        QStringLiteral("1：请将云台断电后，将云台用USB数据线连接至电脑，短按一下电源键（1s以内），"
                       "等待指示灯绿色闪烁3次后长亮；\n\n2：连接USB数据线前请确保您的电脑COM端口未"
                       "连接其他设备；"
                       "\n\n3：升级或校准失败后请按操作重新执行。"),
    };
    // The cautions are one string with blank lines between the numbered points, and the file
    // prompt starts with two spaces as in the Chinese table.
    static const LanguageTexts english{
        QStringLiteral("IMU Calibration"),
        QStringLiteral("Firmware Upgrade"),
        QStringLiteral("Please connect the gimbal"),
        QStringLiteral("Please connect the gimbal"),
        QStringLiteral(
            "Make sure your gimbal is powered off, connect the gimbal to PC using the included "
            "USB, quickly tab the Power switch less than 1 second, wait until the green LED "
            "blinks 3 times and turns solid green. Open the COM port, select the firmware file "
            "and click Start Upgrading."),
        QStringLiteral("Start Calibration"),
        QStringLiteral("Start Upgrading"),
        QStringLiteral(
            "Make sure your gimbal is powered off first, then connect the gimbal to PC using the "
            "included USB, quickly tab the Power switch less than 1 second, wait until the "
            "green LED blinks 3 times and turns solid green. Open the COM port , Keep the "
            "gimbal stable and place it the same as the photo displays and then click Start "
            "Calibration"),
        QStringLiteral("  Please choose the firmware file"),
        QStringLiteral("Gimbal Calibration And Upgrade"),
        QStringLiteral("Caution:"),
        QStringLiteral(
            "1. Make sure your gimbal is powered off, connect the gimbal to  PC using USB, push "
            "the power switch less than 1 second, wait until the green LED blinks 3 times and "
            "turns solid green. Then open the COM port.\n\n2. Please make sure the COM port is "
            "not connected to any devices before you connect the gimbal to the PC using the USB "
            "cable.\n\n3. When calibration or firmware upgrade failed, please follow the "
            "instruction and try it again."),
    };
    return isChineseLanguage(language) ? chinese : english;
}

// The fields are plain pointers to string literals, so nothing has to be freed. They hold UTF-8
// bytes and must be decoded as such before they are shown.
const StatusTexts &statusTexts(const QString &language)
{
    // QT_TRANSLATE_NOOP leaves the literal as it is and merely marks it for Qt's extraction tool.
    // The text itself is the lookup key, so rewording an entry also means updating its entry in a
    // catalogue. The serial number prefix is unmarked because it is not looked up.
    static const StatusTexts chinese{
        QT_TRANSLATE_NOOP("MainWindow", "正在IMU校准..."),
        QT_TRANSLATE_NOOP("MainWindow", "没有选择文件"),
        QT_TRANSLATE_NOOP("MainWindow", "正在升级"),
        QT_TRANSLATE_NOOP("MainWindow", "设备未连接或未选择升级文件"),
        QT_TRANSLATE_NOOP("MainWindow", "固件文件无效"),
        QT_TRANSLATE_NOOP("MainWindow", "IMU校准完毕"),
        QT_TRANSLATE_NOOP("MainWindow", "机械校准完毕"),
        QT_TRANSLATE_NOOP("MainWindow", "电机校准完毕"),
        QT_TRANSLATE_NOOP("MainWindow", "升级完成"),
        QT_TRANSLATE_NOOP("MainWindow", "通信错误,请检查设备重新打开程序进行升级"),
        QT_TRANSLATE_NOOP("MainWindow", "通信异常"),
        "序列号:",
        QT_TRANSLATE_NOOP("MainWindow", "固件版本:V"),
        QT_TRANSLATE_NOOP("MainWindow", "生产日期:"),
        QT_TRANSLATE_NOOP("MainWindow",
                          "正在升级固件，现在关闭可能导致云台固件损坏。确定要关闭吗？"),
        QT_TRANSLATE_NOOP("MainWindow", "关闭"),
        QT_TRANSLATE_NOOP("MainWindow", "继续升级"),
        QT_TRANSLATE_NOOP("MainWindow", "升级已结束。确定要关闭吗？"),
        QT_TRANSLATE_NOOP("MainWindow", "不关闭"),
    };
    // Must keep the Chinese table's order: the fields are all const char pointers, so a shifted
    // entry would compile and show the wrong message. A long text split over two literals is still
    // one entry.
    static const StatusTexts english{
        QT_TRANSLATE_NOOP("MainWindow", "Doing gimbal calibration..."),
        QT_TRANSLATE_NOOP("MainWindow", "File not selected"),
        QT_TRANSLATE_NOOP("MainWindow", "Doing Upgrading"),
        QT_TRANSLATE_NOOP("MainWindow", "Device not connected or file not selected"),
        QT_TRANSLATE_NOOP("MainWindow", "Invalid firmware file"),
        QT_TRANSLATE_NOOP("MainWindow", "IMU Calibration Completed"),
        QT_TRANSLATE_NOOP("MainWindow", "Mechanical Calibration Completed"),
        QT_TRANSLATE_NOOP("MainWindow", "Motor Calibration Completed"),
        QT_TRANSLATE_NOOP("MainWindow", "Upgrade Completed"),
        QT_TRANSLATE_NOOP(
            "MainWindow",
            "Commnication failed, please check the gimbal and re-open this application"),
        QT_TRANSLATE_NOOP("MainWindow", "Commnication failed"),
        "Serial Number:",
        QT_TRANSLATE_NOOP("MainWindow", "Firmware Version:V"),
        QT_TRANSLATE_NOOP("MainWindow", "生产日期:"),
        QT_TRANSLATE_NOOP("MainWindow", "A firmware upgrade is running. Closing now can leave the "
                                        "gimbal's firmware damaged. Close anyway?"),
        QT_TRANSLATE_NOOP("MainWindow", "Close"),
        QT_TRANSLATE_NOOP("MainWindow", "Keep upgrading"),
        QT_TRANSLATE_NOOP("MainWindow", "The upgrade has ended. Close the window?"),
        QT_TRANSLATE_NOOP("MainWindow", "Keep open"),
    };
    return isChineseLanguage(language) ? chinese : english;
}

// Picks one of four images by language and state. For example, "English" and true give "Artboard 3
// Copy 3.png", while "中文" and true give "Artboard 3 Copy.png".
QString connectionImage(const QString &language, bool connected)
{
    // Shares the hidden label's choice, so in Chinese the button and the label have the same
    // image.
    if (isChineseLanguage(language))
        return connectionLabelImage(connected);
    return connected ? QStringLiteral(":/led/images/Artboard 3 Copy 3.png")
                     : QStringLiteral(":/led/images/Artboard 3 Copy 2.png");
}

// Takes no language, so a language switch leaves the label's image as it was; a change of
// connection is what alters it.
QString connectionLabelImage(bool connected)
{
    return connected ? QStringLiteral(":/led/images/Artboard 3 Copy.png")
                     : QStringLiteral(":/led/images/Artboard 3.png");
}

QString connectionStyleSheet(const QString &imagePath)
{
    // A single arg() call replaces each %1, so the one path fills the normal, hover and pressed
    // rules. The path goes into url() unquoted and unescaped, so it must not contain a closing
    // parenthesis.
    return QStringLiteral("QPushButton{border-image: url(%1);}QPushButton:hover{border-image: "
                          "url(%1);}QPushButton:pressed{border-image: url(%1);}")
        .arg(imagePath);
}
