#pragma once

#include <QString>

// The language setting lives in "languageConfig.ini" in the working directory
// of the moment; every access opens the file afresh.

// The stored value of the key "language", empty when there is none.
QString readLanguageSetting();

// Stores "English" when english is true, otherwise "中文".
void writeLanguageConfig(bool english);

// Replaces the application's translator by one for language.
void loadTranslator(QString language);
