#pragma once
// ISO 639 language tables compiled from the iso-codes data at build time.
#include <QString>
#include <QStringList>

struct FFLanguageRecord {
    QString code2;     // ISO 639-1 two-letter code, empty when the language has none
    QString code3b;    // ISO 639-2/B three-letter bibliographic code
    QString code3t;    // ISO 639-2/T terminologic code (equal to code3b for most languages)
    QString name;      // English name from the table
};

class FFLanguages {
public:
    // Every two-letter code of the table, sorted.
    static QStringList languageCodes();
};

// Record for a 2- or 3-letter code (ISO 639-1, 639-2/B or 639-2/T, any case); null when unknown.
const FFLanguageRecord *lang_for_code_s(const QString &code);
// Record for a two-letter code only; null when unknown.
const FFLanguageRecord *lang_for_code2(const QString &code);

// Display name of a language code in the given locale (default: the user's) through ICU.
QString languageDisplayName(const QString &code, const QString &localeName = QString());
