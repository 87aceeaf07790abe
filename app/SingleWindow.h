#pragma once

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QWidget;
class WindowsPipe;

// One window per user. A start first offers its command-line arguments to
// the window of this user that already runs (if any), which comes to the
// front and takes them; that start then ends. Otherwise it opens the window
// and serves the starts that follow.
//
// Over a local socket (QLocalServer), or on Windows a named pipe of the
// user's (WindowsPipe, which spares the window Qt Network). On the line: the
// starting process sends one line of UTF-8 JSON,
// {"arguments": ["...", ...]}, and the running window answers "ok\n" once
// it has taken them. Lines that are not such an object, too long or too
// slow are dropped without an answer.
class SingleWindow : public QObject
{
    Q_OBJECT
public:
    // key names the user's window; the default is this user's.
    explicit SingleWindow(const QString &key = defaultKey(), QObject *parent = nullptr);
    ~SingleWindow() override;

    static QString defaultKey();

    // True when a running window took arguments: the caller ends. False
    // when none runs (or it did not answer); until serve(), a second start
    // at the same moment waits for this one's decision.
    bool handOver(const QStringList &arguments);

    // Serves later starts: each brings window to the front and emits
    // argumentsReceived(). False when the name could not be taken.
    bool serve(QWidget *window);

    // Most bytes of one message, and how long a start has to send it.
    static constexpr int MaxMessageBytes = 64 * 1024;
    static constexpr int MessageTimeoutMs = 5000;
    // How long a start waits for the running window's answer.
    static constexpr int AnswerTimeoutMs = 5000;

signals:
    void argumentsReceived(QStringList arguments);

private:
    // One line from a start: brings the window forward and emits
    // argumentsReceived(); false (no answer) when it is not such a message.
    bool take(const QByteArray &line);
    void bringForward();

    QString serverName;
    std::unique_ptr<QLockFile> startLock;
#if defined(Q_OS_WIN)
    WindowsPipe *pipe = nullptr;
#else
    void readMessage(QLocalSocket *socket);
    QLocalServer *server = nullptr;
#endif
    QPointer<QWidget> window;
};
