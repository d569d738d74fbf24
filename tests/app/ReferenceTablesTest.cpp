// The reference lists, their menus and the named value converters, in an English locale.
#include "app/ReferenceTables.h"
#include "app/ValueTransformers.h"
#include "platform/reelcore/FFLanguages.h"
#include "platform/system/TextEncodings.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "ui/app/ReferenceMenus.h"

#include <QMenu>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Compares the shared language, font, encoding and file-ending lists with the menus made from
// them, by position, then runs the converters that turn stored values into text, icons or indexes
// and back. The fixture sets US English before each test because the expected names, such as
// "Swedish", depend on the default locale. The search language test writes to the shared settings
// store, and the codes of its last row stay there afterwards.
class ReferenceTablesTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
};

// An invalid variant becomes an empty string here, so tests that must tell the two apart call
// isValid() instead.
std::string str(const QVariant &v) { return v.toString().toStdString(); }

} // namespace

TEST_F(ReferenceTablesTest, LanguagesListPreferredThenSeparatorThenAlphabetical)
{
    const QList<LanguageEntry> &list = languagesArray();
    // The same address on each call: the list is shared, not rebuilt for its callers.
    EXPECT_EQ(&list, &languagesArray());
    // Stops the test here, as the fixed positions read below would lie past the end of a short
    // list.
    ASSERT_GT(list.size(), 150);
    const char *first[] = {"English", "French", "German", "Italian", "Dutch", "Swedish"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list.at(i).name.toStdString(), first[i]);
    // Layout of the list: preferred codes at 0 to 40, the separator at 41, all other languages
    // from 42.
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ(list.at(i).code, preferredLanguageCodes().at(i)) << i;
    EXPECT_TRUE(list.at(41).isSeparator());
    EXPECT_EQ(list.at(41).name, QLatin1String("(-"));
    // Order is checked with the collator the lists are meant to follow, since comparing by
    // character code would put capitals before small letters and accented letters after z.
    const QCollator collator = sortDescriptorsName();
    QSet<QString> names;
    for (const LanguageEntry &entry : list) {
        EXPECT_FALSE(names.contains(entry.name)) << "listed twice: " << entry.name.toStdString();
        names.insert(entry.name);
    }
    for (qsizetype i = 42; i < list.size(); ++i) {
        EXPECT_FALSE(list.at(i).isSeparator());
        EXPECT_FALSE(preferredLanguageCodes().contains(list.at(i).code)) << list.at(i).code.toStdString();
        // The entry at 42 has the separator before it, so the first pair to compare is 42 and 43.
        if (i > 42) {
            EXPECT_LE(collator.compare(list.at(i - 1).name, list.at(i).name), 0) << list.at(i).name.toStdString();
        }
    }
    // Languages with only a three-letter code are listed by it.
    EXPECT_TRUE(list.contains(LanguageEntry{QStringLiteral("haw"), QStringLiteral("Hawaiian")}));

    // Codes without a display name are left out, and so are preferred ones without a name.
    const QList<LanguageEntry> small = buildLanguagesArray(
        {QStringLiteral("qqq"), QStringLiteral("haw"), QStringLiteral("sv")}, QStringLiteral("sv_SE"));
    // 41 preferred entries, the separator and haw make 43. The preferred ones appear although only
    // sv was passed in; sv is not listed again, and qqq has no name.
    ASSERT_EQ(small.size(), 43);
    // Names follow the locale passed as second argument, not the default one set by the fixture.
    EXPECT_EQ(small.at(5), (LanguageEntry{QStringLiteral("sv"), QStringLiteral("svenska")}));
    EXPECT_EQ(small.at(42), (LanguageEntry{QStringLiteral("haw"), QStringLiteral("hawaiiska")}));
}

