#pragma once

#include <QImage>
#include <QString>

// Writes a Windows icon file holding one 32-bit image (at most 256 x 256).
bool writeIcoFile(const QImage &image, const QString &path, QString *error);
