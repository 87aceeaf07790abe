#include "app/MainWindowUi.h"

#include "app/HighDpi.h"
#include "app/SeparatorLine.h"

#include "VantrelVersion.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>

#include <initializer_list>

namespace {

// The rights notice with the project's version, as the version block has it;
// short enough for the 201-pixel label at 12 points.
const char *const RightsNotice = "© 2026 Vantrel V" VANTREL_VERSION;

QFont familyFont(const char *family, int pointSize)
{
    QFont font;
    font.setFamily(QString::fromUtf8(family));
    font.setPointSize(pointSize);
    // Where the family is missing (Windows without its Chinese fonts, Wine,
    // most Linux desktops), the platform would be free to pick a serif face.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont sizeFont(int pointSize)
{
    QFont font;
    font.setPointSize(pointSize);
    return font;
}

QPalette startButtonPalette()
{
    QBrush white(QColor(255, 255, 255, 255));
    white.setStyle(Qt::SolidPattern);
    QBrush blue(QColor(66, 165, 245, 255));
    blue.setStyle(Qt::SolidPattern);
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::WindowText, white);
        palette.setBrush(group, QPalette::Button, blue);
        palette.setBrush(group, QPalette::Text, white);
        palette.setBrush(group, QPalette::ButtonText, white);
        palette.setBrush(group, QPalette::Base, blue);
        palette.setBrush(group, QPalette::Window, blue);
    }
    return palette;
}

