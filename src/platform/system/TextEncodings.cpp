/*
 * Turns bytes into text through ICU, with the converter chosen by a number that can be stored. One
 * constant table ties number, ICU name, charset name and display name together, and the lookups
 * search it. A charset name is compared with the table's own names first; only then does ICU
 * resolve it as an alias, which is looked up in a map built once. Both public decode functions
 * share one routine and differ only in what happens to invalid input.
 */
#include "platform/system/TextEncodings.h"

#include <QCoreApplication>
#include <QHash>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <climits>
#include <memory>

namespace {

// Sets the top bit, so the result is negative as an int: cf(0x0A02) is 0x80000A02, held as
// -2147481086.
constexpr int cf(unsigned cfEncoding) { return static_cast<int>(0x80000000u | cfEncoding); }
// Adds nothing, so the argument must be the complete number: ns(0x90000100) is held as
// -1879047936.
constexpr int ns(unsigned nsEncoding) { return static_cast<int>(nsEncoding); }

// One row per ICU converter; no two rows share a converter, so a charset name has one number.
const QList<TextEncoding> kEncodings = {
    // Unicode and ASCII
    {1, "US-ASCII", "us-ascii", QT_TRANSLATE_NOOP("TextEncodings", "Western (ASCII)")},
    {4, "UTF-8", "utf-8", QT_TRANSLATE_NOOP("TextEncodings", "Unicode (UTF-8)")},
    {10, "UTF-16", "utf-16", QT_TRANSLATE_NOOP("TextEncodings", "Unicode (UTF-16)")},
    {ns(0x90000100u), "UTF-16BE", "utf-16be", QT_TRANSLATE_NOOP("TextEncodings", "Unicode (UTF-16BE)")},
    {ns(0x94000100u), "UTF-16LE", "utf-16le", QT_TRANSLATE_NOOP("TextEncodings", "Unicode (UTF-16LE)")},
    {ns(0x8c000100u), "UTF-32", "utf-32", QT_TRANSLATE_NOOP("TextEncodings", "Unicode (UTF-32)")},
    {ns(0x98000100u), "UTF-32BE", "utf-32be", QT_TRANSLATE_NOOP("TextEncodings", "Unicode (UTF-32BE)")},
    {ns(0x9c000100u), "UTF-32LE", "utf-32le", QT_TRANSLATE_NOOP("TextEncodings", "Unicode (UTF-32LE)")},
    // Western European
    {5, "ISO-8859-1", "iso-8859-1", QT_TRANSLATE_NOOP("TextEncodings", "Western (ISO Latin 1)")},
    {12, "ibm-5348_P100-1997", "windows-1252", QT_TRANSLATE_NOOP("TextEncodings", "Western (Windows Latin 1)")},
    {30, "macos-0_2-10.2", "macintosh", QT_TRANSLATE_NOOP("TextEncodings", "Western (Mac OS Roman)")},
    {cf(0x020F), "ibm-923_P100-1998", "iso-8859-15", QT_TRANSLATE_NOOP("TextEncodings", "Western (ISO Latin 9)")},
    {cf(0x0203), "ibm-913_P100-2000", "iso-8859-3", QT_TRANSLATE_NOOP("TextEncodings", "Western (ISO Latin 3)")},
    {cf(0x020E), "iso-8859_14-1998", "iso-8859-14", QT_TRANSLATE_NOOP("TextEncodings", "Celtic (ISO Latin 8)")},
    {cf(0x020A), "iso-8859_10-1998", "iso-8859-10", QT_TRANSLATE_NOOP("TextEncodings", "Nordic (ISO Latin 6)")},
    // Central European and Baltic
    {9, "ibm-912_P100-1995", "iso-8859-2", QT_TRANSLATE_NOOP("TextEncodings", "Central European (ISO Latin 2)")},
    {15, "ibm-5346_P100-1998", "windows-1250",
     QT_TRANSLATE_NOOP("TextEncodings", "Central European (Windows Latin 2)")},
    {cf(0x001D), "macos-29-10.2", "x-mac-centraleurroman",
     QT_TRANSLATE_NOOP("TextEncodings", "Central European (Mac OS)")},
    {cf(0x0204), "ibm-914_P100-1995", "iso-8859-4", QT_TRANSLATE_NOOP("TextEncodings", "Baltic (ISO Latin 4)")},
    {cf(0x020D), "ibm-921_P100-1995", "iso-8859-13", QT_TRANSLATE_NOOP("TextEncodings", "Baltic (ISO Latin 7)")},
    {cf(0x0507), "ibm-9449_P100-2002", "windows-1257", QT_TRANSLATE_NOOP("TextEncodings", "Baltic (Windows)")},
    // Cyrillic
    {11, "ibm-5347_P100-1998", "windows-1251", QT_TRANSLATE_NOOP("TextEncodings", "Cyrillic (Windows)")},
    {cf(0x0205), "ibm-915_P100-1995", "iso-8859-5", QT_TRANSLATE_NOOP("TextEncodings", "Cyrillic (ISO 8859-5)")},
    {cf(0x0A02), "ibm-878_P100-1996", "koi8-r", QT_TRANSLATE_NOOP("TextEncodings", "Cyrillic (KOI8-R)")},
    {cf(0x0A08), "ibm-1168_P100-2002", "koi8-u", QT_TRANSLATE_NOOP("TextEncodings", "Ukrainian (KOI8-U)")},
    {cf(0x0007), "macos-7_3-10.2", "x-mac-cyrillic", QT_TRANSLATE_NOOP("TextEncodings", "Cyrillic (Mac OS)")},
    // Greek and Turkish
    {13, "ibm-5349_P100-1998", "windows-1253", QT_TRANSLATE_NOOP("TextEncodings", "Greek (Windows)")},
    {cf(0x0207), "ibm-9005_X110-2007", "iso-8859-7", QT_TRANSLATE_NOOP("TextEncodings", "Greek (ISO 8859-7)")},
    {cf(0x0006), "macos-6_2-10.4", "x-mac-greek", QT_TRANSLATE_NOOP("TextEncodings", "Greek (Mac OS)")},
    {14, "ibm-5350_P100-1998", "windows-1254", QT_TRANSLATE_NOOP("TextEncodings", "Turkish (Windows Latin 5)")},
    {cf(0x0209), "ibm-920_P100-1995", "iso-8859-9", QT_TRANSLATE_NOOP("TextEncodings", "Turkish (ISO Latin 5)")},
    {cf(0x0023), "macos-35-10.2", "x-mac-turkish", QT_TRANSLATE_NOOP("TextEncodings", "Turkish (Mac OS)")},
    // Hebrew, Arabic, Vietnamese, Thai
    {cf(0x0505), "ibm-9447_P100-2002", "windows-1255", QT_TRANSLATE_NOOP("TextEncodings", "Hebrew (Windows)")},
    {cf(0x0208), "ibm-5012_P100-1999", "iso-8859-8", QT_TRANSLATE_NOOP("TextEncodings", "Hebrew (ISO 8859-8)")},
    {cf(0x0506), "ibm-9448_X100-2005", "windows-1256", QT_TRANSLATE_NOOP("TextEncodings", "Arabic (Windows)")},
    {cf(0x0206), "ibm-1089_P100-1995", "iso-8859-6", QT_TRANSLATE_NOOP("TextEncodings", "Arabic (ISO 8859-6)")},
    {cf(0x0508), "ibm-5354_P100-1998", "windows-1258", QT_TRANSLATE_NOOP("TextEncodings", "Vietnamese (Windows)")},
    {cf(0x041D), "windows-874-2000", "windows-874", QT_TRANSLATE_NOOP("TextEncodings", "Thai (Windows, DOS)")},
    {cf(0x020B), "iso-8859_11-2001", "iso-8859-11", QT_TRANSLATE_NOOP("TextEncodings", "Thai (ISO 8859-11)")},
    // Japanese
    {8, "ibm-943_P15A-2003", "shift_jis", QT_TRANSLATE_NOOP("TextEncodings", "Japanese (Shift JIS)")},
    {3, "euc-jp-2007", "euc-jp", QT_TRANSLATE_NOOP("TextEncodings", "Japanese (EUC)")},
    {21, "ISO_2022,locale=ja,version=0", "iso-2022-jp", QT_TRANSLATE_NOOP("TextEncodings", "Japanese (ISO 2022-JP)")},
    // Chinese
    {cf(0x0632), "gb18030", "gb18030", QT_TRANSLATE_NOOP("TextEncodings", "Chinese (GB 18030)")},
    {cf(0x0421), "windows-936-2000", "gbk", QT_TRANSLATE_NOOP("TextEncodings", "Chinese (GBK)")},
    {cf(0x0830), "ISO_2022,locale=zh,version=0", "iso-2022-cn",
     QT_TRANSLATE_NOOP("TextEncodings", "Chinese (ISO 2022-CN)")},
    {cf(0x0A03), "windows-950-2000", "big5", QT_TRANSLATE_NOOP("TextEncodings", "Traditional Chinese (Big 5)")},
    {cf(0x0A06), "ibm-1375_P100-2008", "big5-hkscs",
     QT_TRANSLATE_NOOP("TextEncodings", "Traditional Chinese (Big 5 HKSCS)")},
    // Korean
    {cf(0x0940), "ibm-970_P110_P110-2006_U2", "euc-kr", QT_TRANSLATE_NOOP("TextEncodings", "Korean (EUC)")},
    {cf(0x0422), "windows-949-2000", "windows-949", QT_TRANSLATE_NOOP("TextEncodings", "Korean (Windows, DOS)")},
    {cf(0x0840), "ISO_2022,locale=ko,version=0", "iso-2022-kr",
     QT_TRANSLATE_NOOP("TextEncodings", "Korean (ISO 2022-KR)")},
};

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Null when ICU does not have the converter. ICU warnings are not failures, so a name that is
// merely ambiguous still opens.
ConverterPtr openConverter(const char *name)
{
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr conv(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    return conv;
}

// ICU's own name for the converter an alias stands for ("latin1" -> "ISO-8859-1").
QByteArray canonicalConverterName(const QByteArray &alias)
{
    // The converter is opened just to ask for its name. That name belongs to the converter, which
    // closes on return, so it is copied into the byte array.
    ConverterPtr conv = openConverter(alias.constData());
    if (!conv)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const char *name = ucnv_getName(conv.get(), &status);
    return U_SUCCESS(status) && name ? QByteArray(name) : QByteArray();
}

// Built on the first call, since it opens a converter for each row; later calls, from other
// threads too, get the finished map.
const QHash<QByteArray, int> &numbersByConverter()
{
    static const QHash<QByteArray, int> table = [] {
        QHash<QByteArray, int> t;
        for (const TextEncoding &e : kEncodings) {
            // Keyed by the name ICU reports, not by the table's spelling, because
            // canonicalConverterName() produces the same form for a looked-up alias. A row whose
            // converter ICU lacks is left out.
            const QByteArray canonical = canonicalConverterName(e.icuName);
            if (!canonical.isEmpty())
                t.insert(canonical, e.number);
        }
        return t;
    }();
    return table;
}

} // namespace

namespace TextEncodings {

// The table is filled during static initialization, so code that runs in another file's static
// initializers must not rely on it.
const QList<TextEncoding> &all() { return kEncodings; }

// The pointer leads into the constant table and stays valid while the program runs; callers must
// not delete it.
const TextEncoding *forNumber(int number)
{
    for (const TextEncoding &e : kEncodings) {
        if (e.number == number)
            return &e;
    }
    return nullptr;
}

int numberForCharsetName(const QString &name)
{
    // Characters outside Latin-1 become question marks here, so a name that contains them finds no
    // row. For " latin1 " the trimmed key equals no table name, ICU resolves it to "ISO-8859-1",
    // and the map gives 5.
    const QByteArray key = name.trimmed().toLatin1();
    if (key.isEmpty())
        return -1;
    // The direct comparison spares opening a converter for the names in the table, and it gives
    // the number even where ICU lacks that converter.
    for (const TextEncoding &e : kEncodings) {
        if (key.compare(e.mimeName, Qt::CaseInsensitive) == 0 || key.compare(e.icuName, Qt::CaseInsensitive) == 0)
            return e.number;
    }
    const QByteArray canonical = canonicalConverterName(key);
    return canonical.isEmpty() ? -1 : numbersByConverter().value(canonical, -1);
}

} // namespace TextEncodings

namespace {

// Decodes with ICU; `replacing` substitutes U+FFFD for every unit that is not valid, else the
// first one fails the whole decode.
bool decodeWith(const QByteArray &bytes, int number, bool replacing, QString *out)
{
    const TextEncoding *encoding = TextEncodings::forNumber(number);
    if (!encoding || bytes.size() > INT_MAX / 2)
        return false;
    ConverterPtr conv = openConverter(encoding->icuName);
    if (!conv)
        return false;
    // ICU functions do nothing when the status passed in is already a failure, so it must start
    // clear.
    UErrorCode status = U_ZERO_ERROR;
    // ICU's substitute for a bad sequence in Unicode text is U+FFFD.
    ucnv_setToUCallBack(conv.get(), replacing ? UCNV_TO_U_CALLBACK_SUBSTITUTE : UCNV_TO_U_CALLBACK_STOP, nullptr,
                        nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return false;

    const int32_t sourceLength = int32_t(bytes.size());
    // A first guess at the room, in UTF-16 units: two for each byte and two spare, so 10 bytes get
    // 22. The content is left uninitialized because the converter overwrites it.
    QString text(qsizetype(sourceLength) * 2 + 2, Qt::Uninitialized);
    int32_t length = ucnv_toUChars(conv.get(), reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                                   bytes.constData(), sourceLength, &status);
    // On overflow `length` is the full length needed, so the second pass fits; the extra unit is
    // for the terminating null. Without clearing the status the second call would return at once,
    // and the reset makes the converter start from the first byte with no leftover state.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        text.resize(length + 1);
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(conv.get());
        length = ucnv_toUChars(conv.get(), reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                               bytes.constData(), sourceLength, &status);
    }
    // A stop callback reports illegal, unassigned and truncated sequences as failures.
    if (U_FAILURE(status))
        return false;
    // Cuts the unused part of the buffer: three ASCII bytes get 8 units, of which 3 remain.
    text.truncate(length);
    // Some converters pass the byte-order mark on as a character: EF BB BF 41 in UTF-8 gives
    // U+FEFF and "A", and only "A" is kept. One mark at most is removed. `out` is assigned after
    // this, past the last failure return, which is what leaves it untouched on failure.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    *out = text;
    return true;
}

} // namespace

namespace TextEncodings {

// For the bytes 41 FF as UTF-8 (number 4) this returns false, while decodeReplacingInvalid() gives
// "A" followed by U+FFFD.
bool decode(const QByteArray &bytes, int number, QString *out) { return decodeWith(bytes, number, false, out); }

bool decodeReplacingInvalid(const QByteArray &bytes, int number, QString *out)
{
    return decodeWith(bytes, number, true, out);
}

// Translated at each call, so a translator installed later takes effect. The context must be the
// one used in the table's QT_TRANSLATE_NOOP entries, or the English name comes back.
QString displayName(int number)
{
    const TextEncoding *encoding = forNumber(number);
    return encoding ? QCoreApplication::translate("TextEncodings", encoding->name) : QString();
}

} // namespace TextEncodings
