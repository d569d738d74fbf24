#pragma once
// Ready-made lists shared by the interface: languages, text encodings, fonts, subtitle file
// endings, font sizes, and the two texts of the subtitle search languages. Each list is built
// on first use in the locale current then and kept for the process; the two texts follow the
// setting at each read. Main thread.
#include <QCollator>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A language of the choice list. The separator entry (empty code, name "(-") divides the
// preferred languages from all others.
struct LanguageEntry {
    QString code; // ISO 639 code, two letters where the language has them
    QString name; // display name in the current locale

    bool isSeparator() const { return code.isEmpty(); }
    bool operator==(const LanguageEntry &) const = default;
};

// A text encoding: its number (TextEncodings) shown unsigned, and its localized name.
struct EncodingEntry {
    uint code;
    QString name;
};

inline const QString kLanguageSeparatorName = QStringLiteral("(-");

// The 41 languages listed first, in order.
const QStringList &preferredLanguageCodes();
// The endings of subtitle files, without dots, in order.
const QStringList &baseSubtitleFileExtensions();

// Localized comparison of names, as every list here is sorted.
QCollator sortDescriptorsName();

// Preferred languages in their order, the separator entry, then every other named language
// in alphabetical order of its name.
const QList<LanguageEntry> &languagesArray();
// Every encoding of the table, sorted by name.
const QList<EncodingEntry> &encodingsArray();
// Installed font families by their family names (sorted, each once, those beginning with "#"
// left out), each followed by the face name of its bold variant where it has one.
const QStringList &fontsArray();
// The installed family that shows text asked for in `family`: itself when it is installed,
// else the one fontconfig's rules match it with ("Helvetica Neue" is drawn in an installed sans).
QString installedFontFamily(const QString &family);
// "C059" for "C059 [UKWN]": the family name without the foundry Qt adds where several
// foundries make a family of that name.
QString familyWithoutFoundry(const QString &family);
// ".srt", ".en.srt", ... : every base ending, then the same with each language code before it.
const QStringList &subtitleFileExtensionsArray();
// "Extra Small" ... "Very Large", localized, in index order of FontSizeToIndexTransformer.
const QStringList &fontSizeNames();

// `searchSubtitleLanguages` as three-letter codes joined by ",".
QString languageStringForSubtitleSearch();
// `searchSubtitleLanguages` as display names joined by ", ".
QString languageStringForSubtitleSheet();

// The building steps, open for tests.
QList<LanguageEntry> buildLanguagesArray(const QStringList &isoCodes, const QString &localeName);
// `boldFaceName` gives the face name of a family's bold variant, or empty when it has none.
QStringList buildFontNames(QStringList families, const std::function<QString(const QString &)> &boldFaceName);
QString languageStringForSubtitleSearch(const QStringList &codes);
QString languageStringForSubtitleSheet(const QStringList &codes, const QString &localeName = QString());
