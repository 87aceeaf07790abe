#pragma once

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QWidget;

// The main window's widget tree: one pointer per widget, in the order of
// creation. The widgets are owned by the window through their parents. The
// object names (label_6, page_upload, ...) are fixed: the window's code, its
// style sheets and the tests find widgets by them.
class MainWindowUi
{
public:
    // The window's fixed size, in device-independent pixels.
    static constexpr int WindowWidth = 920;
    static constexpr int WindowHeight = 600;

    // Parent of everything below.
    QWidget *centralWidget = nullptr;
    // The three pages; the window switches between them by index.
    QStackedWidget *stackedWidget = nullptr;
    // Page 0, despite its name: the firmware upgrade and the identity.
    QWidget *page_calibration = nullptr;
    // Page 0's banner picture.
    QLabel *label_pic = nullptr;
    // Start Upgrading.
    QPushButton *pushButton_upload_2 = nullptr;
    // The chosen package's path, or the file prompt; never typed into.
    QLineEdit *lineEdit_filePath = nullptr;
    // Opens the file dialog; sits inside the path field.
    QPushButton *pushButton_selectfile = nullptr;
    // The upgrade instructions.
    QLabel *label_8 = nullptr;
    // The upgrade page's heading.
    QLabel *label_7 = nullptr;
    // The gimbal's serial number, once known.
    QLabel *label_SN = nullptr;
    // The gimbal's firmware version, once known.
    QLabel *label_sw = nullptr;
    // The gimbal's hardware information; filled, but never shown.
    QLabel *label_hw = nullptr;
    // Page 1, despite its name: the IMU calibration.
    QWidget *page_upload = nullptr;
    // Page 1's banner picture.
    QLabel *label_10 = nullptr;
    // The calibration instructions.
    QLabel *label_13 = nullptr;
    // The calibration page's heading.
    QLabel *label_12 = nullptr;
    // Start Calibration.
    QPushButton *pushButton_imu = nullptr;
    // Page 2: help and cautions.
    QWidget *page_cryte = nullptr;
    // A disabled, empty backdrop behind the help texts.
    QTextEdit *textEdit = nullptr;
    // The help page's title.
    QLabel *label_15 = nullptr;
    // The cautions' heading.
    QLabel *label_16 = nullptr;
    // The cautions.
    QLabel *label_17 = nullptr;
    // The upgrade tab (shows page 0).
    QPushButton *pushButton_upload = nullptr;
    // Minimise.
    QPushButton *pushButton_min = nullptr;
    // Close.
    QPushButton *pushButton_close = nullptr;
    // Help (shows page 2).
    QPushButton *pushButton = nullptr;
    // The tab strip's background.
    QLabel *label = nullptr;
    // The upgrade tab's icon, blue when that tab is selected.
    QLabel *label_2 = nullptr;
    // The brand logo.
    QLabel *label_4 = nullptr;
    // The line under the title bar.
    QFrame *line = nullptr;
    // The program title.
    QLabel *label_5 = nullptr;
    // The rights notice with the version.
    QLabel *label_9 = nullptr;
    // The status line: every result and failure text.
    QLabel *label_message = nullptr;
    // The not-connected image; hidden for good by the window.
    QLabel *label_11 = nullptr;
    // The language: item 0 Chinese, item 1 English.
    QComboBox *comboBox_2 = nullptr;
    // Progress of the calibration or the upgrade.
    QProgressBar *progressBar_calibration = nullptr;
    // The progress percentage over the banner.
    QLabel *label_6 = nullptr;
    // Connection status and the Connect / Disconnect button.
    QPushButton *pushButton_connect = nullptr;
    // The separator between the two tabs.
    QFrame *line_3 = nullptr;
    // The separator before the window buttons.
    QFrame *line_4 = nullptr;
    // The calibration tab (shows page 1).
    QPushButton *pushButton_calibration = nullptr;
    // The calibration tab's icon, blue when that tab is selected.
    QLabel *label_3 = nullptr;

    // Builds the whole tree into window; called once, before any widget is used.
    void setupUi(QMainWindow *window);
    // The design-time texts; the language-dependent ones are set by the window.
    void retranslateUi(QMainWindow *window);
};
