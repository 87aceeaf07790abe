#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <optional>

class KeyboardAccess;
class MainWindowUi;
class QMessageBox;
class Worker;

// The tool's only window: frameless, three stacked pages (upgrade,
// calibration, help), texts in Chinese or English. It reaches the gimbal
// only through the current Worker, which lives on a thread of its own.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The Worker of the latest connection attempt, or null before the first.
    Worker *currentWorker() const { return worker; }
    // "English" or "中文", as the window shows its texts now.
    QString currentLanguage() const { return language; }

    // A package chosen from outside the dialog (dropped, or named at
    // start): taken as the dialog's choice of path would be.
    void choosePackage(const QString &path);

    void readLanguageConfig();
    void applyLanguageTexts(QString language);

signals:
    // Signal and slot names are fixed; the Worker's side is in link/Worker.h.
    // Asks the current Worker to close its port (closeSerialPortconnect()).
    void doCloseSerial();
    // Starts an upgrade with the chosen package (the Worker's onUploader()).
    void setFileName(QString fileName);
    // A port name for the Worker's onOpenport(); nothing emits it.
    void setportName(QString portName);
    // Relayed to a Worker being replaced: ends its thread and deletes it.
    void DeleteWorkerObject();
    // For what the desktop shows of a job (DesktopJobs): an upgrade (true)
    // or a calibration is about to be sent, the percent shown, and the end
    // (ok false also when the link failed, with or without a job).
    void jobStarted(bool upgrade);
    // A Connect press is about to make a new Worker.
    void connecting();
    void jobProgress(int percent);
    void jobEnded(bool upgrade, bool ok);

private slots:
    // The calibration tab button: shows page 1.
    void onclickedBtnCalibration();
    // The upgrade tab button: shows page 0.
    void onclickedBtnUpload();
    // The close button of the frameless window.
    void OnclickedWindowCloseBtn();
    // Progress in percent (calibration or upgrade) as the text of label_6.
    void setValue_baifenbi(int value);
    // The language combo box: stores and applies the chosen language.
    void changeComboboxIndex(int index);
    // The connection button: connects, or closes the current connection.
    void onclickedBtnConnect();
    // Start Calibration: queues calibrateIMU() on the Worker.
    void onclickedBtnIMU();
    // The Worker's ledStas(): the connection image and `connected`.
    void ledDisplay(bool value);
    // The file button: picks a package into lineEdit_filePath.
    void onclickedOpenFile();
    // The Worker's returnMessage(): the calibration's result text.
    void returnMessage(int value);
    // The Worker's identity reports: serial number, firmware, hardware.
    void returnMessage_SN(QString value);
    void returnMessage_SW(QString value);
    void returnMessage_HW(QString value);
    // Start Upgrading: checks the package and emits setFileName().
    void onclickedUploadFile();
    // The Worker's uploadIsOk(true) and syncIsError(false): the outcome.
    void returnUploadMessage(bool value);
    // The Worker's gimbalIsWorkMode(): the communication-failed status text.
    void gimbalIsWorking();
    // The help button: shows page 2.
    void on_pushButton_clicked();
    // The minimise button.
    void on_pushButton_min_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Closing in the middle of a flash can leave an axis without firmware.
    void closeEvent(QCloseEvent *event) override;

    // Asks whether to close although an upgrade runs; true closes.
    virtual bool confirmCloseDuringUpgrade();
    // The firmware package the operator picks; empty when cancelled.
    virtual QString chooseFirmwareFile();

private:
    void initWindow();
    void connectWidgetSignals();
    void installButtonFilters();
    void connectGimbal();
    void requestCloseSerial();
    void showStatus(const char *text);
    // The identity lines from what the gimbal said, in language's words.
    void showIdentity(const QString &language);
    // One identity query after an upgrade, and what follows its end.
    void askIdentityAfterUpgrade(Worker *asked);
    void identityAttemptDone(Worker *asked);
    // The close question asked during an upgrade, asked again with the outcome.
    void reaskCloseQuestion(const char *outcome);

    MainWindowUi *ui;
    // Tab order, shortcuts and the focus mark.
    KeyboardAccess *keyboard = nullptr;
    Worker *worker = nullptr;
    // Receives the current Worker's reports; replaced with the Worker.
    QObject *workerReports = nullptr;
    QPalette messagePalette;
    QPalette buttonPalette;
    bool calibrationTabSelected = false;
    bool upgradeTabSelected = true;
    QString filePath;
    bool connected = false;
    bool dragging = false;
    QPoint dragOffset;
    QString language;
    // From setFileName until the upgrade's outcome arrives.
    bool upgradeRunning = false;
    // What the current Worker's gimbal said of itself, as it said it.
    struct Identity
    {
        std::optional<QString> serialNumber;
        std::optional<QString> firmwareVersion;
        std::optional<QString> hardwareInfo;
    };
    Identity identity;
    // From a completed upgrade until the new firmware version arrives or
    // the gimbal has had its time to start.
    bool identityAfterUpgrade = false;
    QElapsedTimer sinceUpgrade;
    // The close question while it is shown.
    QPointer<QMessageBox> closeQuestion;
};
