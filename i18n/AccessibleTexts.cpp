/*
 * Holds the words a screen reader speaks for the window's controls as two complete tables, one
 * Chinese and one English. A caller passes the language value, isChineseLanguage() picks the
 * table, and the caller reads its fields by name. Nothing is translated at run time, so a new text
 * has to be written in both tables.
 */
#include "i18n/AccessibleTexts.h"

#include "i18n/Texts.h"

const AccessibleTexts &accessibleTexts(const QString &language)
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good across language switches. The strings fill the struct by position: as the fields share
    // one type, two swapped entries still compile, and a missing last entry leaves
    // calibrationTabIcon empty.
    static const AccessibleTexts chinese{
        QStringLiteral("连接"),
        QStringLiteral("断开连接"),
        QStringLiteral("未连接"),
        QStringLiteral("已连接"),
        QStringLiteral("语言"),
        QStringLiteral("语言：中文或English"),
        QStringLiteral("帮助"),
        QStringLiteral("显示注意事项 (F1)，按 Esc 返回"),
        QStringLiteral("最小化"),
        QStringLiteral("关闭"),
        QStringLiteral("固件升级"),
        QStringLiteral("IMU校准"),
        QStringLiteral("Ctrl+Tab 切换页面"),
        QStringLiteral("选择固件文件"),
        QStringLiteral("打开文件对话框 (Ctrl+O)"),
        QStringLiteral("固件文件"),
        QStringLiteral("开始升级"),
        QStringLiteral("将所选固件写入云台"),
        QStringLiteral("开始校准"),
        QStringLiteral("校准云台的IMU"),
        QStringLiteral("进度"),
        QStringLiteral("状态"),
        QStringLiteral("Vantrel 标志"),
        QStringLiteral("云台通过USB连接电脑的示意图"),
        QStringLiteral("云台摆放示意图：竖直放置，与桌面成90°，正面与侧面"),
        QStringLiteral("帮助"),
        QStringLiteral("固件升级图标"),
        QStringLiteral("IMU校准图标"),
    };
    // Same order as the Chinese table. Here the upgrade tab comes before the calibration tab, the
    // reverse of LanguageTexts.
    static const AccessibleTexts english{
        QStringLiteral("Connect"),
        QStringLiteral("Disconnect"),
        QStringLiteral("Not connected"),
        QStringLiteral("Connected"),
        QStringLiteral("Language"),
        QStringLiteral("Language: 中文 or English"),
        QStringLiteral("Help"),
        QStringLiteral("Shows the cautions (F1); Esc goes back"),
        QStringLiteral("Minimise"),
        QStringLiteral("Close"),
        QStringLiteral("Firmware Upgrade"),
        QStringLiteral("IMU Calibration"),
        QStringLiteral("Ctrl+Tab switches pages"),
        QStringLiteral("Choose firmware file"),
        QStringLiteral("Opens the file dialog (Ctrl+O)"),
        QStringLiteral("Firmware file"),
        QStringLiteral("Start Upgrading"),
        QStringLiteral("Writes the chosen firmware into the gimbal"),
        QStringLiteral("Start Calibration"),
        QStringLiteral("Calibrates the gimbal's IMU"),
        QStringLiteral("Progress"),
        QStringLiteral("Status"),
        QStringLiteral("Vantrel logo"),
        QStringLiteral("The gimbal connected to a computer by USB"),
        QStringLiteral("How to place the gimbal: upright at 90° to the table, from the front "
                       "and from the side"),
        QStringLiteral("Help"),
        QStringLiteral("Firmware Upgrade icon"),
        QStringLiteral("IMU Calibration icon"),
    };
    // An empty language, as when no setting is stored, lands on English.
    return isChineseLanguage(language) ? chinese : english;
}
