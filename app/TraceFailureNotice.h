#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class MainWindow;
class TraceSink;

// The window's word on a --trace that could not be written to its end (a
// full disk, an I/O error): one message box, in the window's language, once
// the job it happened in has ended, or when the window closes if no job
// ends first. The job itself goes on as if nothing happened.
class TraceFailureNotice : public QObject
{
    Q_OBJECT
public:
    TraceFailureNotice(const std::shared_ptr<TraceSink> &trace, MainWindow *window);

    // The box's text for a failure, in language ("English" or "中文").
    static QString text(const QString &language, const QString &file, const QString &why);

    // Shows the box now if the failure has not been told yet.
    void tellNow();

private:
    void failed(const QString &why);
    void jobEnded();

    QPointer<MainWindow> window;
    QString file;
    QString failure;
    bool failureNoted = false;
    bool told = false;
};
