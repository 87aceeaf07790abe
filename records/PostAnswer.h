#pragma once

#include <QByteArray>
#include <QString>

// How one POST ended: the server's status and the start of its answer, or
// why no answer came (a refused connection, a time-out, a TLS failure).
class PostAnswer
{
public:
    enum class Verdict {
        Delivered, // 2xx: the server has it
        TryAgain,  // 408, 429, 5xx, no answer, anything unforeseen
        Refused,   // 401 or 403: tried again, a token may be renewed
        Rejected   // any other 4xx: the server will never take it
    };

    int status = 0;  // 0 when no answer came
    QByteArray body; // at most the first KiB
    QString problem; // why no answer came, a phrase; empty with an answer

    Verdict verdict() const;
    // A phrase for the operator: "the server answered 503" or the problem.
    QString describe() const;
};
