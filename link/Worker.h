#pragma once

#include "link/StopFlag.h"
#include "upgrade/UpgradeFailure.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThread;
class SerialLink;
class TraceSink;
class IdentityQuery;

// The only object that talks to the gimbal. Each lives on a thread of its
// own, made by createWorker(); the window reaches it through queued signals,
// one queued call of calibrateIMU() and a read of portOpen. It owns the port
// and runs the port scan; the identity query, the calibration and the
// upgrade are jobs of their own (IdentityQuery, ImuCalibration,
// UpgradeSequence) that it runs on its thread and relays as its signals.
class Worker : public QObject
{
    Q_OBJECT
public:
    explicit Worker(QObject *parent = nullptr);
    ~Worker() override;

    // A new Worker on a new, not yet started thread, with its own wiring.
    static Worker *createWorker();

    // A new Worker, wired as createWorker() does, whose thread start opens
    // exactly portName (a name or a device path) with the scan's settings
    // and, when queryIdentity is true, then runs the identity query. For
    // callers that know their port; the window keeps to createWorker().
    static Worker *createWorkerFor(const QString &portName, bool queryIdentity);

    // Asks every Worker still alive to end what it is doing at once, stops
    // their threads and waits for them (at most timeoutMs in all). Called
    // once when the application ends, so no thread outlives its objects.
    // Each Worker is deleted on its own thread as that thread ends: keep no
    // pointer to one across this call (a QPointer is fine). Call it on the
    // thread that called createWorker().
    static void shutdownAll(int timeoutMs = 5000);

    // Traces the ports this Worker opens, the bytes on them and its requests
    // and outcomes into trace; call it before the Worker's thread starts.
    void setTrace(std::shared_ptr<TraceSink> trace);
    // The trace every Worker made from now on starts with (null: none); for
    // the window, whose Workers are made where no trace is known.
    static void setTraceForNewWorkers(std::shared_ptr<TraceSink> trace);

    // Thread-safe: makes every wait and pause of this Worker end early.
    void requestStop();

    // Queued by the window: sends the calibration command and, on an answer,
    // starts the progress run through doTest().
    Q_INVOKABLE void calibrateIMU();

    // The upgrade of onUploader() for a package whose bytes must have the
    // SHA-256 sha256 (hexadecimal), whatever a checksum file beside it says;
    // with no sha256, as onUploader(). Ends with upgradeDone().
    Q_INVOKABLE void upgradeExpecting(QString fileName, QString sha256);

    // The bytes of fileName as PackageCheck read and checked them: the next
    // upgrade of that file cuts these and does not read or check it again,
    // and traces who signed them (PackageSignature::signer()). Queue it just
    // before that upgrade.
    Q_INVOKABLE void setCheckedPackage(QString fileName, QByteArray bytes, QString signer);

    // Queued by a caller of createWorkerFor(): runs the identity query again
    // on its port, opening the port afresh first when it is closed or its
    // device went away (a gimbal that restarted).
    Q_INVOKABLE void queryIdentity();

    // True while the port is open; read by the window's thread.
    std::atomic_bool portOpen{false};

signals:
    // The names below are fixed: the window and the tests connect to them by
    // name, misspellings and all.
    // After closeSerialPortconnect() closed the port and after a failed upgrade.
    void myFinished();
    // Percent: 1..100 of a calibration run, or the upgrade's own progress.
    void upgradeProgressChanged(int value);
    // Starts the calibration progress run; ms is its step and result code (49).
    void doTest(int ms);
    // The result code of a completed progress run, for the status line.
    void returnMessage(int value);
    // The gimbal's serial number, as received.
    void returnMessage_SN(QString value);
    // The gimbal's firmware version text, such as "1.2.05" (see ReplyParser).
    void returnMessage_SW(QString value);
    // The gimbal's hardware information: its bytes as decimal numbers, run together.
    void returnMessage_HW(QString value);
    // The connection lamp: true when the port is open, false when it is not.
    void ledStas(bool value);
    // Hands the package path to frimwareUpload() on this Worker's thread.
    void doUpload(QString fileName);
    // Always false: the upgrade failed (upgradeFailed() said where).
    void syncIsError(bool value);
    // Always true: all three axes were written.
    void uploadIsOk(bool value);
    // Communication with the gimbal failed: no port, or no answer in time.
    void gimbalIsWorkMode();
    // Where a failed upgrade stopped and why, emitted just before
    // syncIsError(false).
    void upgradeFailed(UpgradeFailure failure);
    // The upgrade begins the axis (0 x, 1 y, 2 z): its command goes out next.
    void upgradeAxisStarted(int axis);
    // Relayed from the window on replacement: quits the thread, deletes this.
    void DeleteWorkerObject();
    // An open attempt failed, with the system's reason; emitted just before
    // ledStas(false).
    void portOpenFailed(QString reason);
    // The identity query of a createWorkerFor() thread start, or of
    // queryIdentity(), has ended, answered or not (or its port would not
    // open); everything it reported came before.
    void identityQueryDone();
    // The upgrade of upgradeExpecting() has ended: after its syncIsError()
    // or uploadIsOk(), and after ledStas(false) if the link went during it.
    void upgradeDone();

public slots:
    // Thread start: scans the ports, opens the gimbal's, asks its identity.
    void openSerialPortConnect1();
    // The window's doCloseSerial(): closes the port, then ledStas(false).
    void closeSerialPortconnect();
    // Drains and logs whatever the gimbal sent; nothing calls it.
    void readDate();

private slots:
    // The calibration progress run: 100 steps of ms milliseconds.
    void setTestProcessBar(int ms);
    // The window's setFileName(): logs "doUpload" and emits doUpload().
    void onUploader(QString fileName);
    // The firmware upgrade: split, reopen, three axes through the bootloader.
    void frimwareUpload(QString fileName);
    // The window's setportName(): stored only, the scan does not read it.
    void onOpenport(QString portName);
    // Thread start of a Worker from createWorkerFor().
    void openGivenPort();

private:
    // The factories, the registry of live Workers and shutdownAll() are in
    // WorkerRegistry.cpp.
    static void wire(Worker *worker, QThread *thread);
    // Called by a Worker's destructor: shutdownAll() must not touch it any
    // more; its thread stays registered until it ends.
    static void leaveRegistry(Worker *worker);
    // Creates the port object for name, opens it with the scan's settings
    // and reports the result; true when it is open.
    bool openPort(const QString &name);
    // Once the device has vanished: portOpen false and ledStas(false), once.
    // True when this call noticed it.
    bool noteLinkLoss();
    // The identity query on the open port; no answer in time ends it as a
    // failed communication.
    void queryGimbalInfo();

    SerialLink *serialPort = nullptr;
    // The SHA-256 of upgradeExpecting(), taken by the upgrade it starts.
    QString upgradeSha256;
    // The package of setCheckedPackage(), taken by the upgrade of its file.
    QString checkedFile;
    QByteArray checkedBytes;
    QString checkedSigner;
    QString portName;
    // The port and the choice of createWorkerFor().
    QString givenPort;
    bool queryGivenPort = false;
    std::shared_ptr<TraceSink> trace;
    StopFlag stop;
    // Kept across ports and queries: its parser's bytes outlive a query.
    IdentityQuery *identity;
};
