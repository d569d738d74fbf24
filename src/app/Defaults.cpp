/*
 * Gathers the default values of the settings and registers them in the given Settings object. One
 * map starts with the contents of the property list and then takes the values computed from the
 * locale, the built-in styles and the export folder, so a computed value replaces one of the same
 * key from the list. Registration also has effects outside the settings: it creates the export
 * folder and registers the value transformers. The accessors at the end work on the shared
 * Settings instance, not on the one passed to registration.
 */
#include "app/Defaults.h"

#include "BuildConfig.h"
#include "app/ValueTransformers.h"
#include "platform/lorebank/Lorebank.h"
#include "platform/reelcore/FFSubtitleStyle.h"
#include "platform/system/Logging.h"
#include "platform/system/PropertyList.h"
#include "platform/system/Resources.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// One day: 24 x 60 x 60 seconds.
constexpr int kUpdateCheckIntervalSeconds = 86400;

// `isLetter` accepts letters of every script, so the limit of 128 is needed to keep to ASCII. "US"
// passes; "419" fails on its length.
bool isTwoLetterCode(const QString &code)
{
    return code.size() == 2 && code.at(0).isLetter() && code.at(1).isLetter() && code.at(0).unicode() < 128
        && code.at(1).unicode() < 128;
}

// Sets `key` to `value`, or removes it when the value could not be made.
void setOrRemove(QVariantMap &defaults, const QString &key, const QVariant &value)
{
    if (value.isValid() && !(value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty()))
        defaults.insert(key, value);
    else
        defaults.remove(key);
}

} // namespace

// An empty result is no error: registration then starts from an empty map and fills in the
// computed values alone.
QString defaultsPlistPath()
{
    const QString path = lumivaneResourcesDir() + QStringLiteral("/Defaults.plist");
    return QFileInfo(path).isFile() ? path : QString();
}

QString localeLanguageCode(const QLocale &locale)
{
    // Neither of these two names a real language, so English stands in and the language settings
    // always get a usable code.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("en");
    return QLocale::languageToCode(locale.language());
}

QString localeRegionCode(const QLocale &locale)
{
    if (locale.language() == QLocale::C || locale.territory() == QLocale::AnyTerritory)
        return {};
    // Some territories are areas with a numeric code, such as 419 for Latin America. These are no
    // country codes and count as no region.
    const QString code = QLocale::territoryToCode(locale.territory());
    return isTwoLetterCode(code) ? code : QString();
}

void registerDefaults(Settings &settings, const QLocale &locale, const QString &plistPath)
{
    // 1. The shipped resource; anything but a dictionary counts as empty.
    const QString path = plistPath.isEmpty() ? defaultsPlistPath() : plistPath;
    QVariantMap defaults;
    if (!path.isEmpty()) {
        const QVariant root = PropertyList::readFile(path);
        if (root.typeId() == QMetaType::QVariantMap)
            defaults = root.toMap();
        else
            qCInfo(lcApp, "Defaults resource not readable: %s", qPrintable(path));
    }

    // 2.-4. Languages and region of the system.
    const QString language = localeLanguageCode(locale);
    const QString region = localeRegionCode(locale);
    // English is the second choice and is not listed twice: a French system gets "fr", "en", an
    // English one only "en".
    QStringList searchLanguages{language};
    if (language != QLatin1String("en"))
        searchLanguages.append(QStringLiteral("en"));
    defaults.insert(SettingsKeys::searchSubtitleLanguages.key(), searchLanguages);
    defaults.insert(SettingsKeys::preferredSubtitleLanguageCode.key(), language);
    defaults.insert(SettingsKeys::preferredAudioLanguageCode.key(), language);
    defaults.insert(SettingsKeys::preferredMetadataLanguageCode.key(), language);
    // Without a region the key is removed, even when the property list has a value for it, so no
    // country is preselected that the system did not name.
    setOrRemove(defaults, SettingsKeys::preferredContentRatingCountryCode.key(),
                region.isEmpty() ? QVariant() : region);

    // 5. The built-in styles, each a fresh instance.
    const FFSubtitleStylePtr defaultStyle = FFSubtitleStyle::defaultSubtitleStyle();
    // The same default style object is first in this list and is encoded again below as the
    // current style, so the two agree at a first start. A list that encodes to nothing leaves the
    // key without a default.
    setOrRemove(defaults, SettingsKeys::subtitleStyles.key(),
                FFSubtitleStyle::encodeListToData(
                    {defaultStyle, FFSubtitleStyle::classicSubtitleStyle(), FFSubtitleStyle::outlinedSubtitleStyle()}));
    setOrRemove(defaults, SettingsKeys::currentSubtitleStyle.key(), defaultStyle->encodeToData());

    // 6. The update checker's interval.
    defaults.insert(SettingsKeys::updateCheckInterval.key(), kUpdateCheckIntervalSeconds);

    // 7. The default export folder, created at every start whatever the stored folder is.
    const QString exportDir = defaultExportDirPath();
    setOrRemove(defaults, SettingsKeys::exportDirURLAsData.key(), encodeExportDirURL(exportDir));
    // `mkpath` also succeeds when the folder is already there. A failure is only logged, and the
    // folder stays registered as the default.
    if (!QDir().mkpath(exportDir))
        qCInfo(lcApp, "Could not create the export folder %s", qPrintable(exportDir));

    // 8. The movie database's addresses first, so that the resource can override them.
    const QVariantMap lorebankDefaults{
        {SettingsKeys::tmdbApiBaseURL.key(), LorebankConfiguration::defaultApiBaseURL},
        {SettingsKeys::tmdbImageBaseURL.key(), LorebankConfiguration::defaultImageBaseURL},
        {SettingsKeys::tmdbWebBaseURL.key(), LorebankConfiguration::defaultWebBaseURL},
        {SettingsKeys::imdbWebBaseURL.key(), LorebankConfiguration::defaultImdbWebBaseURL},
    };
    settings.registerDefaults(lorebankDefaults);
    settings.registerDefaults(defaults);

    // 9.
    registerValueTransformers();
}

int focusedAdvancedControlIndex() { return Settings::instance().intValue(SettingsKeys::focusedAdvancedControlIndex); }

void setFocusedAdvancedControlIndex(int index)
{
    Settings::instance().setValue(SettingsKeys::focusedAdvancedControlIndex, index);
}
