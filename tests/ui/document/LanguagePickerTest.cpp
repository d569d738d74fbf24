// The language picker of a track: every language once, the suggested ones first, the search by
// name and code, and the keys.
#include "ui/document/LanguagePicker.h"

#include "app/ReferenceTables.h"
#include "settings/Settings.h"

#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString nameOf(const QString &code)
{
    for (const LanguageEntry &entry : languagesArray())
        if (entry.code == code)
            return entry.name;
    return QString();
}

} // namespace

TEST(LanguagePickerTest, ListsEveryLanguageOnceWithTheSuggestedOnesFirst)
{
    LanguagePicker picker({QStringLiteral("sv"), QStringLiteral("ger"), QStringLiteral("xx"), QStringLiteral("SV")},
                          QString());
    const QStringList shown = picker.shownCodes();
    // Suggested: known codes once, three-letter ones by the list's code, in the order given.
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.mid(0, 2), (QStringList{QStringLiteral("sv"), QStringLiteral("de")}));

    // Then every other language of the list, each name once (two codes ICU names alike, such
    // as "bh" and "bho", were listed twice).
    QSet<QString> names;
    QSet<QString> codes;
    for (const QString &code : shown) {
        EXPECT_FALSE(codes.contains(code)) << code.toStdString();
        codes.insert(code);
        const QString name = nameOf(code);
        EXPECT_FALSE(names.contains(name)) << name.toStdString() << " listed twice";
        names.insert(name);
    }
    for (const LanguageEntry &entry : languagesArray())
        if (!entry.isSeparator())
            EXPECT_TRUE(names.contains(entry.name)) << entry.name.toStdString() << " missing";
    const QCollator collator = sortDescriptorsName();
    for (qsizetype i = 3; i < shown.size(); ++i)
        EXPECT_LE(collator.compare(nameOf(shown.at(i - 1)), nameOf(shown.at(i))), 0) << shown.at(i).toStdString();
    // It fits a small screen: the search does what scrolling a long menu did.
    EXPECT_LE(picker.height(), 460);
}

