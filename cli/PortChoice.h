#pragma once

#include "port/PortList.h"

#include <QList>
#include <QString>
#include <cstdio>

// Which ports a command opens when the command line names none.
namespace PortChoice {

// The port for one gimbal: the one given, else the last that the window's
// scan would try (said on standard error); empty, with a message written
// there, when there is none.
QString one(const QString &given);

// Every present port that looks like a gimbal (--all); none, with a message
// written to err, when there is none.
QList<PortEntry> all(FILE *err);

} // namespace PortChoice
