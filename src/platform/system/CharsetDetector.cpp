#include "platform/system/CharsetDetector.h"

#include "platform/system/Logging.h"
#include "platform/system/TextEncodings.h"

#include <unicode/ucsdet.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

QString CharsetDetection::ruleName() const
{
    switch (rule) {
    case Rule::ByteOrderMark: return QStringLiteral("byte-order mark");
    case Rule::ValidUTF8: return QStringLiteral("valid UTF-8");
    case Rule::MostlyUTF8: return QStringLiteral("mostly UTF-8");
    case Rule::Statistical: return QStringLiteral("statistical");
    case Rule::Fallback: return QStringLiteral("fallback");
    }
    return QString();
}

QString CharsetDetection::describe() const
{
    return QStringLiteral("charset %1 (encoding %2, confidence %3) by %4")
        .arg(charsetName)
        .arg(encoding)
        .arg(double(confidence), 0, 'f', 2)
        .arg(ruleName());
}

namespace CharsetDetector {

int byteOrderMark(const QByteArray &bytes, QString *charsetName)
{
    const auto *d = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    struct Mark {
        const char *bytes;
        int length;
        const char *name;
    };
    // UTF-32LE before UTF-16LE: FF FE 00 00 starts both.
    static const Mark marks[] = {
        {"\x00\x00\xFE\xFF", 4, "UTF-32BE"}, {"\xFF\xFE\x00\x00", 4, "UTF-32LE"}, {"\xEF\xBB\xBF", 3, "UTF-8"},
        {"\xFE\xFF", 2, "UTF-16BE"},         {"\xFF\xFE", 2, "UTF-16LE"},
    };
    for (const Mark &m : marks) {
        if (n >= m.length && std::memcmp(d, m.bytes, size_t(m.length)) == 0) {
            // FF FE 00 00 is also a UTF-16LE mark followed by U+0000; only a whole number of
            // 32-bit units makes it UTF-32.
            if (m.length == 4 && (n % 4) != 0)
                continue;
            if (charsetName)
                *charsetName = QString::fromLatin1(m.name);
            return m.length;
        }
    }
    return 0;
}

qsizetype invalidUTF8(const char *data, qsizetype size, qsizetype *multiByte, bool stopAtFirst)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *end = p + size;
    qsizetype count = 0;
    qsizetype invalid = 0;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            else if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                lo = 0x90; // overlong
            else if (c == 0xF4)
                hi = 0x8F; // above U+10FFFF
        }
        bool valid = length > 0 && end - p >= length && p[1] >= lo && p[1] <= hi;
        for (int i = 2; valid && i < length; ++i)
            valid = (p[i] & 0xC0) == 0x80;
        if (!valid) {
            ++invalid;
            if (stopAtFirst)
                break;
            ++p; // the next byte may start a sequence again
            continue;
        }
        p += length;
        ++count;
    }
    if (multiByte)
        *multiByte = count;
    return invalid;
}

bool isValidUTF8(const char *data, qsizetype size, qsizetype *multiByte)
{
    return invalidUTF8(data, size, multiByte, true) == 0;
}

