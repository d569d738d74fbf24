#pragma once
// ISO 639 language tables compiled from the iso-codes data at build time, and localized
// language and region names from ICU. Everything here is read-only and safe on any thread.
#include <QList>
#include <QString>
#include <QStringList>

struct FFLanguageRecord {
    QString code2; // ISO 639-1 two-letter code, empty when the language has none
    QString code3b; // ISO 639-2/B three-letter bibliographic code
    QString code3t; // ISO 639-2/T terminologic code (equal to code3b for most languages)
    QString name; // English name from the table
};

class FFLanguages {
public:
    // Every two-letter code of the table, sorted.
    static QStringList languageCodes();
    // Every record of the table in its order (sorted by three-letter code).
    static const QList<FFLanguageRecord> &records();
    // Every language of the table by its shortest code (two letters where there are, else the
    // terminologic three), sorted: the list of ISO 639 codes shown to users.
    static QStringList isoLanguageCodes();
};

// Record for a 2- or 3-letter code (ISO 639-1, 639-2/B or 639-2/T, any case); null when unknown.
const FFLanguageRecord *lang_for_code_s(const QString &code);
// Record for a two-letter code only; null when unknown.
const FFLanguageRecord *lang_for_code2(const QString &code);

// Display name of a language code in the given locale (default: the user's, QLocale()) through
// ICU. Takes 2- and 3-letter codes; empty when ICU has no name for the language.
QString languageDisplayName(const QString &code, const QString &localeName = QString());
// Display name of an ISO 3166 region code ("SE") in the given locale; empty when unknown.
QString regionDisplayName(const QString &code, const QString &localeName = QString());
