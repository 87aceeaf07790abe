#include "records/PostAnswer.h"

PostAnswer::Verdict PostAnswer::verdict() const
{
    if (status >= 200 && status <= 299)
        return Verdict::Delivered;
    if (status == 401 || status == 403)
        return Verdict::Refused;
    // Time-out and too many requests are passing states of the server.
    if (status >= 400 && status <= 499 && status != 408 && status != 429)
        return Verdict::Rejected;
    // No answer, 1xx, 3xx (a redirect is not followed with a record) and
    // 5xx: the record waits and goes again.
    return Verdict::TryAgain;
}

QString PostAnswer::describe() const
{
    if (status == 0)
        return problem;
    return QStringLiteral("the server answered %1").arg(status);
}
