// Registration of the settings' defaults, with an injected locale, resource and home folder.
#include "app/Defaults.h"
#include "app/ValueTransformers.h"
#include "platform/reelcore/FFSubtitleStyle.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A fresh store and a home folder of its own, so the default export folder lands in the
// temporary folder and never in the user's Videos.
class DefaultsTest : public ::testing::Test {
protected:
    // The environment is changed before the store is made and before registration asks for the
    // home folder. The configuration folder moves too, since a user's own desktop settings there
    // could name another Videos folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("Lumivane.conf")));
        exportDir = home + QStringLiteral("/Videos/Lumivane");
        // Nothing writes this file, so a registration given this path has only the computed
        // defaults.
        noResource = dir.filePath(QStringLiteral("missing.plist"));
    }

    QString writeResource(const QByteArray &body)
    {
        return TestMedia::writeFile(dir.filePath(QStringLiteral("Defaults.plist")), body);
    }

    // Declared before the store and so destroyed after it: the folder is still there while the
    // store closes.
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    QString exportDir;
    QString noResource;
};

} // namespace

TEST_F(DefaultsTest, LanguageAndRegionComeFromTheLocale)
{
    // One locale and what it should lead to; a null region means that the country setting must
    // have no value at all.
    struct Row {
        const char *locale;
        QStringList search;
        const char *language;
        const char *region;
    };
    // English follows the locale's own language in the search list but is not repeated for an
    // English locale: sv_SE gives sv and en, en_US gives en alone.
    const Row rows[] = {
        {"en_US", {"en"}, "en", "US"},           {"sv_SE", {"sv", "en"}, "sv", "SE"},
        {"de_AT", {"de", "en"}, "de", "AT"},     {"C", {"en"}, "en", nullptr}, // no region: no default at all
        {"es_419", {"es", "en"}, "es", nullptr}, // a region that is not a country code
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.locale);
        // A store file for each row, so that no row can pass on what an earlier one left behind.
        Settings fresh(dir.filePath(QStringLiteral("%1.conf").arg(QLatin1String(r.locale))));
        registerDefaults(fresh, QLocale(QString::fromLatin1(r.locale)), noResource);
        EXPECT_EQ(fresh.stringListValue(SettingsKeys::searchSubtitleLanguages), r.search);
        // The three language settings take only the first language, without the added English.
        for (const SettingKey &key :
             {SettingsKeys::preferredSubtitleLanguageCode, SettingsKeys::preferredAudioLanguageCode,
              SettingsKeys::preferredMetadataLanguageCode})
            EXPECT_EQ(fresh.stringValue(key), QLatin1String(r.language)) << key.name;
        if (r.region)
            EXPECT_EQ(fresh.stringValue(SettingsKeys::preferredContentRatingCountryCode), QLatin1String(r.region));
        else
            EXPECT_FALSE(fresh.hasValue(SettingsKeys::preferredContentRatingCountryCode));
        // No resource is read here, so this value comes from the registration itself, whatever the
        // locale.
        EXPECT_EQ(fresh.intValue(SettingsKeys::updateCheckInterval), 86400);
    }
}

// Stored values and defaults are separate layers: a read takes the stored value first and falls
// back to the default.
TEST_F(DefaultsTest, StoredValueWinsAndItsRemovalBringsTheDefaultBack)
{
    registerDefaults(*settings, QLocale(QStringLiteral("sv_SE")), noResource);
    settings->setValue(SettingsKeys::searchSubtitleLanguages, QStringList{QStringLiteral("de")});
    EXPECT_EQ(settings->stringListValue(SettingsKeys::searchSubtitleLanguages), QStringList{QStringLiteral("de")});
    // Read back from the file by a second store, as the next launch would.
    Settings reread(settings->filePath());
    // No defaults are registered in this second store, so the list can only have come from the
    // file.
    EXPECT_EQ(reread.stringListValue(SettingsKeys::searchSubtitleLanguages), QStringList{QStringLiteral("de")});
    settings->remove(SettingsKeys::searchSubtitleLanguages);
    EXPECT_EQ(settings->stringListValue(SettingsKeys::searchSubtitleLanguages),
              (QStringList{QStringLiteral("sv"), QStringLiteral("en")}));
    // The default answers the read above although nothing is stored, which is why hasStoredValue
    // is asked and not hasValue.
    EXPECT_FALSE(settings->hasStoredValue(SettingsKeys::searchSubtitleLanguages));
}

