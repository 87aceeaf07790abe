/*
 * Keeps the chosen language in a small INI file and swaps the application's translator. The folder
 * set by setLanguageFolder() is shared state that steers both reading and writing, so it has to be
 * set before the first read. Storing a language and loading its translator are separate steps;
 * neither triggers the other.
 */
#include "i18n/LanguageConfig.h"

#include "i18n/Texts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

namespace {

// Relative on purpose: the setting belongs to the directory the tool runs in.
const QString SettingsFile = QStringLiteral("languageConfig.ini");

QString languageFolder;

// Owned here: Qt does not take ownership of an installed translator.
QTranslator *installedTranslator = nullptr;

QString settingsPath()
{
    return languageFolder.isEmpty() ? SettingsFile : QDir(languageFolder).filePath(SettingsFile);
}

} // namespace

void setLanguageFolder(const QString &folder)
{
    languageFolder = folder;
}

QString userLanguageFolder()
{
#if defined(Q_OS_WIN)
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
#endif
}

QString readLanguageSetting()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // QSettings drops the leading slash, so this is the same key that writeLanguageConfig()
    // stores.
    return settings.value(QStringLiteral("/language")).toString();
}

void writeLanguageConfig(bool english)
{
    if (!languageFolder.isEmpty())
        QDir().mkpath(languageFolder);
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // Reaches the disk at the latest when settings is destroyed at the end of the function.
    settings.setValue(QStringLiteral("language"), english ? englishLanguage() : chineseLanguage());
}

void loadTranslator(QString language)
{
    // Qt keeps a list of installed translators, so the previous one is taken out before the next
    // goes in.
    if (installedTranslator) {
        QCoreApplication::removeTranslator(installedTranslator);
        delete installedTranslator;
        installedTranslator = nullptr;
    }
    installedTranslator = new QTranslator;
    // No catalogue is bundled, so the load fails and the source texts stay.
    const QString catalogue =
        language == QLatin1String("ZH") ? QStringLiteral(":/zh_CN.qm") : QStringLiteral(":/en.qm");
    (void)installedTranslator->load(catalogue);
    const bool installed = QCoreApplication::installTranslator(installedTranslator);
    qDebug() << installed;
}
