#include "records/PostTransport.h"

#include "records/Outbox.h"

#include <QFile>

#if defined(Q_OS_WIN)
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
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

namespace {

// How long a cancelled request's calls get to end before they are left to
// end by their own time-outs (WinHTTP under Wine does not cancel them).
constexpr int CancelGraceMs = 1000;

// One request: its own session, connection and request handles, and its
// blocking calls on a thread of their own, so that the caller's thread can
// watch keepGoing and cancel them by closing the request's handle (WinHTTP's
// documented way to end a synchronous request). Shared by both threads: a
// request left to its time-out keeps it, and closes its handles, when it ends.
class Exchange
{
public:
    ~Exchange()
    {
        if (request && !cancelled)
            WinHttpCloseHandle(request);
        if (connection)
            WinHttpCloseHandle(connection);
        if (session)
            WinHttpCloseHandle(session);
    }

    // Makes the handles; false with the WinHTTP error in error().
    bool open(const QUrl &url, int timeoutMs)
    {
        const bool secure = url.scheme() == QLatin1String("https");
        session = WinHttpOpen(L"vantrel-cli", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session)
            return noted();
        // Each step of the exchange (resolve, connect, send, receive) within the time-out.
        WinHttpSetTimeouts(session, timeoutMs, timeoutMs, timeoutMs, timeoutMs);
        const std::wstring host = url.host().toStdWString();
        connection =
            WinHttpConnect(session, host.c_str(), INTERNET_PORT(url.port(secure ? 443 : 80)), 0);
        if (!connection)
            return noted();
        const std::wstring path =
            url.path(QUrl::FullyEncoded).isEmpty()
                ? std::wstring(L"/")
                : QString::fromLatin1(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority |
                                                    QUrl::RemoveFragment))
                      .toStdWString();
        request =
            WinHttpOpenRequest(connection, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                               WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
        if (!request)
            return noted();
        // A record is never re-posted to wherever a redirect points.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        // The wait for the answer's headers has a time-out of its own (90 s
        // unless set; none under Wine).
        DWORD responseMs = DWORD(timeoutMs);
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs,
                         sizeof responseMs);
        return true;
    }

    // On the thread of the calls.
    void run(const std::wstring &headers, QByteArray body)
    {
        bool ok = call([&] {
            return WinHttpSendRequest(request, headers.c_str(), DWORD(-1),
                                      const_cast<char *>(body.constData()), DWORD(body.size()),
                                      DWORD(body.size()), 0);
        });
        ok = ok && call([&] { return WinHttpReceiveResponse(request, nullptr); });
        ok = ok && call([&] {
                 DWORD size = sizeof status;
                 return WinHttpQueryHeaders(
                     request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                     WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
             });
        char buffer[Outbox::AnswerKeptBytes];
        DWORD read = 0;
        while (ok && answer.size() < Outbox::AnswerKeptBytes) {
            ok = call([&] {
                return WinHttpReadData(request, buffer, DWORD(sizeof buffer - answer.size()),
                                       &read);
            });
            if (!ok || read == 0)
                break;
            answer.append(buffer, int(read));
        }
        std::lock_guard<std::mutex> lock(mutex);
        answered = ok;
        finished = true;
        ended.notify_all();
    }

    // Waits up to ms for the calls to end; true once they have.
    bool waitFor(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished; });
    }

    // From the caller's thread: the running call ends (where WinHTTP can end
    // it), and no other is begun.
    void cancel()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (finished || cancelled)
            return;
        cancelled = true;
        WinHttpCloseHandle(request);
    }

    // Once waitFor() said the calls have ended.
    bool wasAnswered() const { return answered; }
    DWORD error() const { return lastError; }
    DWORD statusCode() const { return status; }
    const QByteArray &answerBody() const { return answer; }

private:
    bool noted()
    {
        lastError = GetLastError();
        return false;
    }

    // One call on the request, unless it was cancelled. A cancel between the
    // check and the call leaves the call a closed handle, which it refuses:
    // no other WinHTTP handle is made meanwhile that could take its value.
    template <typename Call> bool call(Call &&run)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (cancelled)
                return false;
        }
        return run() || noted();
    }

    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    bool cancelled = false;
    bool answered = false;
    DWORD lastError = 0;
    DWORD status = 0;
    QByteArray answer;
};

} // namespace

struct PostTransport::Private
{
};

PostTransport::PostTransport() : d(new Private) {}

PostTransport::~PostTransport() = default;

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
                               int timeoutMs, const std::function<bool()> &keepGoing)
{
    PostAnswer answer;
    const auto exchange = std::make_shared<Exchange>();
    if (!exchange->open(url, timeoutMs)) {
        answer.problem = winHttpProblem(exchange->error(), url, timeoutMs);
        return answer;
    }
    QByteArray lines;
    for (const auto &header : headers)
        lines += header.first + ": " + header.second + "\r\n";
    std::thread calls([exchange, text = QString::fromLatin1(lines).toStdWString(), body] {
        exchange->run(text, body);
    });
    // WinHTTP's time-outs bound each step; this bounds the whole, as on Linux.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool stopped = false;
    bool timedOut = false;
    bool ended = false;
    while (!(ended = exchange->waitFor(StopCheckMs))) {
        stopped = stopped || (!timedOut && keepGoing && !keepGoing());
        timedOut = timedOut || (!stopped && std::chrono::steady_clock::now() >= deadline);
        if (stopped || timedOut)
            break;
    }
    if (!ended) {
        exchange->cancel();
        ended = exchange->waitFor(CancelGraceMs);
    }
    // Calls WinHTTP could not cancel end by their own time-outs, on their own.
    if (ended)
        calls.join();
    else
        calls.detach();
    const QString where =
        url.host() + QLatin1Char(':') +
        QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    if (stopped || timedOut) {
        answer.problem =
            timedOut
                ? QStringLiteral("%1 did not answer within %2 s").arg(where, seconds(timeoutMs))
                : QStringLiteral("the run ended before %1 answered").arg(where);
        return answer;
    }
    if (!exchange->wasAnswered()) {
        answer.problem = winHttpProblem(exchange->error(), url, timeoutMs);
        return answer;
    }
    answer.status = int(exchange->statusCode());
    answer.body = exchange->answerBody();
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