TEST_F(DefaultsTest, ComputedValuesReplaceTheResourceAndTheRestOfItStays)
{
    // The resource mixes keys that registration computes from the locale (the first three), plain
    // settings that it should pass through, and a key read below by its bare name.
    const QString path = writeResource(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>searchSubtitleLanguages</key><array><string>fr</string></array>
  <key>preferredContentRatingCountryCode</key><string>FR</string>
  <key>preferredAudioLanguageCode</key><string>fr</string>
  <key>autoPlayOnOpen</key><false/>
  <key>subtitleFontSize</key><real>42.5</real>
  <key>someFutureKey</key><integer>7</integer>
</dict></plist>)");
    registerDefaults(*settings, QLocale(QLocale::C), path);
    // The C locale yields only English, so any French left here would mean that the resource had
    // won over the computed value.
    EXPECT_EQ(settings->stringListValue(SettingsKeys::searchSubtitleLanguages), QStringList{QStringLiteral("en")});
    EXPECT_EQ(settings->stringValue(SettingsKeys::preferredAudioLanguageCode), QLatin1String("en"));
    // No region in the locale removes the resource's value too.
    EXPECT_FALSE(settings->hasValue(SettingsKeys::preferredContentRatingCountryCode));
    // Asked first, so that the false read next is known to be a registered value and not just a
    // missing one.
    EXPECT_TRUE(settings->hasValue(SettingsKeys::autoPlayOnOpen));
    EXPECT_FALSE(settings->boolValue(SettingsKeys::autoPlayOnOpen));
    EXPECT_DOUBLE_EQ(settings->doubleValue(SettingsKeys::subtitleFontSize), 42.5);
    EXPECT_EQ(settings->valueForName(QStringLiteral("someFutureKey")).toInt(), 7);
}

TEST_F(DefaultsTest, MissingOrBrokenResourceCountsAsEmpty)
{
    for (const QString &path :
         {noResource, writeResource("<plist><dict><key>x</key>"), writeResource("<plist><array/></plist>")}) {
        Settings fresh(dir.filePath(QStringLiteral("fresh.conf")));
        registerDefaults(fresh, QLocale(QStringLiteral("en_US")), path);
        // With nothing taken from a resource this switch has no value, while the languages and the
        // style library, which do not depend on it, are still registered.
        EXPECT_FALSE(fresh.hasValue(SettingsKeys::autoPlayOnOpen));
        EXPECT_EQ(fresh.stringListValue(SettingsKeys::searchSubtitleLanguages), QStringList{QStringLiteral("en")});
        EXPECT_FALSE(fresh.dataValue(SettingsKeys::subtitleStyles).isEmpty());
    }
}

TEST_F(DefaultsTest, ShippedResourceHoldsTheSwitches)
{
    // Stops the test at once if the shipped resource is not found, since the checks below would
    // then fail for lack of it.
    ASSERT_FALSE(defaultsPlistPath().isEmpty());
    // Called without a path, unlike in the other tests, so the program's own resource is used.
    registerDefaults(*settings, QLocale(QStringLiteral("en_US")));
    for (const SettingKey &key :
         {SettingsKeys::autoPlayOnOpen, SettingsKeys::loadExternalSubtitles, SettingsKeys::loadEmbeddedSubtitles}) {
        EXPECT_TRUE(settings->hasValue(key)) << key.name;
        EXPECT_TRUE(settings->boolValue(key)) << key.name;
    }
    // Only the presence of these is checked, so their shipped values can change without breaking
    // the test.
    for (const SettingKey &key :
         {SettingsKeys::centerNewWindows, SettingsKeys::automaticallyFetchMetadata, SettingsKeys::autoPlayOnFullscreen,
          SettingsKeys::mouseScrollToControlVolume, SettingsKeys::subtitleFont, SettingsKeys::subtitleFontSize})
        EXPECT_TRUE(settings->hasValue(key)) << key.name;
    // A remembered offset comes back only when the user asks for it.
    EXPECT_TRUE(settings->hasValue(SettingsKeys::rememberSubtitlesTimeOffset));
    EXPECT_FALSE(settings->boolValue(SettingsKeys::rememberSubtitlesTimeOffset));
    EXPECT_GT(settings->doubleValue(SettingsKeys::subtitleFontSize), 0);
}

// Both settings hold encoded styles, so they are decoded and compared by content through the
// pointers, not by identity.
TEST_F(DefaultsTest, BuiltInStylesAreTheDefaultLibraryAndCurrentStyle)
{
    registerDefaults(*settings, QLocale(QStringLiteral("en_US")), noResource);
    const auto library = FFSubtitleStyle::decodeListFromData(settings->dataValue(SettingsKeys::subtitleStyles));
    ASSERT_TRUE(library.has_value());
    // The count must hold before the entries are read by index. The order matters as well:
    // default, classic, outlined.
    ASSERT_EQ(library->size(), 3);
    EXPECT_EQ(*library->at(0), *FFSubtitleStyle::defaultSubtitleStyle());
    EXPECT_EQ(*library->at(1), *FFSubtitleStyle::classicSubtitleStyle());
    EXPECT_EQ(*library->at(2), *FFSubtitleStyle::outlinedSubtitleStyle());
    EXPECT_EQ(library->at(2)->uid, kOutlinedSubtitleStyleUid);
    // The current style is a full encoded style under its own key, not a position in the library.
    const auto current = FFSubtitleStyle::decodeFromData(settings->dataValue(SettingsKeys::currentSubtitleStyle));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(*current, *FFSubtitleStyle::defaultSubtitleStyle());
}

