#pragma once

#include "upgrade/UpgradeFailure.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class SerialLink;
class StopFlag;
class TraceSink;

// The firmware upgrade of one gimbal: the package checked and cut into its
// three images in a private folder, the port reopened, then for each axis
// its command, the bootloader's start-up and the image through
// Orlenk_Uploader. Runs on the caller's thread and blocks it; a stop ends
// every pause and wait at once. The link and the trace may be missing.
class UpgradeSequence : public QObject
{
    Q_OBJECT
public:
    UpgradeSequence(SerialLink *link, StopFlag &stop, TraceSink *trace, QObject *parent = nullptr);

    // Upgrades from the package fileName. checked, when not empty, holds its
    // bytes as the caller read and checked them (PackageCheck): only they are
    // cut. Else the file is read once, and its bytes must have the SHA-256
    // sha256 (hexadecimal) or, when that is empty, the one its checksum file
    // publishes (if any). The images are gone by the time it returns. Where
    // it failed, or nothing once all three axes were written.
    std::optional<UpgradeFailure> run(const QString &fileName, const QString &sha256,
                                      const QByteArray &checked);

signals:
    // The axis (0 x, 1 y, 2 z) begins: its command goes out next.
    void axisStarted(int axis);
    // Relayed from the uploader: the upgrade's own percent, up to 107.
    void progressChanged(int percent);
    // There is no port, or it did not open again; the uploader, if the
    // sequence goes on, tries once more and decides.
    void portUnavailable();

private:
    void traceEvent(const QString &words);

    SerialLink *link;
    StopFlag &stop;
    TraceSink *trace;
};
