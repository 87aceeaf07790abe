#pragma once

#include <QString>

// Qt's own texts (the buttons and labels of its file dialog, its message
// boxes' standard buttons) in the window's language: Qt's Chinese catalogue
// while the language is Chinese, Qt's English source texts otherwise. The
// catalogue is looked for beside the program first ("translations/", where
// the Windows release puts it), then where Qt keeps its own. True when
// Chinese was asked for and the catalogue loaded, or English was asked for.
bool loadQtTranslation(const QString &language);
