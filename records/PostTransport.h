#pragma once

#include "records/PostAnswer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

// One HTTP(S) POST at a time, blocking its caller's thread until the answer,
// the time-out or a stop. On Linux Qt Network (QNetworkAccessManager, the
// system's OpenSSL and certificate store, plus a private CA when given); on
// Windows WinHTTP (the system's HTTP stack: its proxy settings, certificate
// store and TLS; the blocking calls on a thread of their own, which a stop
// cancels). Certificates are always verified; redirects are never followed.
// Made and used on one thread.
class PostTransport
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    PostTransport();
    ~PostTransport();

    // Adds the certificates of a PEM file to the ones trusted (not on
    // Windows, where a private CA goes into the system's store); false with a
    // sentence in *why.
    bool addCaFile(const QString &path, QString *why);

    // Posts body to url with the headers; gives up after timeoutMs, or when
    // keepGoing (asked every few tens of milliseconds) says no.
    PostAnswer post(const QUrl &url, const QByteArray &body, const Headers &headers, int timeoutMs,
                    const std::function<bool()> &keepGoing);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
