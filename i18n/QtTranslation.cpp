/*
 * Loads Qt's own Chinese catalogue for its standard dialogs, or removes it again for English. One
 * translator at most is held between calls, separate from the one LanguageConfig installs.
 */
#include "i18n/QtTranslation.h"

#include "i18n/Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The catalogue of the Qt module whose dialogs the window opens.
const QString ChineseCatalogue = QStringLiteral("qtbase_zh_CN");

QTranslator *installed = nullptr;

QString qtTranslationsPath()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

} // namespace

bool loadQtTranslation(const QString &language)
{
    // Comes before the language check, because going back to English consists of nothing but this
    // removal.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (!isChineseLanguage(language))
        return true;
    auto translator = new QTranslator;
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"));
    // The first folder that loads wins, so a catalogue beside the program hides Qt's own.
    for (const QString &folder : {beside, qtTranslationsPath()}) {
        if (translator->load(ChineseCatalogue, folder)) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            return true;
        }
    }
    // The earlier translator is already gone, so Qt's texts are now in English.
    delete translator;
    return false;
}