namespace {

struct DetectorCloser {
    void operator()(UCharsetDetector *d) const { ucsdet_close(d); }
};

// ICU names its Hebrew variants after the text direction; both decode as ISO-8859-8.
int numberForIcuName(const char *name)
{
    int number = TextEncodings::numberForCharsetName(QString::fromLatin1(name));
    if (number == -1 && std::strcmp(name, "ISO-8859-8-I") == 0)
        number = TextEncodings::numberForCharsetName(QStringLiteral("ISO-8859-8"));
    return number;
}

// Letters among the non-ASCII characters of `bytes` decoded in `charset`; -1 when undecodable.
qsizetype nonAsciiLetters(const QByteArray &bytes, const QString &charset)
{
    QString text;
    if (!TextEncodings::decode(bytes, TextEncodings::numberForCharsetName(charset), &text))
        return -1;
    qsizetype letters = 0;
    for (const QChar c : std::as_const(text))
        letters += c.unicode() >= 0x80 && c.isLetter();
    return letters;
}

// ICU tells an ISO code page from its Windows sibling only by the bytes 80-9F, which short
// texts often lack; the two also differ in A0-BF, where one of them holds letters (Greek
// capitals with tonos, Central European letters) and the other symbols.
QString preferredSibling(const QByteArray &bytes, const QString &charset)
{
    static const QList<QPair<QString, QString>> siblings = {
        {QStringLiteral("ISO-8859-7"), QStringLiteral("windows-1253")},
        {QStringLiteral("ISO-8859-2"), QStringLiteral("windows-1250")},
    };
    for (const auto &[iso, windows] : siblings) {
        if (charset == iso && nonAsciiLetters(bytes, windows) > nonAsciiLetters(bytes, iso))
            return windows;
    }
    return charset;
}

struct Candidate {
    QString charset;
    int number = -1;
    int confidence = 0; // 0..100
};

// ICU's candidates, best first, that our encoding table knows (ISO code pages replaced by their
// Windows sibling where the letters say so); each charset once.
QList<Candidate> rankedCandidates(const QByteArray &bytes)
{
    // ICU takes an int32 length; a buffer that large is refused before it gets here, but
    // only the first 2 GB would be looked at anyway.
    const int32_t length = int32_t(std::min<qsizetype>(bytes.size(), INT32_MAX));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return {};
    ucsdet_setText(detector.get(), bytes.constData(), length, &status);
    int32_t found = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(detector.get(), &found, &status);
    if (U_FAILURE(status) || !matches)
        return {};
    QList<Candidate> candidates;
    for (int32_t i = 0; i < found; ++i) {
        UErrorCode s = U_ZERO_ERROR;
        const char *name = ucsdet_getName(matches[i], &s);
        const int32_t confidence = ucsdet_getConfidence(matches[i], &s);
        if (U_FAILURE(s) || !name)
            continue;
        int number = numberForIcuName(name);
        if (number == -1) // numbers above 0x7fffffff are negative ints, -1 is "none"
            continue;
        QString charset = QString::fromLatin1(name);
        if (const QString sibling = preferredSibling(bytes, charset); sibling != charset) {
            charset = sibling;
            number = TextEncodings::numberForCharsetName(sibling);
        }
        const bool seen = std::any_of(candidates.cbegin(), candidates.cend(),
                                      [&](const Candidate &c) { return c.number == number; });
        if (!seen)
            candidates.append({charset, number, std::clamp(confidence, 0, 100)});
    }
    return candidates;
}

bool decodes(const QByteArray &bytes, const Candidate &candidate)
{
    QString text;
    return TextEncodings::decode(bytes, candidate.number, &text);
}

// Text in 16- or 32-bit units without a mark: ICU is sure of it only when the zero bytes fall
// where ASCII text in those units puts them, which no legacy text does. A stray bad unit in
// such text (an unpaired surrogate) is no reason to take it for a legacy code page.
bool isSureWideUnicode(const Candidate &candidate)
{
    return candidate.confidence >= SureConfidence
        && (candidate.charset.startsWith(QLatin1String("UTF-16"), Qt::CaseInsensitive)
            || candidate.charset.startsWith(QLatin1String("UTF-32"), Qt::CaseInsensitive));
}

bool statistical(const QByteArray &bytes, const QString &fileName, CharsetDetection *result)
{
    const QList<Candidate> candidates = rankedCandidates(bytes);
    // The best candidate that decodes the bytes.
    qsizetype best = 0;
    while (best < candidates.size() && !isSureWideUnicode(candidates.at(best)) && !decodes(bytes, candidates.at(best)))
        ++best;
    if (best == candidates.size())
        return false;
    const Candidate *chosen = &candidates.at(best);
    if (chosen->confidence < SureConfidence) {
        // The best-ranked code page of the named language that decodes, unless the statistics
        // rank it far below their best guess (a file named for the wrong language).
        QList<int> usual;
        for (const QString &codePage : legacyCodePagesForFileName(fileName))
            usual.append(TextEncodings::numberForCharsetName(codePage));
        for (qsizetype i = 0; i < candidates.size() && !usual.isEmpty(); ++i) {
            const Candidate &candidate = candidates.at(i);
            if (!usual.contains(candidate.number) || (i != best && !decodes(bytes, candidate)))
                continue;
            if (2 * candidate.confidence >= chosen->confidence)
                chosen = &candidate;
            break;
        }
    }
    result->encoding = chosen->number;
    result->confidence = float(chosen->confidence) / 100.0f;
    result->charsetName = chosen->charset;
    result->rule = CharsetDetection::Rule::Statistical;
    return true;
}

} // namespace

