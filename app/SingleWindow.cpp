#include "app/SingleWindow.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#if defined(Q_OS_WIN)
#include "app/WindowsPipe.h"

#include <windows.h>
#else
#include <QLocalServer>
#include <QLocalSocket>
#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif
#endif

namespace {

const QString ArgumentsKey = QStringLiteral("arguments");
const QByteArray Answer = QByteArrayLiteral("ok\n");
// How long a start waits for another start's decision (who serves).
constexpr int StartLockMs = 3000;

QString userName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")));
    // The home folder tells users apart whose names read alike.
    const QByteArray home =
        QCryptographicHash::hash(QDir::homePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    return name + QLatin1Char('-') + QString::fromLatin1(home.left(12));
}

// A folder only this user can write, where there is one.
QString privateFolder()
{
#if defined(Q_OS_UNIX)
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QFileInfo info(runtime);
    if (!runtime.isEmpty() && info.isDir() && info.ownerId() == ::getuid())
        return runtime;
#endif
    return QString();
}

// Whether a socket found where another user could have put it is ours.
bool ownedByUser(const QString &name)
{
#if defined(Q_OS_UNIX)
    const QString path =
        name.startsWith(QLatin1Char('/')) ? name : QDir(QDir::tempPath()).filePath(name);
    const QFileInfo info(path);
    return !info.exists() || info.ownerId() == ::getuid();
#else
    Q_UNUSED(name);
    return true;
#endif
}

} // namespace

SingleWindow::SingleWindow(const QString &key, QObject *parent) : QObject(parent)
{
    const QString folder = privateFolder();
    serverName = folder.isEmpty() ? key : QDir(folder).filePath(key);
    const QString lockFolder = folder.isEmpty() ? QDir::tempPath() : folder;
    startLock =
        std::make_unique<QLockFile>(QDir(lockFolder).filePath(key + QLatin1String(".lock")));
}

SingleWindow::~SingleWindow() = default;

QString SingleWindow::defaultKey()
{
    return QStringLiteral("vantrel-tool-") + userName();
}

bool SingleWindow::handOver(const QStringList &arguments)
{
    // Held until serve(): two starts at once must not both decide to serve.
    startLock->setStaleLockTime(0);
    (void)startLock->tryLock(StartLockMs);
    if (!ownedByUser(serverName))
        return false;

    QJsonObject object;
    object.insert(ArgumentsKey, QJsonArray::fromStringList(arguments));
    const QByteArray message = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
#if defined(Q_OS_WIN)
    // Windows lets only the foreground process hand the foreground on.
    return WindowsPipe::request(serverName, message, Answer.size(), AnswerTimeoutMs,
                                [] { AllowSetForegroundWindow(ASFW_ANY); }) == Answer;
#else
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(AnswerTimeoutMs))
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(AnswerTimeoutMs))
        return false;
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() < Answer.size() &&
           socket.waitForReadyRead(AnswerTimeoutMs))
        reply += socket.readAll();
    return reply == Answer;
#endif
}

bool SingleWindow::serve(QWidget *shown)
{
    window = shown;
#if defined(Q_OS_WIN)
    // A pipe goes with the last handle to it: no name is left behind.
    pipe = new WindowsPipe(
        Answer, MaxMessageBytes, MessageTimeoutMs,
        [this](const QByteArray &line) { return take(line); }, this);
    const bool listening = pipe->listen(serverName);
    startLock->unlock();
    return listening;
#else
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = server->listen(serverName);
    if (!listening && server->serverError() == QAbstractSocket::AddressInUseError &&
        ownedByUser(serverName)) {
        // Left by a window that ended without closing it: nothing answered.
        QLocalServer::removeServer(serverName);
        listening = server->listen(serverName);
    }
    startLock->unlock();
    if (!listening)
        return false;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this,
                    [this, socket] { readMessage(socket); });
            QTimer::singleShot(MessageTimeoutMs, socket, [socket] { socket->abort(); });
        }
    });
    return true;
#endif
}

#if !defined(Q_OS_WIN)
void SingleWindow::readMessage(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxMessageBytes)
            socket->abort();
        return;
    }
    if (!take(socket->readLine(MaxMessageBytes + 1))) {
        socket->abort();
        return;
    }
    socket->write(Answer);
    socket->disconnectFromServer();
}
#endif

bool SingleWindow::take(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    const QJsonValue list = document.object().value(ArgumentsKey);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !list.isArray())
        return false;
    QStringList arguments;
    for (const QJsonValue &item : list.toArray()) {
        if (!item.isString())
            return false;
        arguments << item.toString();
    }
    bringForward();
    emit argumentsReceived(arguments);
    return true;
}

void SingleWindow::bringForward()
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}
