#pragma once

#include <QString>

// Where an upgrade makes the folder for its image files.
class ImageFolder
{
public:
    // Qt's temporary location when it names an existing folder by an
    // absolute path, else the system's own temporary folder; empty when
    // neither is a folder. A TMPDIR that names no folder turns Qt's location
    // into an empty path, which would mean the working directory. problem,
    // when given, says why Qt's location was not taken (empty when it was).
    static QString base(QString *problem = nullptr);

    // The same choice between two given places.
    static QString choose(const QString &location, const QString &fallback, QString *problem);

    // The system's own temporary folder: /tmp, or the Temp folder of Windows.
    static QString systemFolder();
};
