#include "i18n/LanguageConfig.h"

#include "i18n/Texts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QTranslator>

namespace {

// Relative on purpose: the setting belongs to the directory the tool runs in.
const QString SettingsFile = QStringLiteral("languageConfig.ini");

QTranslator *installedTranslator = nullptr;

} // namespace

QString readLanguageSetting()
{
    QSettings settings(SettingsFile, QSettings::IniFormat);
    return settings.value(QStringLiteral("/language")).toString();
}

void writeLanguageConfig(bool english)
{
    QSettings settings(SettingsFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("language"), english ? englishLanguage() : chineseLanguage());
}

void loadTranslator(QString language)
{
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
