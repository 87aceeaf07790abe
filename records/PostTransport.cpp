#include "records/PostTransport.h"

#include "records/Outbox.h"

#include <QFile>

#if defined(Q_OS_WIN)
#include <windows.h>
#include <winhttp.h>
#else
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>
#endif

namespace {

// How often a running request looks whether it should stop.
constexpr int StopCheckMs = 50;

QString seconds(int ms)
{
    return QString::number((ms + 999) / 1000);
}

} // namespace

#if defined(Q_OS_WIN)

struct PostTransport::Private
{
    HINTERNET session = nullptr;
};

PostTransport::PostTransport() : d(new Private)
{
    d->session = WinHttpOpen(L"vantrel-cli", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

PostTransport::~PostTransport()
{
    if (d->session)
        WinHttpCloseHandle(d->session);
}

bool PostTransport::addCaFile(const QString &, QString *why)
{
    *why = QStringLiteral("On Windows a private CA goes into the Windows certificate store "
                          "(Trusted Root Certification Authorities), as IT departments deploy "
                          "them; --post-ca is not used.");
    return false;
}

namespace {

QString winHttpProblem(DWORD code, const QUrl &url, int timeoutMs)
{
    const QString where =
        url.host() + QLatin1Char(':') +
        QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
        return QStringLiteral("%1 did not answer within %2 s").arg(where, seconds(timeoutMs));
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return QStringLiteral("the connection to %1 was refused or broken").arg(where);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return QStringLiteral("the name %1 is not known").arg(url.host());
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        return QStringLiteral("the TLS connection to %1 failed: its certificate is not trusted "
                              "(WinHTTP error %2)")
            .arg(where)
            .arg(code);
    default:
        break;
    }
    return QStringLiteral("the request to %1 failed (WinHTTP error %2)").arg(where).arg(code);
}

} // namespace

PostAnswer PostTransport::post(const QUrl &url, const QByteArray &body, const Headers &headers,
                               int timeoutMs, const std::function<bool()> &)
{
    PostAnswer answer;
    const bool secure = url.scheme() == QLatin1String("https");
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    auto fail = [&] {
        answer.problem = winHttpProblem(GetLastError(), url, timeoutMs);
        if (request)
            WinHttpCloseHandle(request);
        if (connection)
            WinHttpCloseHandle(connection);
        return answer;
    };
    if (!d->session)
        return fail();
    WinHttpSetTimeouts(d->session, timeoutMs, timeoutMs, timeoutMs, timeoutMs);
    const std::wstring host = url.host().toStdWString();
    const INTERNET_PORT port = INTERNET_PORT(url.port(secure ? 443 : 80));
    connection = WinHttpConnect(d->session, host.c_str(), port, 0);
    if (!connection)
        return fail();
    const std::wstring path =
        url.path(QUrl::FullyEncoded).isEmpty()
            ? std::wstring(L"/")
            : QString::fromLatin1(
                  url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment))
                  .toStdWString();
    request = WinHttpOpenRequest(connection, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request)
        return fail();
    // A record is never re-posted to wherever a redirect points.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    QByteArray lines;
    for (const auto &header : headers)
        lines += header.first + ": " + header.second + "\r\n";
    const std::wstring headerText = QString::fromLatin1(lines).toStdWString();
    if (!WinHttpSendRequest(request, headerText.c_str(), DWORD(-1),
                            const_cast<char *>(body.constData()), DWORD(body.size()),
                            DWORD(body.size()), 0) ||
        !WinHttpReceiveResponse(request, nullptr))
        return fail();
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return fail();
    char buffer[Outbox::AnswerKeptBytes];
    DWORD read = 0;
    while (answer.body.size() < Outbox::AnswerKeptBytes &&
           WinHttpReadData(request, buffer, DWORD(sizeof buffer - answer.body.size()), &read) &&
           read > 0)
        answer.body.append(buffer, int(read));
    answer.status = int(status);
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    return answer;
}

#else

struct PostTransport::Private
{
    QNetworkAccessManager manager;
    QList<QSslCertificate> extraCa;
};

PostTransport::PostTransport() : d(new Private) {}

PostTransport::~PostTransport() = default;

bool PostTransport::addCaFile(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why =
            QStringLiteral("Cannot read the CA certificate %1: %2.").arg(path, file.errorString());
        return false;
    }
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty()) {
        *why = QStringLiteral("The CA file %1 holds no PEM certificate.").arg(path);
        return false;
    }
    d->extraCa += certificates;
    return true;
}

PostAnswer PostTransport::post(const QUrl &url, const QByteArray &body, const Headers &headers,
                               int timeoutMs, const std::function<bool()> &keepGoing)
{
    PostAnswer answer;
    const QString where =
        url.host() + QLatin1Char(':') +
        QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    QNetworkRequest request(url);
    // A record is never re-posted to wherever a redirect points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    if (url.scheme() == QLatin1String("https")) {
        if (!QSslSocket::supportsSsl()) {
            answer.problem =
                QStringLiteral("this system's Qt has no TLS (OpenSSL) for %1").arg(where);
            return answer;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!d->extraCa.isEmpty())
            tls.setCaCertificates(tls.caCertificates() + d->extraCa);
        request.setSslConfiguration(tls);
    }

    QNetworkReply *reply = d->manager.post(request, body);
    QStringList tlsErrors;
    QObject::connect(reply, &QNetworkReply::sslErrors, [&](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            tlsErrors << error.errorString();
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    bool timedOut = false;
    bool stopped = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        timedOut = true;
        reply->abort();
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (keepGoing && !keepGoing()) {
            stopped = true;
            reply->abort();
        }
    });
    deadline.start(timeoutMs);
    watch.start(StopCheckMs);
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    watch.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !timedOut && !stopped) {
        answer.status = status.toInt();
        answer.body = reply->read(Outbox::AnswerKeptBytes);
    } else if (timedOut) {
        answer.problem =
            QStringLiteral("%1 did not answer within %2 s").arg(where, seconds(timeoutMs));
    } else if (stopped) {
        answer.problem = QStringLiteral("the run ended before %1 answered").arg(where);
    } else if (!tlsErrors.isEmpty()) {
        answer.problem = QStringLiteral("the TLS connection to %1 failed: %2")
                             .arg(where, tlsErrors.join(QStringLiteral("; ")));
    } else if (reply->error() == QNetworkReply::ConnectionRefusedError) {
        answer.problem = QStringLiteral("the connection to %1 was refused").arg(where);
    } else {
        // Qt's text names the whole URL; its query may carry a key of the factory's.
        QString text = reply->errorString();
        text.replace(url.toString(), where);
        answer.problem = QStringLiteral("the request to %1 failed: %2").arg(where, text);
    }
    delete reply;
    return answer;
}

#endif
