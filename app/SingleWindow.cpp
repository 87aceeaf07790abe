#include "app/SingleWindow.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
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

    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(AnswerTimeoutMs))
        return false;
#if defined(Q_OS_WIN)
    // Windows lets only the foreground process hand the foreground on.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    QJsonObject message;
    message.insert(ArgumentsKey, QJsonArray::fromStringList(arguments));
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(AnswerTimeoutMs))
        return false;
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() < Answer.size() &&
           socket.waitForReadyRead(AnswerTimeoutMs))
        reply += socket.readAll();
    return reply == Answer;
}

bool SingleWindow::serve(QWidget *shown)
{
    window = shown;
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
}

void SingleWindow::readMessage(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxMessageBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(MaxMessageBytes + 1);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    const QJsonValue list = document.object().value(ArgumentsKey);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !list.isArray()) {
        socket->abort();
        return;
    }
    QStringList arguments;
    for (const QJsonValue &item : list.toArray()) {
        if (!item.isString()) {
            socket->abort();
            return;
        }
        arguments << item.toString();
    }
    bringForward();
    emit argumentsReceived(arguments);
    socket->write(Answer);
    socket->disconnectFromServer();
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
