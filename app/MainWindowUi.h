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
// creation. The widgets are owned by the window through their parents.
class MainWindowUi
{
public:
    QWidget *centralWidget = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QWidget *page_calibration = nullptr;
    QLabel *label_pic = nullptr;
    QPushButton *pushButton_upload_2 = nullptr;
    QLineEdit *lineEdit_filePath = nullptr;
    QPushButton *pushButton_selectfile = nullptr;
    QLabel *label_8 = nullptr;
    QLabel *label_7 = nullptr;
    QLabel *label_SN = nullptr;
    QLabel *label_sw = nullptr;
    QLabel *label_hw = nullptr;
    QWidget *page_upload = nullptr;
    QLabel *label_10 = nullptr;
    QLabel *label_13 = nullptr;
    QLabel *label_12 = nullptr;
    QPushButton *pushButton_imu = nullptr;
    QWidget *page_cryte = nullptr;
    QTextEdit *textEdit = nullptr;
    QLabel *label_15 = nullptr;
    QLabel *label_16 = nullptr;
    QLabel *label_17 = nullptr;
    QPushButton *pushButton_upload = nullptr;
    QPushButton *pushButton_min = nullptr;
    QPushButton *pushButton_close = nullptr;
    QPushButton *pushButton = nullptr;
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_4 = nullptr;
    QFrame *line = nullptr;
    QLabel *label_5 = nullptr;
    QLabel *label_9 = nullptr;
    QLabel *label_message = nullptr;
    QLabel *label_11 = nullptr;
    QComboBox *comboBox_2 = nullptr;
    QProgressBar *progressBar_calibration = nullptr;
    QLabel *label_6 = nullptr;
    QPushButton *pushButton_connect = nullptr;
    QFrame *line_3 = nullptr;
    QFrame *line_4 = nullptr;
    QPushButton *pushButton_calibration = nullptr;
    QLabel *label_3 = nullptr;

    // Builds the whole tree into window; called once, before any widget is used.
    void setupUi(QMainWindow *window);
    // The design-time texts; the language-dependent ones are set by the window.
    void retranslateUi(QMainWindow *window);
};
