#pragma once

#include "link/GimbalSession.h"
#include "upgrade/FirmwarePackage.h"
#include "upgrade/PackageCheck.h"
#include "upgrade/UpgradeFailure.h"

#include <QString>
#include <QStringList>
#include <cstdio>

// Wording shared by the single-gimbal commands and the runs on several
// gimbals, so that both say the same thing the same way.
namespace CliText {

// One line on standard output or error, as Console writes it.
void writeLine(FILE *stream, const QString &line);

// "Cannot open the port NAME: REASON." and, when the system refuses this
// user the device, how to get access.
QString openFailure(const QString &portName, const QString &reason);

// What the axes before axis already have, for a message about axis.
QString earlierAxesNote(int axis);

// Where a stopped upgrade left the gimbal, from the failure it ended with.
QString stoppedMessage(const UpgradeFailure &failure);

// Who stopped a run, from the exit code the stop ends it with: "stopped by
// Ctrl+C", "stopped by SIGTERM", ...
QString stopCause(int exitCode);

// The command that runs the same again on ports only (the other options as
// given), quoted for this system's shell.
QString rerunCommand(const QString &program, const QStringList &arguments,
                     const QStringList &ports);

// The identity parts a gimbal did not send, as a sentence; empty when none.
QString identityMissing(const QString &portName, const GimbalSession::Identity &received);

// The link to the gimbal on the port went before its identity was read.
QString linkLost(const QString &portName);

// A stopped upgrade that did not unwind within the session's bound.
QString notUnwound();

// "The upgrade failed HOW", the link's loss and what the earlier axes have.
QString upgradeFailed(const QString &portName, const UpgradeFailure &failure, bool linkLost);

// Why a calibration ended without its result: the link went before or
// during the run, or the command was not answered.
QString calibrationFailure(const QString &portName, bool running, bool linkLost);

// A package refused, and why: "Cannot use FILE: why."
QString packageRefused(const QString &path, const QString &why);
// What a package passed before it is flashed, one line each: "SHA-256 HEX
// matches SOURCE." when it had a checksum, then "Signed by key KEYID:
// TRUSTED COMMENT" or that it is an unsigned package.
QStringList packagePassed(const PackageCheck &check);
// No folder takes the images, with the reason.
QString noImageFolder(const QString &problem);

} // namespace CliText
