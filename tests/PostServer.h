/*
 * Runs a Python server script as a child process and reads back the JSON lines files it leaves on
 * disk. PostServer::start() fixes the store path, launches the script and learns the port from the
 * first line of its output; url() builds on that port. The record readers go to the files afresh
 * at each call, so they still work after stop(). makeCertificates() is independent of the class: a
 * caller passes its files on through the tls argument of start().
 */
#pragma once

// tests/post_server.py as a process on the loopback address, the records it
// stored and the attempts it saw, and throw-away certificates for its HTTPS.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

namespace posttest {

// start() applies this twice, to the launch and then to the wait for the port line, so it can
// block for about 20 s.
inline constexpr int ServerStartTimeoutMs = 10000;

// One JSON object a line.
inline QList<QJsonObject> jsonLines(const QString &path)
{
    QList<QJsonObject> objects;
    QFile file(path);
    // A file not yet written reads the same as an empty one: no objects.
    if (!file.open(QIODevice::ReadOnly))
        return objects;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The piece after the final newline is empty and skipped. A line that is not a JSON object
        // still counts, as an empty object.
        if (!line.trimmed().isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    }
    return objects;
}

class PostServer
{
public:
    ~PostServer() { stop(); }

    // Starts the server with its store in folder; port 0 takes a free one,
    // a port of an earlier start comes back on it.
    bool start(const QString &folder, const QStringList &plan = {}, int onPort = 0,
               const QStringList &tls = {}, double delaySeconds = 0)
    {
        store = QDir(folder).filePath(QStringLiteral("server-store.jsonl"));
        QStringList arguments{QStringLiteral(POST_SERVER_SCRIPT), QStringLiteral("--store"), store,
                              QStringLiteral("--port"), QString::number(onPort)};
        // The plan travels as one comma-joined argument, so an entry cannot itself contain a
        // comma; the tls entries stay separate arguments.
        if (!plan.isEmpty())
            arguments << QStringLiteral("--plan") << plan.join(QLatin1Char(','));
        if (!tls.isEmpty())
            arguments << QStringLiteral("--tls") << tls;
        if (delaySeconds > 0)
            arguments << QStringLiteral("--delay") << QString::number(delaySeconds);
        // Only stderr is forwarded to the test's own; stdout stays readable here, since the port
        // arrives on it.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(PYTHON3_PROGRAM), arguments);
        if (!process.waitForStarted(ServerStartTimeoutMs))
            return false;
        QElapsedTimer clock;
        clock.start();
        // Waits for a whole line, so that 49152 arriving in two pieces is not read as 49.
        while (!process.canReadLine() && clock.elapsed() < ServerStartTimeoutMs &&
               process.state() == QProcess::Running)
            process.waitForReadyRead(100);
        // No output, or text that is no number, gives 0 and so a failed start.
        port = process.readLine().trimmed().toInt();
        return port > 0;
    }

    void stop()
    {
        // port and store keep their values, so a later start() can be given the same port.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString url(const QString &path = QStringLiteral("/records"), bool https = false) const
    {
        // path is filled in last, so a %1 inside it is not taken for a placeholder.
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(https ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(port)
            .arg(path);
    }

    // Each key once, in the order of arrival.
    QList<QJsonObject> records() const { return jsonLines(store); }
    QList<QJsonObject> attempts() const { return jsonLines(store + QStringLiteral(".attempts")); }
    QStringList keys() const
    {
        QStringList out;
        for (const QJsonObject &record : records())
            out << record.value(QStringLiteral("key")).toString();
        return out;
    }

    QProcess process;
    QString store;
    int port = 0;
};

// A CA, a certificate for 127.0.0.1 signed by it, and a second CA that
// signed nothing, made with openssl in folder: ca.pem, server.pem,
// server.key, other-ca.pem. False when openssl failed.
inline bool makeCertificates(const QString &folder)
{
    QFile extensions(QDir(folder).filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                     "extendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before openssl reads it.
    extensions.close();
    // -nodes leaves the keys unencrypted, so openssl does not stop to ask for a passphrase.
    const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    const QStringList caExtensions{"-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                   "keyUsage=critical,keyCertSign,cRLSign"};
    // The order matters: the last step signs server.csr with ca.pem and ca.key, which earlier
    // steps create.
    const QList<QStringList> steps{
        QStringList{"req", "-x509"} + key +
            QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                        "/CN=Test CA"} +
            caExtensions,
        QStringList{"req", "-x509"} + key +
            QStringList{"-keyout", "other-ca.key", "-out", "other-ca.pem", "-days", "2", "-subj",
                        "/CN=Other CA"} +
            caExtensions,
        QStringList{"req"} + key +
            QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}};
    for (const QStringList &step : steps) {
        QProcess openssl;
        // The bare file names in the steps resolve against this folder.
        openssl.setWorkingDirectory(folder);
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), step);
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            qWarning("openssl %s: %s", qPrintable(step.join(' ')), openssl.readAll().constData());
            return false;
        }
    }
    return true;
}

} // namespace posttest
