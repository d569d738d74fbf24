// The ISO 639 table compiled from iso-codes and the ICU display names.
#include "platform/reelcore/FFLanguages.h"

#include <gtest/gtest.h>

TEST(FFLanguages, LooksUpEveryKindOfCodeInAnyCase)
{
    struct Row {
        const char *code;
        const char *code2;
        const char *code3b;
        const char *code3t;
    };
    // An empty code2 marks a language without a two-letter code, as for "haw". Where the two
    // three-letter codes differ, as in "ger" and "deu", either one must lead to the same record.
    const Row rows[] = {
        {"fr", "fr", "fre", "fra"},  {"FRE", "fr", "fre", "fra"}, {"fra", "fr", "fre", "fra"},
        {"ger", "de", "ger", "deu"}, {"Deu", "de", "ger", "deu"}, {"chi", "zh", "chi", "zho"},
        {"zho", "zh", "chi", "zho"}, {"sv", "sv", "swe", "swe"},  {"EN", "en", "eng", "eng"},
        {"haw", "", "haw", "haw"},   {"nb", "nb", "nob", "nob"},  {"tib", "bo", "tib", "bod"},
    };
    for (const Row &r : rows) {
        const FFLanguageRecord *rec = lang_for_code_s(QString::fromLatin1(r.code));
        ASSERT_NE(rec, nullptr) << r.code;
        EXPECT_EQ(rec->code2, QLatin1String(r.code2)) << r.code;
        EXPECT_EQ(rec->code3b, QLatin1String(r.code3b)) << r.code;
        EXPECT_EQ(rec->code3t, QLatin1String(r.code3t)) << r.code;
    }
    // Near misses must give null: the empty string, a single letter, a range such as "qaa-qtz", a
    // longer word and a code holding a digit.
    for (const char *unknown : {"", "x", "xx", "qaa-qtz", "qaa", "engl", "e1"})
        EXPECT_EQ(lang_for_code_s(QString::fromLatin1(unknown)), nullptr) << unknown;

    ASSERT_NE(lang_for_code2(QStringLiteral("De")), nullptr);
    EXPECT_EQ(lang_for_code2(QStringLiteral("De"))->code3b, QLatin1String("ger"));
    // The two-letter lookup ignores case but does not fall back to three-letter codes.
    EXPECT_EQ(lang_for_code2(QStringLiteral("ger")), nullptr);
}

TEST(FFLanguages, EveryCodeOfTheTableFindsItsOwnRecord)
{
    const QStringList codes = FFLanguages::languageCodes();
    EXPECT_GT(codes.size(), 180);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    for (const FFLanguageRecord &rec : FFLanguages::records()) {
        // Comparing addresses, not contents, proves that the lookup hands out the table's own
        // record and that no code leads to a different record.
        EXPECT_EQ(lang_for_code_s(rec.code3b), &rec) << rec.code3b.toStdString();
        EXPECT_EQ(lang_for_code_s(rec.code3t), &rec) << rec.code3t.toStdString();
        // Records without a two-letter code are skipped, since an empty code finds nothing.
        if (!rec.code2.isEmpty()) {
            EXPECT_EQ(lang_for_code2(rec.code2), &rec) << rec.code2.toStdString();
        }
    }
    // Non-ASCII names survive the generation.
    EXPECT_EQ(lang_for_code_s(QStringLiteral("vol"))->name, QString::fromUtf8("Volapük"));
}

TEST(FFLanguages, DisplayNamesComeFromIcuInTheGivenLocale)
{
    struct Row {
        const char *code;
        const char *locale;
        const char *name;
    };
    // Both two-letter and three-letter codes are accepted, in any case, and the "C" locale yields
    // English names. Unknown or malformed codes give an empty string, and so does "en_US", because
    // a locale name is not a language code.
    const Row rows[] = {
        {"sv", "en_US", "Swedish"}, {"swe", "en_US", "Swedish"},
        {"ger", "en", "German"},    {"DEU", "en", "German"},
        {"de", "sv_SE", "tyska"},   {"fre", "de_DE", "Französisch"},
        {"haw", "en", "Hawaiian"},  {"en", "C", "English"},
        {"xx", "en", ""},           {"", "en", ""},
        {"e!", "en", ""},           {"en_US", "en", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(languageDisplayName(QString::fromLatin1(r.code), QString::fromLatin1(r.locale)),
                  QString::fromUtf8(r.name))
            << r.code << " in " << r.locale;

    EXPECT_EQ(regionDisplayName(QStringLiteral("se"), QStringLiteral("en")), QLatin1String("Sweden"));
    EXPECT_EQ(regionDisplayName(QStringLiteral("US"), QStringLiteral("sv")), QString::fromUtf8("USA"));
    // An unknown region must come back empty and not as the code itself, which is what ICU returns
    // when it has no name.
    EXPECT_EQ(regionDisplayName(QStringLiteral("QQ"), QStringLiteral("en")), QString());
}
