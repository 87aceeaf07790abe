#pragma once

#include <QMainWindow>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QString>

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

    void readLanguageConfig();
    void applyLanguageTexts(QString language);

signals:
    void doCloseSerial();
    void setFileName(QString fileName);
    void setportName(QString portName);
    void DeleteWorkerObject();

private slots:
    void onclickedBtnCalibration();
    void onclickedBtnUpload();
    void OnclickedWindowCloseBtn();
    void setValue_baifenbi(int value);
    void changeComboboxIndex(int index);
    void onclickedBtnConnect();
    void onclickedBtnIMU();
    void ledDisplay(bool value);
    void onclickedOpenFile();
    void returnMessage(int value);
    void returnMessage_SN(QString value);
    void returnMessage_SW(QString value);
    void returnMessage_HW(QString value);
    void onclickedUploadFile();
    void returnUploadMessage(bool value);
    void gimbalIsWorking();
    void on_pushButton_clicked();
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
    // The close question asked during an upgrade, asked again with the outcome.
    void reaskCloseQuestion(const char *outcome);

    MainWindowUi *ui;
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
    // The close question while it is shown.
    QPointer<QMessageBox> closeQuestion;
};