TEST(LanguagePickerTest, SearchFindsLanguagesByNameAndCode)
{
    struct Case {
        const char *text;
        const char *expected; // among the shown codes, and the one Return picks
        const char *absent; // not among them ("" for no check)
    };
    const Case cases[] = {
        {"czech", "cs", "de"}, // the name, any case
        {"Czech", "cs", ""},
        {"cs", "cs", "de"}, // the two-letter code
        {"cze", "cs", "de"}, // the bibliographic three-letter code
        {"deu", "de", "cs"}, // the terminologic one
        {"ger", "de", "cs"},
        {"  ger ", "de", ""}, // spaces around are not part of the search
        {"hawai", "haw", "de"}, // a language with a three-letter code only
        // A code or a whole name is what the user means, before names that merely hold the
        // letters and come first (Afrihili, Bengali, Low German).
        {"fr", "fr", ""},
        {"eng", "en", ""},
        {"German", "de", ""},
        {"bhoj", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        LanguagePicker picker({QStringLiteral("de")}, QString());
        picker.searchField()->setText(QString::fromUtf8(c.text));
        const QStringList shown = picker.shownCodes();
        if (*c.expected) {
            EXPECT_TRUE(shown.contains(QLatin1String(c.expected))) << shown.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(picker.chosenCode(), QLatin1String(c.expected)) << shown.join(QLatin1Char(' ')).toStdString();
        }
        if (*c.absent)
            EXPECT_FALSE(shown.contains(QLatin1String(c.absent)));
        if (QByteArray(c.text) == "bhoj")
            EXPECT_EQ(shown.size(), 1) << shown.join(QLatin1Char(' ')).toStdString();
    }
    // A name that begins with the text comes before one that only holds it; with none, the
    // first language shown.
    {
        LanguagePicker picker({}, QString());
        picker.searchField()->setText(QStringLiteral("Gree")); // "Ancient Greek" is listed first
        EXPECT_EQ(picker.chosenCode(), QStringLiteral("el"))
            << picker.shownCodes().join(QLatin1Char(' ')).toStdString();
        picker.searchField()->setText(QStringLiteral("erma"));
        EXPECT_EQ(picker.chosenCode(), picker.shownCodes().value(0));
    }
    LanguagePicker picker({}, QString());
    picker.searchField()->setText(QStringLiteral("no such language"));
    EXPECT_TRUE(picker.shownCodes().isEmpty());
    EXPECT_TRUE(picker.chosenCode().isEmpty()) << "nothing to pick";
    QSignalSpy chosen(&picker, &LanguagePicker::languageChosen);
    QTest::keyClick(picker.searchField(), Qt::Key_Return);
    EXPECT_TRUE(chosen.isEmpty());
}

TEST(LanguagePickerTest, KeysMoveAmongTheShownLanguagesAndStopAtTheEnds)
{
    LanguagePicker picker({QStringLiteral("fr"), QStringLiteral("de")}, QStringLiteral("de"));
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QLineEdit *field = picker.searchField();
    EXPECT_EQ(picker.chosenCode(), QStringLiteral("de")) << "opens on the current language";

    // Up from the top stays at the top (it picked the last, unseen entry before).
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(picker.chosenCode(), QStringLiteral("fr"));
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(picker.chosenCode(), QStringLiteral("fr"));
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(picker.chosenCode(), QStringLiteral("de"));
    QTest::keyClick(field, Qt::Key_End);
    const QStringList shown = picker.shownCodes();
    EXPECT_EQ(picker.chosenCode(), shown.last());
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(picker.chosenCode(), shown.last()) << "Down at the end stays there";
    QTest::keyClick(field, Qt::Key_PageUp);
    EXPECT_NE(picker.chosenCode(), shown.last());
    QTest::keyClick(field, Qt::Key_Home);
    EXPECT_EQ(picker.chosenCode(), QStringLiteral("fr"));

    // Typing filters; the keys then move among what is shown; Return picks.
    QTest::keyClicks(field, QStringLiteral("german"));
    EXPECT_TRUE(field->hasFocus());
    ASSERT_FALSE(picker.shownCodes().isEmpty());
    EXPECT_EQ(picker.chosenCode(), picker.shownCodes().first());
    QTest::keyClick(field, Qt::Key_Down);
    const QString second = picker.shownCodes().value(1, picker.shownCodes().first());
    EXPECT_EQ(picker.chosenCode(), second);
    QSignalSpy chosen(&picker, &LanguagePicker::languageChosen);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().toString(), second);
    EXPECT_EQ(picker.result(), QDialog::Accepted);

    // Escape cancels.
    LanguagePicker other({}, QString());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QSignalSpy none(&other, &LanguagePicker::languageChosen);
    QTest::keyClick(other.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(none.isEmpty());
}

TEST(LanguagePickerTest, SuggestsTheUsersLanguagesThenThoseTheMovieUses)
{
    Settings &settings = Settings::instance();
    const auto restore = qScopeGuard([&] {
        settings.remove(SettingsKeys::preferredSubtitleLanguageCode);
        settings.remove(SettingsKeys::searchSubtitleLanguages);
    });
    settings.setValue(SettingsKeys::preferredSubtitleLanguageCode, QStringLiteral("fr"));
    settings.setValue(SettingsKeys::searchSubtitleLanguages, QStringList{QStringLiteral("sv"), QStringLiteral("fr")});
    const QStringList codes = LanguagePicker::suggestedLanguageCodes(
        {QStringLiteral("ger"), QString(), QStringLiteral("fr"), QStringLiteral("xx"), QStringLiteral("haw")});
    ASSERT_GE(codes.size(), 4);
    EXPECT_EQ(codes.mid(0, 2), (QStringList{QStringLiteral("fr"), QStringLiteral("sv")}));
    EXPECT_EQ(codes.count(QStringLiteral("fr")), 1);
    // The movie's languages come after the user's, by the list's codes.
    EXPECT_GT(codes.indexOf(QStringLiteral("de")), codes.indexOf(QStringLiteral("sv")));
    EXPECT_EQ(codes.last(), QStringLiteral("haw"));
    EXPECT_FALSE(codes.contains(QString()));
}
