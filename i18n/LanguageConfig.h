#pragma once

#include <QString>

// The language setting lives in "languageConfig.ini" in the working directory
// of the moment, or in the folder setLanguageFolder() names; every access
// opens the file afresh.

// Where the file is from now on; empty (the default) is the working directory.
void setLanguageFolder(const QString &folder);

// The user's own configuration folder for the window: on Windows
// %APPDATA%\Vantrel_Tool, where the installer's shortcuts start it, else
// Qt's AppConfigLocation (~/.config/Vantrel_Tool).
QString userLanguageFolder();

// The stored value of the key "language", empty when there is none.
QString readLanguageSetting();

// Stores "English" when english is true, otherwise "中文".
void writeLanguageConfig(bool english);

// Replaces the application's translator by one for language.
void loadTranslator(QString language);
