#pragma once

#include "link/ReplyParser.h"

#include <QObject>
#include <QString>
#include <atomic>

class SerialLink;
class FirmwarePackage;

// The only object that talks to the gimbal. Each lives on a thread of its
// own, made by createWorker(); the window reaches it through queued signals,
// one queued call of calibrateIMU() and a read of portOpen.
class Worker : public QObject
{
    Q_OBJECT
public:
    explicit Worker(QObject *parent = nullptr);
    ~Worker() override;

    // A new Worker on a new, not yet started thread, with its own wiring.
    static Worker *createWorker();

    // Asks every Worker still alive to end what it is doing at once, stops
    // their threads and waits for them (at most timeoutMs in all). Called
    // once when the application ends, so no thread outlives its objects.
    static void shutdownAll(int timeoutMs = 5000);

    // Thread-safe: makes every wait and pause of this Worker end early.
    void requestStop();

    Q_INVOKABLE void calibrateIMU();

    // True while the port is open; read by the window's thread.
    std::atomic_bool portOpen{false};

signals:
    void myFinished();
    void upgradeProgressChanged(int value);
    void doTest(int ms);
    void returnMessage(int value);
    void returnMessage_SN(QString value);
    void returnMessage_SW(QString value);
    void returnMessage_HW(QString value);
    void ledStas(bool value);
    void doUpload(QString fileName);
    void syncIsError(bool value);
    void uploadIsOk(bool value);
    void gimbalIsWorkMode();
    void DeleteWorkerObject();

public slots:
    void openSerialPortConnect1();
    void closeSerialPortconnect();
    void readDate();

private slots:
    void setTestProcessBar(int ms);
    void onUploader(QString fileName);
    void frimwareUpload(QString fileName);
    void onOpenport(QString portName);

private:
    void queryGimbalInfo();
    void parseReplyByte(quint8 byte);
    void handleReplyFrame();
    // Sleeps ms milliseconds unless a stop is requested; false if stopped.
    bool pause(int ms);
    bool stopping() const { return stopRequested.load(); }

    SerialLink *serialPort = nullptr;
    FirmwarePackage *firmwarePackage = nullptr;
    QString portName;
    ReplyParser parser;
    QString replyText;
    std::atomic_bool stopRequested{false};
};