QStringList legacyCodePagesForFileName(const QString &fileName)
{
    // Languages by ISO 639-1 code, ISO 639-2 codes and English name; their usual legacy code
    // pages, the Windows one first. The ISO and KOI8 pages are listed too: when ICU ranks one of
    // them above the Windows page, the bytes usually are in it.
    static const struct {
        const char *names;
        const char *codePages;
    } languages[] = {
        {"cs cze ces czech", "windows-1250 iso-8859-2"},
        {"sk slo slk slovak", "windows-1250 iso-8859-2"},
        {"pl pol polish", "windows-1250 iso-8859-2"},
        {"hu hun hungarian", "windows-1250 iso-8859-2"},
        {"hr hrv croatian", "windows-1250 iso-8859-2"},
        {"bs bos bosnian", "windows-1250 iso-8859-2"},
        {"sl slv slovenian slovene", "windows-1250 iso-8859-2"},
        {"ro rum ron romanian", "windows-1250 iso-8859-2"},
        {"ru rus russian", "windows-1251 koi8-r iso-8859-5"},
        {"bg bul bulgarian", "windows-1251 iso-8859-5"},
        {"sr srp serbian", "windows-1251 iso-8859-5"},
        {"mk mac mkd macedonian", "windows-1251 iso-8859-5"},
        {"uk ukr ukrainian", "windows-1251 koi8-u iso-8859-5"},
        {"be bel belarusian", "windows-1251 iso-8859-5"},
        {"el gre ell greek", "windows-1253 iso-8859-7"},
        {"tr tur turkish", "windows-1254 iso-8859-9"},
        {"he heb hebrew", "windows-1255 iso-8859-8"},
        {"ar ara arabic", "windows-1256 iso-8859-6"},
        {"en eng english", "windows-1252 iso-8859-1"},
        {"fr fre fra french", "windows-1252 iso-8859-1"},
        {"de ger deu german", "windows-1252 iso-8859-1"},
        {"es spa spanish", "windows-1252 iso-8859-1"},
        {"it ita italian", "windows-1252 iso-8859-1"},
        {"pt por portuguese", "windows-1252 iso-8859-1"},
        {"nl dut nld dutch", "windows-1252 iso-8859-1"},
        {"sv swe swedish", "windows-1252 iso-8859-1"},
        {"da dan danish", "windows-1252 iso-8859-1"},
        {"no nor nb nob nn nno norwegian", "windows-1252 iso-8859-1"},
        {"fi fin finnish", "windows-1252 iso-8859-1"},
        {"is ice isl icelandic", "windows-1252 iso-8859-1"},
        {"ca cat catalan", "windows-1252 iso-8859-1"},
    };
    const QString name = fileName.section(u'/', -1).toLower();
    const qsizetype lastDot = name.lastIndexOf(u'.');
    const QString stem = lastDot >= 0 ? name.left(lastDot) : name;
    const QString code = stem.section(u'.', -1);
    if (code.isEmpty())
        return {};
    for (const auto &language : languages) {
        if (QString::fromLatin1(language.names).split(u' ').contains(code))
            return QString::fromLatin1(language.codePages).split(u' ');
    }
    return {};
}

CharsetDetection detect(const QByteArray &bytes, const QString &fileName)
{
    CharsetDetection result;

    QString bomName;
    if (const int bom = byteOrderMark(bytes, &bomName)) {
        result.encoding = TextEncodings::numberForCharsetName(bomName);
        result.confidence = 1.0f;
        result.charsetName = bomName;
        result.rule = CharsetDetection::Rule::ByteOrderMark;
        result.bomLength = bom;
        return result;
    }

    // Text files hold no NUL bytes; a buffer with them is UTF-16/32 without a mark (or not
    // text), although it may well be "valid UTF-8".
    qsizetype multiByte = 0;
    if (!bytes.contains('\0') && isValidUTF8(bytes.constData(), bytes.size(), &multiByte)) {
        result.encoding = TextEncodings::numberForCharsetName(QStringLiteral("UTF-8"));
        result.charsetName = QStringLiteral("UTF-8");
        result.rule = CharsetDetection::Rule::ValidUTF8;
        // Plain ASCII is certain. Legacy text that happens to be valid UTF-8 is rare and gets
        // rarer with every multi-byte sequence that fits.
        result.confidence = multiByte == 0 ? 1.0f : std::min(1.0f, 0.6f + 0.1f * float(multiByte));
        return result;
    }

    // UTF-8 with a stray bad byte (a cut or a careless edit): legacy text makes valid multi-byte
    // sequences only by rare accident, so many of them against few bad bytes are UTF-8, whose
    // bad bytes the decoder replaces. Read as a legacy code page, every other accented letter
    // of the file would come out wrong.
    if (!bytes.contains('\0')) {
        const qsizetype invalid = invalidUTF8(bytes.constData(), bytes.size(), &multiByte, false);
        if (multiByte >= MostlyUTF8Ratio * invalid) {
            result.encoding = TextEncodings::numberForCharsetName(QStringLiteral("UTF-8"));
            result.charsetName = QStringLiteral("UTF-8");
            result.rule = CharsetDetection::Rule::MostlyUTF8;
            result.confidence = std::min(1.0f, 0.1f * float(multiByte) / float(invalid));
            return result;
        }
    }

    if (statistical(bytes, fileName, &result))
        return result;

    result.encoding = TextEncodings::numberForCharsetName(QStringLiteral("windows-1252"));
    result.confidence = 0;
    result.charsetName = QStringLiteral("windows-1252");
    result.rule = CharsetDetection::Rule::Fallback;
    return result;
}

} // namespace CharsetDetector
