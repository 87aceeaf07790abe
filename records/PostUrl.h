#pragma once

#include <QString>
#include <QUrl>

// Where records are posted: an http:// or https:// URL with a host. A user
// name or password in it is refused: the token goes in the environment, and a
// secret in a URL ends up in shell histories, outboxes and error texts.
class PostUrl
{
public:
    // The URL when it can be posted to; otherwise an empty one, with a
    // sentence in *why that never repeats the URL (it may hold a password).
    static QUrl parse(const QString &text, QString *why);
};
