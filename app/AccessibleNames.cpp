#include "app/AccessibleNames.h"

#include "app/MainWindowUi.h"
#include "i18n/AccessibleTexts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

namespace {

void describe(QWidget *widget, const QString &name, const QString &description = QString())
{
    // Qt tells a screen reader of every call, changed or not.
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

} // namespace

void AccessibleNames::apply(const MainWindowUi &ui, const QString &language, bool connected)
{
    const AccessibleTexts &t = accessibleTexts(language);
    // The button says what a press does now and what the picture on it shows.
    describe(ui.pushButton_connect, connected ? t.disconnect : t.connect,
             connected ? t.connected : t.notConnected);
    describe(ui.comboBox_2, t.language, t.languageDescription);
    describe(ui.pushButton, t.help, t.helpDescription);
    describe(ui.pushButton_min, t.minimise);
    describe(ui.pushButton_close, t.close);
    describe(ui.pushButton_upload, t.upgradeTab, t.tabDescription);
    describe(ui.pushButton_calibration, t.calibrationTab, t.tabDescription);
    describe(ui.pushButton_selectfile, t.chooseFile, t.chooseFileDescription);
    describe(ui.lineEdit_filePath, t.firmwareFile);
    describe(ui.pushButton_upload_2, t.startUpgrading, t.startUpgradingDescription);
    describe(ui.pushButton_imu, t.startCalibration, t.startCalibrationDescription);
    describe(ui.progressBar_calibration, t.progress);
    describe(ui.label_4, t.logo);
    describe(ui.label_pic, t.upgradePicture);
    describe(ui.label_10, t.calibrationPicture);
    describe(ui.textEdit, t.helpPage);
    describe(ui.label_2, t.upgradeTabIcon);
    describe(ui.label_3, t.calibrationTabIcon);
    // The status line keeps its text as its name: Qt announces each new
    // text only while no fixed name hides it.
    if (ui.label_message->accessibleDescription() != t.status)
        ui.label_message->setAccessibleDescription(t.status);
}
