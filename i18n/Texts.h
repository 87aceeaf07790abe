#pragma once

#include <QString>

// The two languages the window speaks. Chinese only for the exact value
// "中文"; any other value, whatever a settings file holds, means English.
QString chineseLanguage();
QString englishLanguage();
bool isChineseLanguage(const QString &language);

// The language-dependent widget texts, written straight onto the widgets.
struct LanguageTexts
{
    QString calibrationTab;          // pushButton_calibration
    QString upgradeTab;              // pushButton_upload
    QString calibrationHeading;      // label_12
    QString upgradeHeading;          // label_7
    QString upgradeInstructions;     // label_8
    QString startCalibration;        // pushButton_imu
    QString startUpgrading;          // pushButton_upload_2
    QString calibrationInstructions; // label_13
    QString filePrompt;              // lineEdit_filePath
    QString helpTitle;               // label_15
    QString cautionHeading;          // label_16
    QString cautions;                // label_17
};

const LanguageTexts &languageTexts(const QString &language);

// Status line and identity texts. Source texts for the translator lookup
// under the context "MainWindow" (UTF-8), except serialPrefix.
struct StatusTexts
{
    const char *calibrationRequested;
    const char *fileNotSelected;
    const char *upgradeStarted;
    const char *upgradeRefused;
    const char *invalidFirmware;
    const char *calibrationCompleted;
    const char *mechanicalCalibrationCompleted;
    const char *motorCalibrationCompleted;
    const char *upgradeCompleted;
    const char *upgradeFailed;
    const char *communicationFailed;
    const char *serialPrefix;
    const char *firmwarePrefix;
    const char *productionDatePrefix;
    const char *closeDuringUpgrade;
    const char *closeAnyway;
    const char *keepUpgrading;
    const char *closeAfterUpgrade;
    const char *keepOpen;
};

const StatusTexts &statusTexts(const QString &language);

// The connection-status pill for a language and state, and the style sheet
// that shows it on the status button in every state of the button.
QString connectionImage(const QString &language, bool connected);
QString connectionStyleSheet(const QString &imagePath);
// The hidden label under the button always takes the Chinese pill.
QString connectionLabelImage(bool connected);
