/*
 * Checks text in three steps (form, credentials, fragment); the first that fails puts its sentence
 * in *why and returns an empty QUrl, which sendOne() in RecordSender tests for.
 */
#include "records/PostUrl.h"

QUrl PostUrl::parse(const QString &text, QString *why)
{
    // StrictMode reports malformed text as invalid, where Qt's default mode would try to mend it.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        *why = QStringLiteral("--post takes an http:// or https:// URL with a host, such as "
                              "https://mes.example/records.");
        return QUrl();
    }
    if (!url.userInfo().isEmpty()) {
        *why = QStringLiteral("--post refuses a URL with a user name or password in it; put the "
                              "token into the environment variable VANTREL_POST_TOKEN instead.");
        return QUrl();
    }
    if (url.hasFragment()) {
        *why = QStringLiteral("--post takes a URL without a fragment (#...).");
        return QUrl();
    }
    return url;
}
