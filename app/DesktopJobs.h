#pragma once

#include "app/TaskbarButton.h"
#include "desktop/KeepAwake.h"

#include <QObject>
#include <QPointer>
#include <memory>

class MainWindow;
class QSessionManager;
class QThread;
class TraceSink;

// What the desktop shows of the window's jobs: the computer kept awake from
// an upgrade's or a calibration's start to its end (and, for an upgrade, a
// session end refused), the upgrade's progress on the taskbar button, and
// the button flashed when a job ends while the window is not in front. It
// hears the window's job signals; the window knows nothing of it.
class DesktopJobs : public QObject
{
    Q_OBJECT
public:
    explicit DesktopJobs(MainWindow *window);
    ~DesktopJobs() override;

    // Puts another button in the system's place (tests); null: none.
    void setTaskbar(std::unique_ptr<TaskbarButton> button);
    // Where holding and releasing are noted.
    void setTrace(std::shared_ptr<TraceSink> sink);

    bool upgrading() const { return upgradeRuns; }
    bool keptAwake() const { return awake.isHeld(); }

    // Qt's commitDataRequest: Windows asks to end the session. Refused
    // while an upgrade runs.
    void onCommitDataRequest(QSessionManager &manager);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Flashes the taskbar button (QApplication::alert).
    virtual void alert();

private:
    void onStarted(bool upgrade);
    void onProgress(int percent);
    void onEnded(bool upgrade, bool ok);
    // The Worker ended without telling the window (it was replaced).
    void onWorkerThreadEnded();
    void updateAwake();
    void alertIfBehind();

    MainWindow *window;
    KeepAwake awake;
    std::unique_ptr<TaskbarButton> taskbar;
    bool upgradeRuns = false;
    int calibrations = 0;
    bool showsError = false;
    QPointer<QThread> jobThread;
};
