// The table of encoding numbers and strict decoding through ICU.
#include "platform/system/TextEncodings.h"

#include <QSet>

#include <unicode/ucnv.h>

#include <gtest/gtest.h>

namespace {
// The bytes of `text` in the given ICU converter, made by ICU itself.
QByteArray icuEncode(const char *converter, const QString &text)
{
    // ICU calls do nothing once the status holds a failure, so it must start at U_ZERO_ERROR. A
    // failed open leaves no converter to close, and the caller takes the empty array as a missing
    // converter.
    UErrorCode status = U_ZERO_ERROR;
    UConverter *conv = ucnv_open(converter, &status);
    if (U_FAILURE(status))
        return {};
    // Eight bytes for a UTF-16 unit plus 16 leave room for wide forms, a byte-order mark and
    // escape sequences. A result that didn't fit would set a failing status and come back empty,
    // not cut short.
    QByteArray out(text.size() * 8 + 16, '\0');
    const int32_t n = ucnv_fromUChars(conv, out.data(), int32_t(out.size()),
                                      reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    ucnv_close(conv);
    return U_FAILURE(status) ? QByteArray() : out.left(n);
}
} // namespace

// Encodes an ASCII sample with the row's ICU converter and decodes it by the row's number. ASCII
// looks the same in many code pages, so a mix-up between two of them would not show in the decoded
// text here; the strict rows further down cover upper-half bytes.
TEST(TextEncodings, EveryNumberOfTheTableDecodesThroughIcu)
{
    const QString sample = QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\nHello, subtitles!\n");
    QSet<int> numbers;
    QSet<QByteArray> converters;
    // Bound by reference because forNumber must return the address of this very entry, which a
    // copy would not have.
    for (const TextEncoding &e : TextEncodings::all()) {
        SCOPED_TRACE(e.mimeName);
        EXPECT_FALSE(numbers.contains(e.number)) << "number used twice";
        numbers.insert(e.number);
        const QByteArray bytes = icuEncode(e.icuName, sample);
        ASSERT_FALSE(bytes.isEmpty()) << "ICU has no converter " << e.icuName;
        QString decoded;
        ASSERT_TRUE(TextEncodings::decode(bytes, e.number, &decoded));
        EXPECT_EQ(decoded, sample);
        EXPECT_EQ(TextEncodings::forNumber(e.number), &e);
        // Each row is its own converter, found again by its IANA name and by ICU's name.
        EXPECT_EQ(TextEncodings::numberForCharsetName(QString::fromLatin1(e.mimeName)), e.number);
        EXPECT_EQ(TextEncodings::numberForCharsetName(QString::fromLatin1(e.icuName)), e.number);
        UErrorCode status = U_ZERO_ERROR;
        UConverter *conv = ucnv_open(e.icuName, &status);
        ASSERT_NE(conv, nullptr);
        // Aliases of one converter share this canonical name, so two rows that open the same one
        // are caught. The name is copied before the close because it lives no longer than the
        // converter.
        const QByteArray canonical = ucnv_getName(conv, &status);
        ucnv_close(conv);
        EXPECT_FALSE(converters.contains(canonical)) << "converter used twice";
        converters.insert(canonical);
        EXPECT_FALSE(TextEncodings::displayName(e.number).isEmpty());
    }
    // The literals above INT_MAX are cast to give the list one type: 0x90000100 becomes
    // -1879047936, as the set holds it.
    for (int fixed :
         {1, 4, 12, 15, 9, 10, 11, 13, 14, 8, 3, 30, 21, int(0x90000100u), int(0x94000100u), int(0x8c000100u)})
        EXPECT_TRUE(numbers.contains(fixed)) << std::hex << unsigned(fixed);
    EXPECT_EQ(TextEncodings::forNumber(-1), nullptr);
    EXPECT_EQ(TextEncodings::displayName(-1), QString());
}

// Lookup ignores case and surrounding spaces and knows aliases, so utf8 and UTF-8 both give 4. Two
// names may share a number, as ISO-8859-8 and ISO-8859-8-I do.
TEST(TextEncodings, CharsetNamesAsTheDetectorReportsThem)
{
    struct Row {
        const char *name;
        // Unsigned so that the large hex literals fit without narrowing; the cast in the
        // comparison turns 0xFFFFFFFF into -1, the answer for a name without an encoding.
        unsigned number;
    };
    const Row rows[] = {
        {"UTF-8", 4},
        {"utf8", 4},
        {"US-ASCII", 1},
        {"ISO-8859-1", 5},
        {"latin1", 5},
        {"ISO-8859-2", 9},
        {"windows-1250", 15},
        {"WINDOWS-1251", 11},
        {"windows-1252", 12},
        {"windows-1253", 13},
        {"windows-1254", 14},
        {"windows-1255", 0x80000505},
        {"windows-1256", 0x80000506},
        {"UTF-16LE", 0x94000100},
        {"UTF-16BE", 0x90000100},
        {"UTF-16", 10},
        {"UTF-32BE", 0x98000100},
        {"UTF-32LE", 0x9c000100},
        {"Shift_JIS", 8},
        {"cp932", 8},
        {"EUC-JP", 3},
        {"ISO-2022-JP", 21},
        {"EUC-KR", 0x80000940},
        {"ISO-2022-KR", 0x80000840},
        {"GB18030", 0x80000632},
        {"Big5", 0x80000A03},
        {"ISO-2022-CN", 0x80000830},
        {"KOI8-R", 0x80000A02},
        {"ISO-8859-5", 0x80000205},
        {"ISO-8859-7", 0x80000207},
        {"ISO-8859-8-I", 0x80000208},
        {"ISO-8859-8", 0x80000208},
        {"ISO-8859-6", 0x80000206},
        {"ISO-8859-9", 0x80000209},
        {" macintosh ", 30},
        {"IBM424_rtl", 0xFFFFFFFF},
        {"", 0xFFFFFFFF},
        {"no-such-charset", 0xFFFFFFFF},
        {"UTF-7", 0xFFFFFFFF},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TextEncodings::numberForCharsetName(QString::fromLatin1(r.name)), int(r.number)) << r.name;
}

TEST(TextEncodings, DecodingIsStrict)
{
    struct Row {
        const char *label;
        QByteArray bytes;
        unsigned number;
        bool ok;
        QString text;
    };
    // Arrays with zero bytes are given their length, as a plain literal would end at the first
    // zero. The c-caron literal is split because a hex escape also takes in the hex digits after
    // it, such as the letter e.
    const Row rows[] = {
        {"1252 e-acute", "caf\xe9", 12, true, QString::fromUtf8("café")},
        {"1250 c-caron",
         "\xe8"
         "e\x9a"
         "tina",
         15, true, QString::fromUtf8("čeština")},
        {"1251", "\xcf\xf0\xe8\xe2\xe5\xf2", 11, true, QString::fromUtf8("Привет")},
        {"Shift_JIS", "\x82\xa0", 8, true, QString::fromUtf8("あ")},
        {"UTF-8 with BOM", "\xef\xbb\xbfHi", 4, true, QStringLiteral("Hi")},
        {"UTF-16 BOM LE", QByteArray("\xff\xfeH\0i\0", 6), 10, true, QStringLiteral("Hi")},
        {"UTF-16LE", QByteArray("H\0i\0", 4), 0x94000100, true, QStringLiteral("Hi")},
        {"UTF-32BE", QByteArray("\0\0\0H", 4), 0x98000100, true, QStringLiteral("H")},
        {"empty", QByteArray(), 4, true, QString()},
        {"ASCII high byte", "caf\xe9", 1, false, {}},
        {"bad UTF-8", "caf\xc3\x28", 4, false, {}},
        {"truncated UTF-8", "caf\xc3", 4, false, {}},
        {"odd UTF-16LE", QByteArray("H\0i", 3), 0x94000100, false, {}},
        {"bad Shift_JIS", "\x82\x20", 8, false, {}},
        {"unknown number", "abc", 999, false, {}},
        {"not determined", "abc", 0xFFFFFFFF, false, {}},
    };
    for (const Row &r : rows) {
        // A failed decode must leave the output alone, which this preset text shows. Empty input
        // counts as success and has to overwrite it.
        QString out = QStringLiteral("untouched");
        EXPECT_EQ(TextEncodings::decode(r.bytes, int(r.number), &out), r.ok) << r.label;
        EXPECT_EQ(out, r.ok ? r.text : QStringLiteral("untouched")) << r.label;
    }
}

// Here the result tells whether the number is known, not whether the bytes are good. In the first
// row C3 opens a two-byte sequence that 28 can't continue, so C3 becomes U+FFFD and 28 stays as an
// opening bracket.
TEST(TextEncodings, DecodingReplacingInvalidUnits)
{
    struct Row {
        const char *label;
        QByteArray bytes;
        unsigned number;
        bool ok;
        QString text;
    };
    const Row rows[] = {
        {"bad UTF-8", "caf\xc3\x28 ok", 4, true, QStringLiteral(u"caf\uFFFD( ok")},
        {"UTF-16LE unpaired surrogate", QByteArray("H\0\x00\xd8i\0", 6), 0x94000100, true, QStringLiteral(u"H\uFFFDi")},
        {"UTF-16BE BOM, lone low surrogate", QByteArray("\xfe\xff\0H\xdc\x00\0i", 8), 10, true,
         QStringLiteral(u"H\uFFFDi")},
        {"valid text unchanged", "caf\xc3\xa9", 4, true, QStringLiteral(u"caf\u00E9")},
        {"unknown number", "abc", 999, false, {}},
    };
    for (const Row &r : rows) {
        QString out = QStringLiteral("untouched");
        EXPECT_EQ(TextEncodings::decodeReplacingInvalid(r.bytes, int(r.number), &out), r.ok) << r.label;
        EXPECT_EQ(out, r.ok ? r.text : QStringLiteral("untouched")) << r.label;
    }
}
