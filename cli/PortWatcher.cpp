#include "cli/PortWatcher.h"

PortWatcher::PortWatcher(QObject *parent) : QObject(parent)
{
    timer.setInterval(PollMs);
    connect(&timer, &QTimer::timeout, this, &PortWatcher::poll);
}

void PortWatcher::start()
{
    timer.start();
    poll();
}

void PortWatcher::stop()
{
    timer.stop();
}

void PortWatcher::poll()
{
    QSet<QString> now;
    QList<PortEntry> fresh;
    for (const PortEntry &port : PortList::available()) {
        if (!PortList::isCandidate(port))
            continue;
        now.insert(port.portName);
        if (!present.contains(port.portName))
            fresh.append(port);
    }
    const QSet<QString> before = present;
    present = now;
    for (const QString &name : before) {
        if (!now.contains(name))
            emit gone(name);
    }
    for (const PortEntry &port : qAsConst(fresh))
        emit appeared(port);
}
