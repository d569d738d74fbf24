// Placeholder until the table generated from iso-codes lands.
#include "platform/reelcore/FFLanguages.h"

QStringList FFLanguages::languageCodes() { return {}; }
const FFLanguageRecord *lang_for_code_s(const QString &) { return nullptr; }
const FFLanguageRecord *lang_for_code2(const QString &) { return nullptr; }
QString languageDisplayName(const QString &code, const QString &) { return code; }