QIcon fileIcon(const char *path)
{
    QIcon icon;
    icon.addFile(QString::fromUtf8(path), QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

QPixmap pixmap(const char *path)
{
    return sharpPixmap(QString::fromUtf8(path));
}

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

void MainWindowUi::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QString::fromUtf8("MainWindow"));
    window->resize(WindowWidth, WindowHeight);
    window->setFont(sizeFont(18));
    window->setWindowIcon(fileIcon(":/images/title.ico"));
    window->setAnimated(false);

    // The layout's fonts and style sheets, named by what they dress.
    // Start, tab and calibration buttons.
    QFont buttonFont = familyFont("微软雅黑", 13);
    buttonFont.setBold(false);
    buttonFont.setWeight(QFont::Normal);
    // File field, calibration instructions, cautions and the status line.
    const QFont textFont = familyFont("微软雅黑", 12);
    // The upgrade instructions.
    const QFont instructionsFont = familyFont("微软雅黑 Light", 12);
    // The two page headings.
    const QFont headingFont = familyFont("微软雅黑", 14);
    // The calibration page's banner picture.
    const QFont bannerFont = sizeFont(17);
    // The help page's title and its caution heading.
    const QFont helpTitleFont = familyFont("微软雅黑", 22);
    const QFont helpHeadingFont = familyFont("微软雅黑", 18);
    // The help button.
    QFont helpButtonFont;
    helpButtonFont.setKerning(false);
    // The window title "Vantrel Tool".
    const QFont titleFont = familyFont("Arial", 30);
    // The rights notice.
    const QFont rightsFont = sizeFont(12);
    // The language combo box.
    const QFont languageFont = familyFont("Calibri", 16);
    // The progress percentage.
    QFont percentFont = familyFont("微软雅黑", 40);
    percentFont.setBold(true);
    percentFont.setWeight(QFont::Bold);

    // The blue of the two start buttons.
    const QPalette startPalette = startButtonPalette();
    // Dark text: identity lines and the help page.
    const QString darkTextStyle = QString::fromUtf8("color:rgb(51, 58, 64)");
    // The two tab buttons: no frame, no background.
    const QString tabStyle =
        QString::fromUtf8("border:0;background:transparent;color:rgb(51, 58, 64)\n");
    // The two vertical separators.
    const QString separatorStyle = QString::fromUtf8("color: rgba(74,74,74,1);");

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QString::fromUtf8("centralWidget"));
    stackedWidget = new QStackedWidget(centralWidget);
    stackedWidget->setObjectName(QString::fromUtf8("stackedWidget"));
    stackedWidget->setGeometry(QRect(0, 110, 920, 451));

    // Page 0: the firmware upgrade (the object name is the other page's).
    page_calibration = new QWidget();
    page_calibration->setObjectName(QString::fromUtf8("page_calibration"));
    label_pic = new QLabel(page_calibration);
    label_pic->setObjectName(QString::fromUtf8("label_pic"));
    label_pic->setGeometry(QRect(1, 0, 918, 260));
    label_pic->setPixmap(pixmap(":/led/images/Artboard 2 Copy.png"));
    pushButton_upload_2 = new QPushButton(page_calibration);
    pushButton_upload_2->setObjectName(QString::fromUtf8("pushButton_upload_2"));
    pushButton_upload_2->setGeometry(QRect(690, 400, 150, 40));
    pushButton_upload_2->setFont(buttonFont);
    pushButton_upload_2->setStyleSheet(
        QString::fromUtf8("color:rgb(255, 255, 255);background-color:rgb(66,165,245);border: 0px "
                          "groove gray; border-style: outset;"));
    pushButton_upload_2->setPalette(startPalette);
    lineEdit_filePath = new QLineEdit(page_calibration);
    lineEdit_filePath->setObjectName(QString::fromUtf8("lineEdit_filePath"));
    lineEdit_filePath->setGeometry(QRect(80, 399, 600, 42));
    lineEdit_filePath->setFont(textFont);
    lineEdit_filePath->setStyleSheet(QString::fromUtf8("color:rgb(137, 137, 137)"));
    pushButton_selectfile = new QPushButton(page_calibration);
    pushButton_selectfile->setObjectName(QString::fromUtf8("pushButton_selectfile"));
    pushButton_selectfile->setGeometry(QRect(640, 404, 31, 32));
    label_8 = new QLabel(page_calibration);
    label_8->setObjectName(QString::fromUtf8("label_8"));
    label_8->setGeometry(QRect(80, 320, 775, 70));
    label_8->setFont(instructionsFont);
    label_8->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    label_8->setWordWrap(true);
    label_7 = new QLabel(page_calibration);
    label_7->setObjectName(QString::fromUtf8("label_7"));
    label_7->setGeometry(QRect(80, 285, 281, 25));
    label_7->setFont(headingFont);
    label_7->setStyleSheet(QString::fromUtf8("color:rgb(66, 165, 245)"));
    label_SN = new QLabel(page_calibration);
    label_SN->setObjectName(QString::fromUtf8("label_SN"));
    // The identity lines are as wide as a 21-character serial number and a
    // firmware version need in English.
    label_SN->setGeometry(QRect(20, 20, 361, 16));
    label_SN->setStyleSheet(darkTextStyle);
    label_sw = new QLabel(page_calibration);
    label_sw->setObjectName(QString::fromUtf8("label_sw"));
    label_sw->setGeometry(QRect(20, 50, 291, 16));
    label_sw->setStyleSheet(darkTextStyle);
    label_hw = new QLabel(page_calibration);
    label_hw->setObjectName(QString::fromUtf8("label_hw"));
    label_hw->setGeometry(QRect(20, 80, 181, 16));
    label_hw->setStyleSheet(darkTextStyle);
    stackedWidget->addWidget(page_calibration);

    // Page 1: the IMU calibration.
    page_upload = new QWidget();
    page_upload->setObjectName(QString::fromUtf8("page_upload"));
    label_10 = new QLabel(page_upload);
    label_10->setObjectName(QString::fromUtf8("label_10"));
    label_10->setGeometry(QRect(1, 0, 918, 260));
    label_10->setFont(bannerFont);
    label_10->setPixmap(pixmap(":/led/images/Artboard 2.png"));
    label_13 = new QLabel(page_upload);
    label_13->setObjectName(QString::fromUtf8("label_13"));
    label_13->setGeometry(QRect(80, 320, 775, 81));
    label_13->setFont(textFont);
    label_13->setStyleSheet(QString::fromUtf8("color:rgba(51, 58, 64,1)"));
    label_13->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    label_13->setWordWrap(true);
    label_12 = new QLabel(page_upload);
    label_12->setObjectName(QString::fromUtf8("label_12"));
    label_12->setGeometry(QRect(80, 285, 341, 25));
    label_12->setFont(headingFont);
    label_12->setStyleSheet(QString::fromUtf8("color:rgb(66, 165, 245)"));
    pushButton_imu = new QPushButton(page_upload);
    pushButton_imu->setObjectName(QString::fromUtf8("pushButton_imu"));
    pushButton_imu->setGeometry(QRect(375, 410, 160, 40));
    pushButton_imu->setFont(buttonFont);
    pushButton_imu->setStyleSheet(
        QString::fromUtf8("color:rgb(255, 255, 255);background-color:rgb(66,165,245); border: 0px "
                          "groove gray; border-style: outset;\n"));
    pushButton_imu->setPalette(startPalette);
    stackedWidget->addWidget(page_upload);

    // Page 2: help.
    page_cryte = new QWidget();
    page_cryte->setObjectName(QString::fromUtf8("page_cryte"));
    textEdit = new QTextEdit(page_cryte);
    textEdit->setObjectName(QString::fromUtf8("textEdit"));
    textEdit->setEnabled(false);
    textEdit->setGeometry(QRect(0, 0, 920, 491));
    label_15 = new QLabel(page_cryte);
    label_15->setObjectName(QString::fromUtf8("label_15"));
    label_15->setGeometry(QRect(130, 50, 660, 51));
    label_15->setFont(helpTitleFont);
    label_15->setLayoutDirection(Qt::LeftToRight);
    label_15->setStyleSheet(darkTextStyle);
    label_15->setAlignment(Qt::AlignCenter);
    label_16 = new QLabel(page_cryte);
    label_16->setObjectName(QString::fromUtf8("label_16"));
    label_16->setGeometry(QRect(80, 130, 660, 25));
    label_16->setFont(helpHeadingFont);
    label_16->setStyleSheet(darkTextStyle);
    label_17 = new QLabel(page_cryte);
    label_17->setObjectName(QString::fromUtf8("label_17"));
    label_17->setGeometry(QRect(80, 160, 761, 231));
    label_17->setFont(textFont);
    label_17->setStyleSheet(darkTextStyle);
    label_17->setWordWrap(true);
    stackedWidget->addWidget(page_cryte);

    // The title band, the tab row and the status line.
    pushButton_upload = new QPushButton(centralWidget);
    pushButton_upload->setObjectName(QString::fromUtf8("pushButton_upload"));
    pushButton_upload->setGeometry(QRect(180, 70, 181, 25));
    pushButton_upload->setFont(buttonFont);
    pushButton_upload->setStyleSheet(tabStyle);
    pushButton_min = new QPushButton(centralWidget);
    pushButton_min->setObjectName(QString::fromUtf8("pushButton_min"));
    pushButton_min->setGeometry(QRect(820, 5, 40, 40));
    pushButton_min->setStyleSheet(QString::fromUtf8("border:0"));
    pushButton_min->setIcon(fileIcon(":/led/images/min_click.png"));
    pushButton_min->setIconSize(QSize(40, 35));
    pushButton_close = new QPushButton(centralWidget);
    pushButton_close->setObjectName(QString::fromUtf8("pushButton_close"));
    pushButton_close->setGeometry(QRect(870, 5, 40, 40));
    pushButton_close->setStyleSheet(QString::fromUtf8("border:0;background:transparent;"));
    pushButton_close->setIcon(fileIcon(":/led/images/close_clicked.png"));
    pushButton_close->setIconSize(QSize(35, 35));
    pushButton = new QPushButton(centralWidget);
    pushButton->setObjectName(QString::fromUtf8("pushButton"));
    pushButton->setEnabled(true);
    pushButton->setGeometry(QRect(604, 12, 26, 26));
    pushButton->setFont(helpButtonFont);
    pushButton->setAutoFillBackground(false);
    pushButton->setStyleSheet(QString::fromUtf8("background-color:rgb(255, 255, 255)"));
    pushButton->setIconSize(QSize(26, 26));
    label = new QLabel(centralWidget);
    label->setObjectName(QString::fromUtf8("label"));
    label->setGeometry(QRect(0, 60, 921, 41));
    label->setFocusPolicy(Qt::NoFocus);
    label->setStyleSheet(QString::fromUtf8("color:rgba(74,74,74,1);opacity: 0.2;"));
    label->setFrameShape(QFrame::NoFrame);
    label->setFrameShadow(QFrame::Sunken);
    label_2 = new QLabel(centralWidget);
    label_2->setObjectName(QString::fromUtf8("label_2"));
    label_2->setGeometry(QRect(124, 60, 40, 40));
    label_2->setPixmap(pixmap(":/led/images/Artboard Copy 6.png"));
    label_4 = new QLabel(centralWidget);
    label_4->setObjectName(QString::fromUtf8("label_4"));
    label_4->setGeometry(QRect(30, 10, 41, 30));
    label_4->setPixmap(pixmap(":/led/images/Artboard.png"));
    line = new SeparatorLine(centralWidget);
    line->setObjectName(QString::fromUtf8("line"));
    line->setGeometry(QRect(0, 49, 920, 2));
    line->setStyleSheet(QString::fromUtf8("color:rgba(74, 74, 74,1)"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    label_5 = new QLabel(centralWidget);
    label_5->setObjectName(QString::fromUtf8("label_5"));
    // Two pixels taller each way about the same middle: the tallest letters
    // of the title reach above a 30-pixel box.
    label_5->setGeometry(QRect(87, 8, 250, 34));
    label_5->setFont(titleFont);
    label_9 = new QLabel(centralWidget);
    label_9->setObjectName(QString::fromUtf8("label_9"));
    label_9->setGeometry(QRect(720, 570, 201, 16));
    label_9->setFont(rightsFont);
    label_9->setStyleSheet(QString::fromUtf8("color: rgba(193, 193, 193, 128);"));
    label_message = new QLabel(centralWidget);
    label_message->setObjectName(QString::fromUtf8("label_message"));
    // Over the free band left of the rights notice, centred under the file
    // field: the English upgrade failure needs some 540 pixels on one line.
    label_message->setGeometry(QRect(60, 565, 640, 20));
    label_message->setFont(textFont);
    label_message->setAlignment(Qt::AlignCenter);
    label_11 = new QLabel(centralWidget);
    label_11->setObjectName(QString::fromUtf8("label_11"));
    label_11->setGeometry(QRect(367, 10, 171, 30));
    label_11->setPixmap(pixmap(":/led/images/Artboard 3.png"));
    comboBox_2 = new QComboBox(centralWidget);
    comboBox_2->setObjectName(QString::fromUtf8("comboBox_2"));
    comboBox_2->setGeometry(QRect(650, 10, 120, 30));
    comboBox_2->setFont(languageFont);
    comboBox_2->setAutoFillBackground(false);
    comboBox_2->setStyleSheet(
        QString::fromUtf8("border: 1px solid "
                          "rgba(0,0,0,0.10);background-color:rgba(240, 240, 240,1);"));
    comboBox_2->setEditable(false);
    comboBox_2->setIconSize(QSize(16, 16));
    progressBar_calibration = new QProgressBar(centralWidget);
    progressBar_calibration->setObjectName(QString::fromUtf8("progressBar_calibration"));
    progressBar_calibration->setGeometry(QRect(0, 370, 920, 10));
    progressBar_calibration->setAutoFillBackground(false);
    progressBar_calibration->setValue(0);
    progressBar_calibration->setAlignment(Qt::AlignCenter);
    progressBar_calibration->setTextVisible(false);
    label_6 = new QLabel(centralWidget);
    label_6->setObjectName(QString::fromUtf8("label_6"));
    label_6->setGeometry(QRect(400, 200, 151, 64));
    label_6->setFont(percentFont);
    label_6->setStyleSheet(QString::fromUtf8("color:rgb(66, 165, 245)"));
    pushButton_connect = new QPushButton(centralWidget);
    pushButton_connect->setObjectName(QString::fromUtf8("pushButton_connect"));
    pushButton_connect->setGeometry(QRect(367, 10, 101, 41));
    line_3 = new SeparatorLine(centralWidget);
    line_3->setObjectName(QString::fromUtf8("line_3"));
    line_3->setGeometry(QRect(459, 60, 2, 40));
    line_3->setStyleSheet(separatorStyle);
    line_3->setFrameShape(QFrame::VLine);
    line_3->setFrameShadow(QFrame::Sunken);
    line_4 = new SeparatorLine(centralWidget);
    line_4->setObjectName(QString::fromUtf8("line_4"));
    line_4->setGeometry(QRect(798, 0, 3, 50));
    line_4->setStyleSheet(separatorStyle);
    line_4->setFrameShape(QFrame::VLine);
    line_4->setFrameShadow(QFrame::Sunken);
    pushButton_calibration = new QPushButton(centralWidget);
    pushButton_calibration->setObjectName(QString::fromUtf8("pushButton_calibration"));
    pushButton_calibration->setGeometry(QRect(680, 70, 151, 25));
    pushButton_calibration->setFont(buttonFont);
    pushButton_calibration->setStyleSheet(tabStyle);
    label_3 = new QLabel(centralWidget);
    label_3->setObjectName(QString::fromUtf8("label_3"));
    label_3->setGeometry(QRect(615, 60, 40, 40));
    label_3->setPixmap(pixmap(":/led/images/Artboard Copy 5.png"));

    window->setCentralWidget(centralWidget);
    // Each raised widget lies above all raised before it: the tab strip
    // lowest, the progress display above every page.
    for (QWidget *widget : std::initializer_list<QWidget *>{label,
                                                            stackedWidget,
                                                            pushButton_upload,
                                                            pushButton_min,
                                                            pushButton_close,
                                                            pushButton,
                                                            label_2,
                                                            label_4,
                                                            line,
                                                            label_5,
                                                            label_9,
                                                            label_message,
                                                            label_11,
                                                            comboBox_2,
                                                            progressBar_calibration,
                                                            label_6,
                                                            pushButton_connect,
                                                            line_3,
                                                            line_4,
                                                            pushButton_calibration,
                                                            label_3})
        widget->raise();

    retranslateUi(window);

    stackedWidget->setCurrentIndex(0);
    pushButton->setDefault(false);
    comboBox_2->setCurrentIndex(-1);
    QMetaObject::connectSlotsByName(window);
}

void MainWindowUi::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(tr("Vantrel"));
    label_pic->setText(QString());
    pushButton_selectfile->setText(QString());
    label_SN->setText(QString());
    label_sw->setText(QString());
    label_hw->setText(QString());
    label_10->setText(QString());
    pushButton_min->setText(QString());
    pushButton_close->setText(QString());
    pushButton->setText(QString());
    label->setText(QString());
    label_2->setText(QString());
    label_4->setText(QString());
    label_5->setText(tr("Vantrel Tool"));
    label_9->setText(tr(RightsNotice));
    label_message->setText(QString());
    label_11->setText(QString());
    label_6->setText(tr("0%"));
    pushButton_connect->setText(QString());
    label_3->setText(QString());
}