TEST_F(ReferenceTablesTest, LanguageMenuHasTheIconItemAndSeparators)
{
    QMenu *menu = languagesMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, languagesMenu());
    EXPECT_EQ(menu->title(), QLatin1String("languages"));
    const QList<QAction *> items = menu->actions();
    // The extra item comes first, so list position i is menu position i + 1: the separator moves
    // from 41 to 42 and the first alphabetical language from 42 to 43.
    ASSERT_EQ(items.size(), languagesArray().size() + 1);
    EXPECT_TRUE(items.at(0)->text().isEmpty());
    EXPECT_TRUE(items.at(42)->isSeparator());
    EXPECT_EQ(items.at(1)->text(), QLatin1String("English"));
    // The action carries the language code, so the choice can be read without going back from the
    // translated name.
    EXPECT_EQ(items.at(1)->data().toString(), QLatin1String("en"));
    EXPECT_EQ(items.at(43)->text(), languagesArray().at(42).name);
}

TEST_F(ReferenceTablesTest, FontListsSkipHashFamiliesAndAddBoldFaces)
{
    const QStringList names = buildFontNames(
        {QStringLiteral("Zeta"), QStringLiteral("#Hidden"), QStringLiteral("alpha"), QStringLiteral("Beta")},
        [](const QString &family) {
            if (family == QLatin1String("Beta"))
                return QStringLiteral("Beta-Bold");
            // The hidden family has a bold face of its own, to show that both names are left out.
            if (family == QLatin1String("#Hidden"))
                return QStringLiteral("#Hidden-Bold");
            return family; // bold is the same font
        });
    // Sorting ignores case: by character code "Beta" would come before "alpha". Zeta and alpha
    // return their own name as bold and are listed once.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("Beta-Bold"),
                           QStringLiteral("Zeta")}));

    const QStringList &installed = fontsArray();
    const qsizetype sans = installed.indexOf(QStringLiteral("DejaVu Sans"));
    // The machine running the tests must have DejaVu Sans installed; without it the position is -1
    // and the checks on its neighbours mean nothing.
    ASSERT_GE(sans, 0);
    // value() gives an empty string past the end, so a missing bold face fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(installed.value(sans + 1), QLatin1String("DejaVuSans-Bold"));
    for (const QString &name : installed) {
        EXPECT_FALSE(name.startsWith(QLatin1Char('#')));
        EXPECT_FALSE(name.endsWith(QLatin1Char(']')))
            << name.toStdString() << ": a family name, not Qt's with its foundry";
        EXPECT_EQ(installed.count(name), 1) << name.toStdString();
    }
    // Only a bracketed part after a name is cut off; "[odd]" has nothing before the bracket and
    // stays whole.
    const std::pair<const char *, const char *> foundries[] = {
        {"C059 [UKWN]", "C059"},
        {"Nimbus Sans [URW]", "Nimbus Sans"},
        {"DejaVu Sans", "DejaVu Sans"},
        {"[odd]", "[odd]"},
    };
    for (const auto &[family, expected] : foundries)
        EXPECT_EQ(familyWithoutFoundry(QString::fromLatin1(family)), QLatin1String(expected));
    // A family the system lacks is drawn in the one fontconfig matches it with, which is installed.
    EXPECT_EQ(installedFontFamily(QStringLiteral("DejaVu Sans")), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(installedFontFamily(QStringLiteral("dejavu sans")), QStringLiteral("DejaVu Sans"));
    // Which font stands in differs between machines, so the test asks only that it is in the
    // installed list.
    EXPECT_TRUE(installed.contains(installedFontFamily(QStringLiteral("Helvetica Neue"))))
        << installedFontFamily(QStringLiteral("Helvetica Neue")).toStdString();
    // No extra first item here, unlike the language menu, so list and menu positions are equal.
    ASSERT_EQ(fontsMenu()->actions().size(), installed.size());
    EXPECT_EQ(fontsMenu()->actions().at(int(sans))->text(), QLatin1String("DejaVu Sans"));
}

