#pragma once

#include <QString>

// What a screen reader says for each control of the window: a name for what
// the control does and, where it helps, a description. Images carry no words
// a screen reader can read, so these are the only words it has for them.
struct AccessibleTexts
{
    QString connect;      // pushButton_connect while not connected
    QString disconnect;   // pushButton_connect while connected
    QString notConnected; // its description, the state the image shows
    QString connected;    //
    // On Linux a screen reader reads a combo box's current item as its name.
    QString language;              // comboBox_2
    QString languageDescription;   //
    QString help;                  // pushButton
    QString helpDescription;       //
    QString minimise;              // pushButton_min
    QString close;                 // pushButton_close
    QString upgradeTab;            // pushButton_upload
    QString calibrationTab;        // pushButton_calibration
    QString tabDescription;        // both tabs
    QString chooseFile;            // pushButton_selectfile
    QString chooseFileDescription; //
    QString firmwareFile;          // lineEdit_filePath
    QString startUpgrading;        // pushButton_upload_2
    QString startUpgradingDescription;
    QString startCalibration; // pushButton_imu
    QString startCalibrationDescription;
    QString progress;           // progressBar_calibration
    QString status;             // description of label_message, whose name is its text
    QString logo;               // label_4
    QString upgradePicture;     // label_pic
    QString calibrationPicture; // label_10
    QString helpPage;           // textEdit, behind the help texts
    QString upgradeTabIcon;     // label_2
    QString calibrationTabIcon; // label_3
};

const AccessibleTexts &accessibleTexts(const QString &language);
