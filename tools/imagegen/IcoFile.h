#pragma once

#include <QImage>
#include <QList>
#include <QString>

// Writes a Windows icon file holding the given square 32-bit images (1 to 256
// pixels each), in the order given.
bool writeIcoFile(const QList<QImage> &images, const QString &path, QString *error);
