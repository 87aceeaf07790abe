#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QWinEventNotifier;

// A local named pipe of this user, through the Win32 API: what SingleWindow
// needs of QLocalServer and QLocalSocket on Windows without Qt Network (and
// its DLL). Byte mode, one caller at a time, remote callers refused; only
// this user may open it, and a caller trusts only a pipe this user owns.
//
// The serving side reads one line; the handler decides whether it is
// answered (the answer is written and the caller's close awaited) or the
// caller dropped. A line too long or too slow is dropped.
class WindowsPipe : public QObject
{
    Q_OBJECT
public:
    // True when line is to be answered with answer().
    using Handler = std::function<bool(const QByteArray &line)>;

    WindowsPipe(QByteArray answer, int maxLineBytes, int lineTimeoutMs, Handler handler,
                QObject *parent = nullptr);
    ~WindowsPipe() override;

    // Takes the name (\\.\pipe\NAME) and serves from the event loop; false
    // when another pipe of that name exists (another window, another user).
    bool listen(const QString &name);

    // The caller's side: connects (waiting while another caller is served),
    // calls connected, writes message, reads up to maxReply bytes or a line;
    // empty when no pipe of this user answers within timeoutMs.
    static QByteArray request(const QString &name, const QByteArray &message, int maxReply,
                              int timeoutMs, const std::function<void()> &connected = {});

private:
    enum class State { Idle, Connecting, Reading, Writing, Draining };

    void onSignalled();
    void accept();
    void pend(bool started);
    void startRead(State next);
    void startWrite();
    void drop();

    const QByteArray reply;
    const int maxLine;
    const int lineTimeout;
    Handler handle;
    struct Io; // the pipe, its overlapped request and that one's event
    std::unique_ptr<Io> io;
    QWinEventNotifier *notifier = nullptr;
    QTimer timer;
    State state = State::Idle;
    QByteArray line;
    QByteArray chunk;
};