TEST_F(ReferenceTablesTest, EncodingsFileEndingsAndSizeNames)
{
    const QList<EncodingEntry> &encodings = encodingsArray();
    EXPECT_EQ(encodings.size(), TextEncodings::all().size());
    const QCollator collator = sortDescriptorsName();
    for (qsizetype i = 1; i < encodings.size(); ++i)
        EXPECT_LE(collator.compare(encodings.at(i - 1).name, encodings.at(i).name), 0);
    // Looks an entry up by code because the list is ordered by name. An unknown code gives an
    // empty string, which fails the comparison.
    const auto named = [&](uint code) {
        for (const EncodingEntry &e : encodings)
            if (e.code == code)
                return e.name;
        return QString();
    };
    EXPECT_EQ(named(12), QLatin1String("Western (Windows Latin 1)"));
    EXPECT_EQ(named(0x94000100u), QLatin1String("Unicode (UTF-16LE)"));

    const QStringList &endings = subtitleFileExtensionsArray();
    const qsizetype n = FFLanguages::languageCodes().size();
    // Ten formats, each with its plain ending followed by one per language code, make groups of n
    // + 1. The .srt group fills 0 to n, so .vtt starts at n + 1.
    EXPECT_EQ(endings.size(), 10 * (n + 1));
    EXPECT_EQ(endings.first(), QLatin1String(".srt"));
    EXPECT_EQ(endings.at(n + 1), QLatin1String(".vtt"));
    for (const char *e : {".en.srt", ".sv.sbv", ".zh.ass", ".itt", ".fr.stl", ".sup", ".de.idx"})
        EXPECT_TRUE(endings.contains(QLatin1String(e))) << e;

    EXPECT_EQ(fontSizeNames(),
              (QStringList{QStringLiteral("Extra Small"), QStringLiteral("Small"), QStringLiteral("Medium"),
                           QStringLiteral("Large"), QStringLiteral("Extra Large"), QStringLiteral("Very Large")}));
}

TEST_F(ReferenceTablesTest, SearchLanguageStringsFollowTheSetting)
{
    struct Row {
        QStringList codes;
        const char *search;
        const char *sheet;
    };
    // An unknown code such as xx is skipped without leaving an empty place between commas. The
    // search string uses the bibliographic three-letter codes: fre, ger and chi, not fra, deu and
    // zho.
    const Row rows[] = {
        {{"sv", "en"}, "swe,eng", "Swedish, English"},
        {{}, "", ""},
        {{"fr", "de", "zh"}, "fre,ger,chi", "French, German, Chinese"},
        {{"haw", "xx", "sv"}, "haw,swe", "Hawaiian, Swedish"},
    };
    Settings &settings = Settings::instance();
    for (const Row &r : rows) {
        // Both strings must be worked out from the setting at each call; a remembered result would
        // fail from the second row on.
        settings.setValue(SettingsKeys::searchSubtitleLanguages, r.codes);
        EXPECT_EQ(languageStringForSubtitleSearch().toStdString(), r.search);
        EXPECT_EQ(languageStringForSubtitleSheet().toStdString(), r.sheet);
    }
    // Codes and locale given as arguments take the place of the setting, which still holds the
    // last row.
    EXPECT_EQ(languageStringForSubtitleSheet({QStringLiteral("sv"), QStringLiteral("en")}, QStringLiteral("de_DE")),
              QStringLiteral("Schwedisch, Englisch"));
}