// Registration makes the default folder on disk as well as naming it in the settings, and does so
// even when the user exports elsewhere.
TEST_F(DefaultsTest, ExportFolderIsCreatedAtEveryRegistration)
{
    registerDefaults(*settings, QLocale(QStringLiteral("en_US")), noResource);
    EXPECT_TRUE(QFileInfo(exportDir).isDir());
    EXPECT_EQ(decodeExportDirURL(settings->dataValue(SettingsKeys::exportDirURLAsData)), exportDir);
    EXPECT_EQ(defaultExportDirPath(), exportDir);

    // Deleted between launches, and a stored folder elsewhere: the next start makes it again.
    ASSERT_TRUE(QDir(exportDir).removeRecursively());
    // The stored folder now differs from the default one, so the two checks at the end can tell
    // them apart: the default folder exists again and the stored choice is untouched.
    settings->setValue(SettingsKeys::exportDirURLAsData, encodeExportDirURL(dir.path()));
    // A second store on the same file stands for the next start of the program.
    Settings nextLaunch(settings->filePath());
    registerDefaults(nextLaunch, QLocale(QStringLiteral("en_US")), noResource);
    EXPECT_TRUE(QFileInfo(exportDir).isDir());
    EXPECT_EQ(decodeExportDirURL(nextLaunch.dataValue(SettingsKeys::exportDirURLAsData)), dir.path());
}

// Nothing is registered in this test, so the folder and the stored value can only come from
// defaultExportDir itself.
TEST_F(DefaultsTest, DefaultExportDirBecomesTheStoredFolderAndDropsTheBookmark)
{
    // Both settings start out pointing elsewhere. The call has to replace the URL and remove the
    // bookmark, so that neither still names the old folder.
    settings->setValue(SettingsKeys::bookmarkData, QByteArray("/somewhere/else"));
    settings->setValue(SettingsKeys::exportDirURLAsData, encodeExportDirURL(QStringLiteral("/somewhere/else")));
    const QUrl url = defaultExportDir(*settings);
    EXPECT_EQ(url, QUrl::fromLocalFile(exportDir));
    EXPECT_FALSE(settings->hasValue(SettingsKeys::bookmarkData));
    // A registered default would satisfy hasValue too, so this asks for a value that was really
    // written.
    EXPECT_TRUE(settings->hasStoredValue(SettingsKeys::exportDirURLAsData));
    EXPECT_EQ(decodeExportDirURL(settings->dataValue(SettingsKeys::exportDirURLAsData)), exportDir);
    EXPECT_TRUE(QFileInfo(exportDir).isDir());
}

TEST_F(DefaultsTest, ExportDirUrlEncodingRoundTrips)
{
    // The space, the letter outside ASCII and the characters # ? % have to be escaped in a URL; a
    // bare # would start a fragment and cut the path short. The root folder is a path that is
    // nothing but its slash.
    for (const QString &folder : {QStringLiteral("/tmp/a b/ü#?%"), QStringLiteral("/")})
        EXPECT_EQ(decodeExportDirURL(encodeExportDirURL(folder)), folder);
    // Empty data, a URL that is not a local file and plain text all decode to an empty path.
    for (const QByteArray &bad : {QByteArray(), QByteArray("http://example.com/x"), QByteArray("not a url")})
        EXPECT_EQ(decodeExportDirURL(bad), QString()) << bad.constData();
}

TEST_F(DefaultsTest, ConvertersAreRegisteredByNameAndTheFocusIndexIsStored)
{
    registerDefaults(*settings, QLocale(QStringLiteral("en_US")), noResource);
    // Converters are looked up by these strings, so a renamed or unregistered one shows up here as
    // null.
    for (const char *name : {"LanguageCodeToNameTransformer", "CountryCodeToNameTransformer",
                             "DataRateToStringTransformer", "DataSizeToStringTransformer", "FileTypeToIconTransformer",
                             "VolumeToIconTransformer", "FontSizeToIndexTransformer"})
        EXPECT_NE(ValueTransformer::valueTransformerForName(QString::fromLatin1(name)), nullptr) << name;

    // These functions take no store. The last check reads the index from the shared
    // Settings::instance(), not from the fixture's store.
    EXPECT_EQ(focusedAdvancedControlIndex(), 0);
    setFocusedAdvancedControlIndex(1);
    EXPECT_EQ(focusedAdvancedControlIndex(), 1);
    EXPECT_EQ(Settings::instance().intValue(SettingsKeys::focusedAdvancedControlIndex), 1);
}
