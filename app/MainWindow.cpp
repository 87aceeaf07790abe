#include "app/MainWindow.h"

#include "app/AccessibleNames.h"
#include "app/AccessibleRoles.h"
#include "app/HighDpi.h"
#include "app/KeyboardAccess.h"
#include "app/MainWindowUi.h"
#include "app/QtCompat.h"
#include "i18n/LanguageConfig.h"
#include "i18n/QtTranslation.h"
#include "i18n/Texts.h"
#include "link/GimbalProtocol.h"
#include "link/GimbalSession.h"
#include "link/Worker.h"
#include "upgrade/PackageCheck.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

namespace {

// Tab looks; the upgrade tab's end in a semicolon, the calibration tab's do not.
const char *const CalibrationTabHighlighted =
    "border:0;background:transparent;color:rgb(66,165,245)";
const char *const CalibrationTabPlain = "border:0;background:transparent;color:rgb(51,58,64)";
const char *const UpgradeTabHighlighted = "border:0;background:transparent;color:rgb(66,165,245);";
const char *const UpgradeTabPlain = "border:0;background:transparent;color:rgb(51,58,64);";

const char *const CalibrationIconBlue = ":/led/images/Artboard Copy 7.png";
const char *const CalibrationIconGrey = ":/led/images/Artboard Copy 5.png";
const char *const UpgradeIconBlue = ":/led/images/Artboard Copy 8.png";
const char *const UpgradeIconGrey = ":/led/images/Artboard Copy 6.png";
const char *const HelpIcon = ":/led/images/Artboard Copy 14.png";
const char *const HelpIconHover = ":/led/images/Artboard Copy.png";
const char *const MinimiseIcon = ":/led/images/Artboard Copy 3.png";
const char *const MinimiseIconHover = ":/led/images/Artboard Copy 10.png";
const char *const CloseIcon = ":/led/images/Artboard Copy 4.png";
const char *const CloseIconHover = ":/led/images/Artboard Copy 11.png";

// The identity line shows at most this many characters of a serial number.
constexpr int SerialNumberLength = 21;

constexpr int MaxPercent = 100;

QPixmap pixmap(const char *path)
{
    return sharpPixmap(QString::fromUtf8(path));
}

QIcon icon(const char *path)
{
    return sharpIcon(QString::fromUtf8(path));
}

// Where the Windows family the layout names is missing, prefer a CJK font
// drawn to the same measures over the platform's first sans-serif, whose
// wider Latin letters overflow the fixed-size instruction labels.
void preferYaHeiLookalikes()
{
    static const bool done = [] {
        const QStringList lookalikes = {QStringLiteral("Microsoft YaHei"),
                                        QStringLiteral("WenQuanYi Micro Hei"),
                                        QStringLiteral("Noto Sans CJK SC")};
        QFont::insertSubstitutions(QStringLiteral("微软雅黑"), lookalikes);
        QFont::insertSubstitutions(QStringLiteral("微软雅黑 Light"), lookalikes);
        return true;
    }();
    Q_UNUSED(done);
}

void showConnectionImage(QPushButton *button, const QString &imagePath)
{
    const QPixmap image(imagePath);
    button->setStyleSheet(connectionStyleSheet(imagePath));
    button->resize(image.width(), image.height());
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new MainWindowUi), language(chineseLanguage())
{
    preferYaHeiLookalikes();
    AccessibleRoles::install();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    initWindow();
    connectWidgetSignals();
    keyboard = new KeyboardAccess(this, *ui);
    qDebug() << "main" << QThread::currentThreadId();
    ui->label_11->hide();
    ui->label_hw->hide();
}

MainWindow::~MainWindow()
{
    // No worker thread may outlive the window nor be destroyed while it runs.
    Worker::shutdownAll();
    worker = nullptr;
    delete keyboard;
    keyboard = nullptr;
    delete ui;
}

void MainWindow::readLanguageConfig()
{
    const QString value = readLanguageSetting();
    qDebug().noquote() << value;
    if (!value.isEmpty())
        language = value;
}

void MainWindow::initWindow()
{
    worker = nullptr;
    readLanguageConfig();

    messagePalette.setBrush(QPalette::All, QPalette::ButtonText,
                            QBrush(Qt::blue, Qt::SolidPattern));
    buttonPalette.setBrush(QPalette::All, QPalette::ButtonText,
                           QBrush(Qt::white, Qt::SolidPattern));

    applyLanguageTexts(language);
    loadTranslator(language);
    loadQtTranslation(language);

    ui->pushButton_calibration->setPalette(buttonPalette);
    ui->pushButton_upload->setPalette(buttonPalette);
    ui->pushButton_imu->setPalette(buttonPalette);
    ui->pushButton_upload_2->setPalette(buttonPalette);
    ui->label_message->setPalette(messagePalette);

    ui->label_8->setWordWrap(true);

    const QString transparentButton = QStringLiteral("QPushButton{background:transparent}");
    ui->pushButton->setIcon(icon(HelpIcon));
    ui->pushButton->setStyleSheet(transparentButton);
    ui->pushButton_selectfile->setIcon(icon(":/led/images/Artboard Copy 9.png"));
    // The picture is smaller than the default icon size, which on a dense
    // screen makes Qt draw its @2x twin at twice the size.
    ui->pushButton_selectfile->setIconSize(QSize(6, 10));
    ui->pushButton_selectfile->setStyleSheet(transparentButton);

    ui->comboBox_2->addItem(tr("中文"));
    ui->comboBox_2->addItem(tr("English"));

    if (isChineseLanguage(language)) {
        ui->comboBox_2->setCurrentIndex(0);
        ui->label_11->setPixmap(pixmap(":/led/images/Artboard 3.png"));
        showConnectionImage(ui->pushButton_connect, QStringLiteral(":/led/images/Artboard 3.png"));
    } else {
        ui->comboBox_2->setCurrentIndex(1);
        ui->label_11->setPixmap(pixmap(":/led/images/Artboard 3 Copy 2.png"));
        showConnectionImage(ui->pushButton_connect,
                            QStringLiteral(":/led/images/Artboard 3 Copy 2.png"));
    }

    ui->comboBox_2->setStyleSheet(QStringLiteral(
        "QComboBox{border: 1px solid rgba(0,0,0,0.10);}QComboBox{background-color:rgba(240, 240, "
        "240,1);}QComboBox{color:rgba(51,58,64,1)}QComboBox::down-arrow{subcontrol-position:  "
        "right "
        "center;height:26px;width:26px;image:url(:/led/images/Artboard Copy "
        "2.png);}QComboBox::drop-down{border:1px;}"));

    ui->pushButton_min->setIcon(icon(MinimiseIcon));
    ui->pushButton_close->setIcon(icon(CloseIcon));

    QPalette textPalette = ui->textEdit->palette();
    textPalette.setBrush(QPalette::All, QPalette::Base,
                         QBrush(QColor(255, 0, 0, 0), Qt::SolidPattern));
    ui->textEdit->setPalette(textPalette);

    installButtonFilters();

    ui->lineEdit_filePath->setEnabled(false);

    ui->progressBar_calibration->setValue(0);
    ui->label_6->setText(QStringLiteral("0%"));

    ui->label_pic->setPixmap(pixmap(":/led/images/Artboard 2 Copy.png"));
    ui->label_2->setPixmap(pixmap(UpgradeIconBlue));

    ui->pushButton_upload->setStyleSheet(
        QStringLiteral("background:transparent;color:rgb(66,165,245)"));

    // A transparent button colour turns opaque black in some styles (Fusion);
    // flat buttons with only a background rule draw no panel at all.
    ui->pushButton->setFlat(true);
    ui->pushButton_selectfile->setFlat(true);
    ui->pushButton_upload->setFlat(true);

    // The gimbal chooses these texts; a label must never read them as markup.
    ui->label_SN->setTextFormat(Qt::PlainText);
    ui->label_sw->setTextFormat(Qt::PlainText);
    ui->label_hw->setTextFormat(Qt::PlainText);
}

void MainWindow::connectWidgetSignals()
{
    connect(ui->pushButton_calibration, &QPushButton::clicked, this,
            &MainWindow::onclickedBtnCalibration);
    connect(ui->pushButton_upload, &QPushButton::clicked, this, &MainWindow::onclickedBtnUpload);
    connect(ui->pushButton_upload_2, &QPushButton::clicked, this, &MainWindow::onclickedBtnUpload);
    connect(ui->pushButton_close, &QPushButton::clicked, this,
            &MainWindow::OnclickedWindowCloseBtn);
    connect(ui->pushButton_min, &QPushButton::clicked, this, &MainWindow::showMinimized);
    connect(ui->pushButton_imu, &QPushButton::clicked, this, &MainWindow::onclickedBtnIMU);
    connect(ui->pushButton_selectfile, &QPushButton::clicked, this, &MainWindow::onclickedOpenFile);
    connect(ui->comboBox_2, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::changeComboboxIndex);
    connect(ui->pushButton_connect, &QPushButton::clicked, this, &MainWindow::onclickedBtnConnect);
}

void MainWindow::installButtonFilters()
{
    for (QPushButton *button :
         {ui->pushButton_calibration, ui->pushButton_upload, ui->pushButton_min,
          ui->pushButton_close, ui->pushButton, ui->pushButton_imu, ui->pushButton_upload_2,
          ui->pushButton_connect})
        button->installEventFilter(this);
}

void MainWindow::applyLanguageTexts(QString language)
{
    ui->label_SN->setText(QString());
    ui->label_sw->setText(QString());
    ui->label_hw->setText(QString());
    qDebug().noquote() << "language" << language;
    // What the connected gimbal said stays shown, in the new words; a
    // gimbal no longer connected may not be the one plugged in now.
    if (connected)
        showIdentity(language);

    const LanguageTexts &texts = languageTexts(language);
    ui->pushButton_calibration->setText(texts.calibrationTab);
    ui->pushButton_upload->setText(texts.upgradeTab);
    ui->label_12->setText(texts.calibrationHeading);
    ui->label_7->setText(texts.upgradeHeading);
    ui->label_8->setText(texts.upgradeInstructions);
    ui->pushButton_imu->setText(texts.startCalibration);
    ui->pushButton_upload_2->setText(texts.startUpgrading);
    ui->label_13->setText(texts.calibrationInstructions);
    // A chosen file stays in view: it is the one Start Upgrading flashes.
    ui->lineEdit_filePath->setText(filePath.isEmpty() ? texts.filePrompt
                                                      : QDir::toNativeSeparators(filePath));
    ui->label_15->setText(texts.helpTitle);
    ui->label_16->setText(texts.cautionHeading);
    ui->label_17->setText(texts.cautions);

    ui->label_11->setPixmap(sharpPixmap(connectionLabelImage(connected)));
    showConnectionImage(ui->pushButton_connect, connectionImage(language, connected));
    AccessibleNames::apply(*ui, language, connected);
}

void MainWindow::showStatus(const char *text)
{
    ui->label_message->setText(tr(text));
    AccessibleRoles::present(ui->label_message);
}

void MainWindow::showIdentity(const QString &language)
{
    const StatusTexts &texts = statusTexts(language);
    if (identity.serialNumber)
        ui->label_SN->setText(QString::fromUtf8(texts.serialPrefix) +
                              identity.serialNumber->left(SerialNumberLength));
    if (identity.firmwareVersion)
        ui->label_sw->setText(tr(texts.firmwarePrefix) + *identity.firmwareVersion);
    if (identity.hardwareInfo)
        ui->label_hw->setText(tr(texts.productionDatePrefix) + *identity.hardwareInfo);
}

// ---- Page and tab actions ----

void MainWindow::onclickedBtnCalibration()
{
    ui->stackedWidget->setCurrentIndex(1);
    ui->label_3->setPixmap(pixmap(CalibrationIconBlue));
    ui->label_2->setPixmap(pixmap(UpgradeIconGrey));
    ui->pushButton_calibration->setStyleSheet(QString::fromUtf8(CalibrationTabHighlighted));
    ui->pushButton_upload->setStyleSheet(QString::fromUtf8(UpgradeTabPlain));
    ui->label_6->show();
    calibrationTabSelected = true;
    upgradeTabSelected = false;
    ui->progressBar_calibration->show();
    ui->progressBar_calibration->setValue(0);
    ui->label_6->setText(QStringLiteral("0%"));
}

void MainWindow::onclickedBtnUpload()
{
    ui->stackedWidget->setCurrentIndex(0);
    ui->label_2->setPixmap(pixmap(UpgradeIconBlue));
    ui->label_3->setPixmap(pixmap(CalibrationIconGrey));
    ui->pushButton_calibration->setStyleSheet(QString::fromUtf8(CalibrationTabPlain));
    ui->pushButton_upload->setStyleSheet(QString::fromUtf8(UpgradeTabHighlighted));
    calibrationTabSelected = false;
    upgradeTabSelected = true;
    ui->progressBar_calibration->show();
    ui->progressBar_calibration->setValue(0);
    ui->label_6->show();
    ui->label_6->setText(QStringLiteral("0%"));
}

void MainWindow::on_pushButton_clicked()
{
    ui->stackedWidget->setCurrentIndex(2);
    calibrationTabSelected = true;
    upgradeTabSelected = false;
    ui->progressBar_calibration->hide();
    ui->label_6->hide();
}

// ---- Window chrome ----

void MainWindow::OnclickedWindowCloseBtn()
{
    close();
}

void MainWindow::on_pushButton_min_clicked()
{
    qDebug() << "min";
    showMinimized();
    showNormal();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const bool enter = event->type() == QEvent::Enter;
    const bool leave = event->type() == QEvent::Leave;
    if (!enter && !leave)
        return QMainWindow::eventFilter(watched, event);

    if (watched == ui->pushButton_calibration) {
        if (!calibrationTabSelected) {
            ui->label_3->setPixmap(pixmap(enter ? CalibrationIconBlue : CalibrationIconGrey));
            ui->pushButton_calibration->setStyleSheet(
                QString::fromUtf8(enter ? CalibrationTabHighlighted : CalibrationTabPlain));
        }
    } else if (watched == ui->pushButton_upload) {
        if (!upgradeTabSelected) {
            ui->label_2->setPixmap(pixmap(enter ? UpgradeIconBlue : UpgradeIconGrey));
            ui->pushButton_upload->setStyleSheet(
                QString::fromUtf8(enter ? UpgradeTabHighlighted : UpgradeTabPlain));
        }
    } else if (watched == ui->pushButton) {
        ui->pushButton->setIcon(icon(enter ? HelpIconHover : HelpIcon));
    } else if (watched == ui->pushButton_min) {
        ui->pushButton_min->setIcon(icon(enter ? MinimiseIconHover : MinimiseIcon));
    } else if (watched == ui->pushButton_close) {
        ui->pushButton_close->setIcon(icon(enter ? CloseIconHover : CloseIcon));
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    dragOffset = QtCompat::globalPos(event) - pos();
    event->accept();
}

void MainWindow::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging || event->buttons() == Qt::NoButton)
        return;
    move(QtCompat::globalPos(event) - dragOffset);
    event->accept();
}

void MainWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, width(), height());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (upgradeRunning && !confirmCloseDuringUpgrade()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::confirmCloseDuringUpgrade()
{
    const StatusTexts &texts = statusTexts(language);
    QMessageBox box(QMessageBox::Warning, windowTitle(), tr(texts.closeDuringUpgrade),
                    QMessageBox::NoButton, this);
    QPushButton *closeButton = box.addButton(tr(texts.closeAnyway), QMessageBox::DestructiveRole);
    QPushButton *keepButton = box.addButton(tr(texts.keepUpgrading), QMessageBox::RejectRole);
    box.setDefaultButton(keepButton);
    box.setEscapeButton(keepButton);
    closeQuestion = &box;
    box.exec();
    closeQuestion = nullptr;
    return box.clickedButton() == closeButton;
}

void MainWindow::reaskCloseQuestion(const char *outcome)
{
    // The upgrade the question warns of is over: the answer now decides
    // something else, so the question says so.
    const StatusTexts &texts = statusTexts(language);
    closeQuestion->setIcon(QMessageBox::Question);
    closeQuestion->setText(tr(outcome) + QStringLiteral("\n\n") + tr(texts.closeAfterUpgrade));
    for (QAbstractButton *button : closeQuestion->buttons()) {
        if (closeQuestion->buttonRole(button) == QMessageBox::RejectRole)
            button->setText(tr(texts.keepOpen));
    }
}

// ---- Language ----

void MainWindow::changeComboboxIndex(int index)
{
    qDebug() << "index" << index;
    ui->label_message->setText(QString());
    language = index != 0 ? englishLanguage() : chineseLanguage();
    loadTranslator(language);
    loadQtTranslation(language);
    applyLanguageTexts(language);
    writeLanguageConfig(index != 0);
}

// ---- Operator actions ----

void MainWindow::onclickedBtnConnect()
{
    if (connected)
        requestCloseSerial();
    else
        connectGimbal();
}

void MainWindow::requestCloseSerial()
{
    if (worker && worker->portOpen)
        emit doCloseSerial();
}

void MainWindow::connectGimbal()
{
    emit connecting();
    if (worker) {
        // Only the current Worker may reach the window: a replaced one may
        // still finish its scan, fail its query or end an upgrade, and the
        // window would show a connection or a failure that is not there.
        // Deleting the receiver of its reports also drops those already
        // queued.
        delete workerReports;
        workerReports = nullptr;
        // Nor may a request meant for the current Worker (close, upgrade) reach it.
        disconnect(this, nullptr, worker, nullptr);
        // The old Worker ends on its own thread once its running request is
        // done: its own wiring quits the thread and deletes it there. The
        // relay may already have deleted it when emit returns, so it is not
        // touched again from this thread.
        connect(this, &MainWindow::DeleteWorkerObject, worker, &Worker::DeleteWorkerObject);
        emit DeleteWorkerObject();
        worker = nullptr;
    }

    // What the replaced Worker's gimbal said belongs to that gimbal.
    identity = Identity();
    identityAfterUpgrade = false;

    worker = Worker::createWorker();
    workerReports = new QObject(this);
    QObject *const reports = workerReports;

    QProgressBar *const bar = ui->progressBar_calibration;
    connect(worker, &Worker::upgradeProgressChanged, reports, [bar](int v) { bar->setValue(v); });
    connect(worker, &Worker::upgradeProgressChanged, reports,
            [this](int v) { setValue_baifenbi(v); });
    connect(this, &MainWindow::doCloseSerial, worker, &Worker::closeSerialPortconnect);
    connect(worker, &Worker::ledStas, reports, [this](bool v) { ledDisplay(v); });
    connect(worker, &Worker::returnMessage, reports, [this](int v) { returnMessage(v); });
    connect(worker, &Worker::returnMessage_SN, reports,
            [this](const QString &v) { returnMessage_SN(v); });
    connect(worker, &Worker::returnMessage_SW, reports,
            [this](const QString &v) { returnMessage_SW(v); });
    connect(worker, &Worker::returnMessage_HW, reports,
            [this](const QString &v) { returnMessage_HW(v); });
    // Both objects outlive every Worker: made once, so one click uploads once.
    connect(ui->pushButton_upload_2, &QPushButton::clicked, this, &MainWindow::onclickedUploadFile,
            Qt::UniqueConnection);
    connect(this, SIGNAL(setFileName(QString)), worker, SLOT(onUploader(QString)));
    connect(worker, &Worker::syncIsError, reports, [this](bool v) { returnUploadMessage(v); });
    connect(worker, &Worker::uploadIsOk, reports, [this](bool v) { returnUploadMessage(v); });
    connect(worker, &Worker::upgradeFailed, reports, [](const UpgradeFailure &failure) {
        qDebug().noquote() << "upgrade failed" << failure.describe();
    });
    connect(worker, &Worker::gimbalIsWorkMode, reports, [this] { gimbalIsWorking(); });
    // After everything the query reported, the firmware version included.
    Worker *const current = worker;
    connect(worker, &Worker::identityQueryDone, reports,
            [this, current] { identityAttemptDone(current); });
    connect(this, SIGNAL(setportName(QString)), worker, SLOT(onOpenport(QString)));

    worker->thread()->start(QThread::InheritPriority);
}

void MainWindow::onclickedBtnIMU()
{
    ui->progressBar_calibration->setValue(0);
    ui->label_6->setText(QStringLiteral("0%"));
    if (!worker || !worker->portOpen)
        return;
    showStatus(statusTexts(language).calibrationRequested);
    emit jobStarted(false);
    QMetaObject::invokeMethod(worker, "calibrateIMU", Qt::QueuedConnection);
}

QString MainWindow::chooseFirmwareFile()
{
    return QFileDialog::getOpenFileName(this, tr("open file"), QString(), tr("Bin Files (*.bin)"));
}

void MainWindow::onclickedOpenFile()
{
    qDebug() << "openfile";
    const QString chosen = chooseFirmwareFile();
    if (chosen.isEmpty())
        showStatus(statusTexts(language).fileNotSelected);
    choosePackage(chosen);
}

void MainWindow::choosePackage(const QString &path)
{
    filePath = path;
    // Shown as the system writes paths; the Worker gets the dialog's own.
    ui->lineEdit_filePath->setText(QDir::toNativeSeparators(filePath));
}

void MainWindow::onclickedUploadFile()
{
    ui->progressBar_calibration->setValue(0);
    ui->label_6->setText(QStringLiteral("0%"));
    const StatusTexts &texts = statusTexts(language);
    if (!worker || !worker->portOpen || filePath.isEmpty()) {
        showStatus(texts.upgradeRefused);
        return;
    }
    // A broken package must never reach the gimbal; refusing here costs no
    // restart. A damaged download passes the sizes but not the checksum
    // published beside it, a forged one not the signature.
    PackageCheck check(filePath);
    const TrustedKeys keys = TrustedKeys::standard();
    for (const QString &warning : keys.warnings())
        qDebug().noquote() << warning;
    check.setTrustedKeys(keys);
    if (!check.run()) {
        qDebug().noquote() << "firmware package refused:" << check.describe();
        showStatus(texts.invalidFirmware);
        return;
    }
    // What is flashed is what was checked, whatever happens to the file now;
    // delivered before setFileName(), whichever thread the Worker is on.
    QMetaObject::invokeMethod(worker, "setCheckedPackage", Qt::AutoConnection,
                              Q_ARG(QString, filePath), Q_ARG(QByteArray, check.bytes()),
                              Q_ARG(QString, PackageSignature::signer(check.signature())));
    upgradeRunning = true;
    identityAfterUpgrade = false;
    emit jobStarted(true);
    emit setFileName(filePath);
    // The focus moves before the status line speaks: a screen reader breaks
    // off its speech for a new focus.
    keyboard->jobStarting(ui->pushButton_upload_2);
    ui->pushButton_upload_2->setEnabled(false);
    showStatus(texts.upgradeStarted);
}

// ---- Results from the Worker ----

void MainWindow::ledDisplay(bool value)
{
    showConnectionImage(ui->pushButton_connect, connectionImage(language, value));
    connected = value;
    AccessibleNames::apply(*ui, language, connected);
}

void MainWindow::setValue_baifenbi(int value)
{
    if (value > MaxPercent)
        value = MaxPercent;
    ui->label_6->setText(QString::number(value) + QLatin1Char('%'));
    emit jobProgress(value);
}

void MainWindow::returnMessage(int value)
{
    const StatusTexts &texts = statusTexts(language);
    if (value == GimbalProtocol::CalibrationCompleted)
        showStatus(texts.calibrationCompleted);
    else if (value == GimbalProtocol::MechanicalCalibrationCompleted)
        showStatus(texts.mechanicalCalibrationCompleted);
    else if (value == GimbalProtocol::MotorCalibrationCompleted)
        showStatus(texts.motorCalibrationCompleted);
    emit jobEnded(false, true);
}

void MainWindow::returnMessage_SN(QString value)
{
    identity.serialNumber = value;
    value.truncate(SerialNumberLength);
    ui->label_SN->setText(QString::fromUtf8(statusTexts(language).serialPrefix) + value);
}

void MainWindow::returnMessage_SW(QString value)
{
    identity.firmwareVersion = value;
    identityAfterUpgrade = false;
    ui->label_sw->setText(tr(statusTexts(language).firmwarePrefix) + value);
}

void MainWindow::returnMessage_HW(QString value)
{
    identity.hardwareInfo = value;
    ui->label_hw->setText(tr(statusTexts(language).productionDatePrefix) + value);
}

void MainWindow::returnUploadMessage(bool value)
{
    upgradeRunning = false;
    const StatusTexts &texts = statusTexts(language);
    const char *const outcome = value ? texts.upgradeCompleted : texts.upgradeFailed;
    if (value)
        ui->pushButton_upload_2->setEnabled(true);
    // The focus first, so that the result is not cut off by its announcement.
    keyboard->jobEnded();
    showStatus(outcome);
    if (closeQuestion)
        reaskCloseQuestion(outcome);
    if (value && worker) {
        // The gimbal now runs the firmware just written: its version is
        // asked again while it starts, and shown once it answers.
        identityAfterUpgrade = true;
        sinceUpgrade.start();
        askIdentityAfterUpgrade(worker);
    }
    emit jobEnded(true, value);
}

void MainWindow::askIdentityAfterUpgrade(Worker *asked)
{
    if (!identityAfterUpgrade || worker != asked || !connected)
        return;
    QMetaObject::invokeMethod(asked, "queryIdentity", Qt::QueuedConnection);
}

void MainWindow::identityAttemptDone(Worker *asked)
{
    if (!identityAfterUpgrade || worker != asked)
        return;
    // No answer in time leaves the version shown before; nothing is said.
    // The numbers a session of several gimbals keeps to as well.
    if (sinceUpgrade.elapsed() >= GimbalSession::IdentityAfterMs) {
        identityAfterUpgrade = false;
        return;
    }
    QTimer::singleShot(GimbalSession::IdentityRetryMs, this,
                       [this, asked] { askIdentityAfterUpgrade(asked); });
}

void MainWindow::gimbalIsWorking()
{
    // The gimbal restarting into its new firmware answers nothing for a
    // while: that is no failure, and the upgrade did complete.
    if (identityAfterUpgrade)
        return;
    ui->label_message->setText(tr(""));
    showStatus(statusTexts(language).communicationFailed);
    emit jobEnded(false, false);
}
