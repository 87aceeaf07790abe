/*
 * Keeps pending answers in a queue whose due times never decrease, so that takeDue() and
 * nextDueNs() need to look only at its front.
 */
#include "GimbalOutput.h"

#include <algorithm>

void GimbalOutput::send(qint64 dueNs, const QByteArray &bytes)
{
    push(Answer{dueNs, bytes, 0});
}

void GimbalOutput::flood(qint64 dueNs, qint64 durationNs)
{
    push(Answer{dueNs, QByteArray(), durationNs});
}

void GimbalOutput::push(Answer answer)
{
    // An answer due at 50 ms, given behind one due at 2000 ms, is moved to 2000 ms and cannot
    // overtake it.
    if (!pending.empty())
        answer.dueNs = std::max(answer.dueNs, pending.back().dueNs);
    pending.push_back(std::move(answer));
}

QVector<GimbalOutput::Answer> GimbalOutput::takeDue(qint64 nowNs)
{
    QVector<Answer> due;
    while (!pending.empty() && pending.front().dueNs <= nowNs) {
        due.append(std::move(pending.front()));
        pending.pop_front();
    }
    return due;
}

qint64 GimbalOutput::nextDueNs() const
{
    return pending.empty() ? Never : pending.front().dueNs;
}

void GimbalOutput::log(qint64 ns, const QString &line)
{
    lines.append(Arrival{ns, line});
}

void GimbalOutput::dropLink()
{
    dropped = true;
    pending.clear();
}

void GimbalOutput::reset()
{
    dropped = false;
    pending.clear();
}
