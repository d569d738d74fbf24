/*
 * Looks up language records by code and turns language and region codes into localized names. The
 * compiled-in table is unpacked once, on first use, into one list of records plus sorted code
 * lists and hashes that point into it by index. The lookup functions only read those, while the
 * display functions check the code's form and ask ICU for the name.
 */
#include "platform/reelcore/FFLanguages.h"

#include <QHash>
#include <QLocale>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace {

struct RawRecord {
    const char *code2;
    const char *code3b;
    const char *code3t;
    const char *name;
};

const RawRecord kTable[] = {
#include "ISO639Table.inc"
};

struct Tables {
    QList<FFLanguageRecord> records;
    QStringList codes2;
    QStringList isoCodes;
    QHash<QString, qsizetype> byCode; // lower-case 2- and 3-letter codes -> index in records
    QHash<QString, qsizetype> byCode2;
};

const Tables &tables()
{
    // Built on the first call and never changed afterwards, so record pointers and references
    // handed out stay valid until the program's static data is destroyed.
    static const Tables t = [] {
        Tables t;
        for (const RawRecord &raw : kTable) {
            FFLanguageRecord rec{QString::fromLatin1(raw.code2), QString::fromLatin1(raw.code3b),
                                 QString::fromLatin1(raw.code3t), QString::fromUtf8(raw.name)};
            // The record's position once appended below. The append comes last because it moves
            // the record's strings away, and the hashes need them first.
            const qsizetype index = t.records.size();
            if (!rec.code2.isEmpty()) {
                t.codes2.append(rec.code2);
                t.byCode2.insert(rec.code2, index);
                t.byCode.insert(rec.code2, index);
            }
            t.isoCodes.append(rec.code2.isEmpty() ? rec.code3t : rec.code2);
            t.byCode.insert(rec.code3b, index);
            t.byCode.insert(rec.code3t, index);
            t.records.append(std::move(rec));
        }
        t.codes2.sort();
        t.isoCodes.sort();
        return t;
    }();
    return t;
}

// Also true for an empty string, so callers check the length as well.
bool isAsciiLetters(const QString &s)
{
    for (QChar c : s) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

icu::Locale displayLocale(const QString &localeName)
{
    // An empty name means the user's locale. Qt calls the neutral one "C", which names no
    // language, so English stands in for it.
    QString name = localeName.isEmpty() ? QLocale().name() : localeName;
    if (name == QLatin1String("C") || name == QLatin1String("POSIX"))
        name = QStringLiteral("en");
    return icu::Locale(name.toLatin1().constData());
}

QString toQString(const icu::UnicodeString &s)
{
    // Both sides hold UTF-16, so the units are copied as they are. The length is passed because
    // ICU's buffer need not end with a null.
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

} // namespace

QStringList FFLanguages::languageCodes() { return tables().codes2; }

const QList<FFLanguageRecord> &FFLanguages::records() { return tables().records; }

QStringList FFLanguages::isoLanguageCodes() { return tables().isoCodes; }

// With a German record of de, ger and deu, "de", "GER" and "deu" all lead to that same record.
const FFLanguageRecord *lang_for_code_s(const QString &code)
{
    if (code.size() < 2 || code.size() > 3)
        return nullptr;
    const Tables &t = tables();
    const auto it = t.byCode.constFind(code.toLower());
    return it == t.byCode.constEnd() ? nullptr : &t.records.at(*it);
}

const FFLanguageRecord *lang_for_code2(const QString &code)
{
    if (code.size() != 2)
        return nullptr;
    const Tables &t = tables();
    const auto it = t.byCode2.constFind(code.toLower());
    return it == t.byCode2.constEnd() ? nullptr : &t.records.at(*it);
}

QString languageDisplayName(const QString &code, const QString &localeName)
{
    // Only plain letters may reach the ICU locale name, where a character such as "_" would
    // separate subtags.
    if (code.size() < 2 || code.size() > 3 || !isAsciiLetters(code))
        return {};
    // A code missing from the table stays as typed, in lower case, and ICU is still asked about
    // it.
    QString lang = code.toLower();
    // ICU knows the two-letter code where there is one, and the terminologic code otherwise.
    if (const FFLanguageRecord *rec = lang_for_code_s(lang))
        lang = rec->code2.isEmpty() ? rec->code3t : rec->code2;
    icu::UnicodeString name;
    icu::Locale(lang.toLatin1().constData()).getDisplayLanguage(displayLocale(localeName), name);
    const QString result = toQString(name);
    // Without a name ICU hands the code back.
    if (result.isEmpty() || result.compare(lang, Qt::CaseInsensitive) == 0)
        return {};
    return result;
}

QString regionDisplayName(const QString &code, const QString &localeName)
{
    if (code.size() != 2 || !isAsciiLetters(code))
        return {};
    const QString region = code.toUpper();
    icu::UnicodeString name;
    // The undetermined language "und" fills the language slot, since only the region is read: "se"
    // becomes "SE" and gives "Sweden" in English.
    icu::Locale("und", region.toLatin1().constData()).getDisplayCountry(displayLocale(localeName), name);
    const QString result = toQString(name);
    if (result.isEmpty() || result.compare(region, Qt::CaseInsensitive) == 0)
        return {};
    return result;
}