TEST_F(ReferenceTablesTest, TextConverters)
{
    // The pointer does not own its converter, so the converters must outlive the rows.
    struct Row {
        ValueTransformer *t;
        QVariant in;
        const char *out;
    };
    DataRateToStringTransformer rate;
    DataSizeToStringTransformer size;
    LanguageCodeToNameTransformer language;
    CountryCodeToNameTransformer country;
    // Rates come in kbit/s and change unit at 10000, in steps of 1000. The unit is chosen before
    // rounding: 999999 / 1000 = 999.999, shown as 1000.00 mbit/s. Sizes are bytes in steps of
    // 1024, so 1536 gives 1.5 KB. A missing rate shows dashes, while a rate of zero shows nothing.
    const Row rows[] = {
        {&rate, 128, "128.00 kbit/s"},
        {&rate, 9999, "9999.00 kbit/s"},
        {&rate, 10000, "10.00 mbit/s"},
        {&rate, 999999, "1000.00 mbit/s"},
        {&rate, 2500000, "2.50 gbit/s"},
        {&rate, QVariant(), "---"},
        {&rate, 0, ""},
        {&size, 1536, "1.5 KB"},
        {&size, 1048576, "1.0 MB"},
        {&size, 1610612736.0, "1.5 GB"},
        {&size, 1099511627776.0, "1.0 TB"},
        {&size, 0, ""},
        {&size, QVariant(), ""},
        {&language, QStringLiteral("sv"), "Swedish"},
        {&language, QStringLiteral("ger"), "German"},
        {&country, QStringLiteral("SE"), "Sweden"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(str(r.t->transformedValue(r.in)), r.out) << str(r.in);
    // Checked with isValid() because str() would turn an invalid result into empty text.
    EXPECT_FALSE(language.transformedValue(QStringLiteral("xx")).isValid());
    EXPECT_FALSE(rate.allowsReverseTransformation());

    // A name that matches nothing, or an empty one, gives a fixed fallback instead of an invalid
    // value.
    const Row reverse[] = {
        {&language, QStringLiteral("Swedish"), "sv"},    {&language, QStringLiteral("Hawaiian"), "haw"},
        {&language, QStringLiteral("Klingonish"), "us"}, {&language, QString(), "us"},
        {&country, QStringLiteral("Sweden"), "SE"},      {&country, QStringLiteral("Atlantis"), "US"},
    };
    for (const Row &r : reverse)
        EXPECT_EQ(str(r.t->reverseTransformedValue(r.in)), r.out) << str(r.in);
}

TEST_F(ReferenceTablesTest, IconAndSizeConverters)
{
    struct VolumeRow {
        double volume;
        const char *icon;
    };
    // The limits belong to the lower icon: 0 is still mute and 0.5 still half.
    for (const VolumeRow &r : {VolumeRow{-1, "volumeMute"},
                               {0, "volumeMute"},
                               {0.01, "volumeHalf"},
                               {0.5, "volumeHalf"},
                               {0.51, "volumeFull"},
                               {1, "volumeFull"}})
        EXPECT_EQ(volumeIconName(r.volume).toStdString(), r.icon) << r.volume;
    VolumeToIconTransformer volume;
    EXPECT_FALSE(volume.transformedValue(QVariant()).isValid());
    EXPECT_EQ(volume.transformedValue(0.3).typeId(), QMetaType::QIcon);

    FontSizeToIndexTransformer sizes;
    struct SizeRow {
        double size;
        int index;
    };
    // Sizes go up by 6 from 18, and one between two steps takes the lower: 24.9 gives 1, as 24
    // does. Zero and negative sizes give 2, the place of "Medium" in fontSizeNames().
    for (const SizeRow &r :
         {SizeRow{18, 0}, {24, 1}, {24.9, 1}, {30, 2}, {31, 2}, {36, 3}, {42, 4}, {48, 5}, {0, 2}, {-18, 2}})
        EXPECT_EQ(sizes.transformedValue(r.size).toInt(), r.index) << r.size;
    // Here the index is the input. 6 and -1 lie outside 0 to 5 and give 30, the size at index 2,
    // so both directions share one default.
    for (const SizeRow &r : {SizeRow{18, 0}, {24, 1}, {30, 2}, {48, 5}, {30, 6}, {30, -1}})
        EXPECT_EQ(sizes.reverseTransformedValue(r.index).toInt(), int(r.size)) << r.index;

    FileTypeToIconTransformer fileType;
    EXPECT_FALSE(fileType.transformedValue(QVariant()).isValid());
    // The offscreen platform has no icon theme of its own: use the installed one.
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    // The Adwaita theme must be installed for the lookup below to find an icon.
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    const QVariant icon = fileType.transformedValue(QStringLiteral("srt"));
    ASSERT_EQ(icon.typeId(), QMetaType::QImage);
    EXPECT_EQ(icon.value<QImage>().size(), QSize(32, 32));
}
