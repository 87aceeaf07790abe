#pragma once

#include "port/PortList.h"

#include <QObject>
#include <QSet>
#include <QTimer>

// Watches the list of ports for gimbals being plugged in: a gimbal port
// (PortList::isCandidate) that was not in the list at the last look has
// appeared. One that stays is not announced again until it has gone.
class PortWatcher : public QObject
{
    Q_OBJECT
public:
    // How often the list is read.
    static constexpr int PollMs = 500;

    explicit PortWatcher(QObject *parent = nullptr);

    // Looks at once, then every PollMs.
    void start();
    void stop();

signals:
    void appeared(const PortEntry &port);
    void gone(const QString &portName);

private:
    void poll();

    QTimer timer;
    QSet<QString> present;
};
