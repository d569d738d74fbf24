// The character-set detector and the decoding rules of the import.
#include "subtitles/SubtitleDecoding.h"
#include "platform/system/CharsetDetector.h"
#include "platform/system/TextEncodings.h"

#include <gtest/gtest.h>

namespace {

using Rule = CharsetDetection::Rule;

// Looks up the encoding number by name, so expectations can be written as charset names.
int number(const char *name) { return TextEncodings::numberForCharsetName(QString::fromLatin1(name)); }

// Copies the string's 16-bit units as they lie in memory, which is little-endian order on a
// little-endian machine. No byte-order mark is added; callers put one in front where they need it.
QByteArray utf16le(const QString &s) { return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2); }

// Each input is built so that one rule has to settle it. The order matters where several could
// match: the UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so testing the shorter
// one first would misread it. The six-byte case shows the opposite trap: after FF FE 00 00 just
// two bytes remain, too few for a 32-bit unit, and the answer is UTF-16LE.
TEST(CharsetDetector, RulesDecideInOrder)
{
    const QByteArray cyrillic1251 = QByteArray(
        "\xDF \xED\xE5 \xE4\xF3\xEC\xE0\xEB, \xF7\xF2\xEE \xF2\xFB \xE2\xE5\xF0\xED\xE5\xF8\xFC\xF1\xFF "
        "\xF1\xE5\xE3\xEE\xE4\xED\xFF \xE2\xE5\xF7\xE5\xF0\xEE\xEC. \xCF\xEE\xE5\xE7\xE4 \xF1\xED\xEE\xE2\xE0 "
        "\xEE\xEF\xEE\xE7\xE4\xE0\xEB, \xEF\xEE\xFD\xF2\xEE\xEC\xF3 \xFF \xF8\xB8\xEB \xEF\xE5\xF8\xEA\xEE\xEC "
        "\xEE\xF2 \xE2\xEE\xEA\xE7\xE0\xEB\xE0.");
    // Inputs with zero bytes pass their length, because QByteArray would otherwise stop at the
    // first zero. Some literals are split after a hex escape, since a following digit or a letter
    // from a to f would be read as part of the escape.
    const struct {
        const char *label;
        QByteArray bytes;
        const char *charset;
        Rule rule;
        // Number of leading bytes taken by the mark, 0 when the answer comes from another rule.
        int bomLength;
    } cases[] = {
        {"UTF-8 mark",
         QByteArray("\xEF\xBB\xBF"
                    "1\n"),
         "UTF-8", Rule::ByteOrderMark, 3},
        {"UTF-16LE mark", QByteArray("\xFF\xFE") + utf16le("1\n"), "UTF-16LE", Rule::ByteOrderMark, 2},
        {"UTF-16BE mark", QByteArray("\xFE\xFF\x00\x31", 4), "UTF-16BE", Rule::ByteOrderMark, 2},
        {"UTF-32LE mark", QByteArray("\xFF\xFE\x00\x00\x31\x00\x00\x00", 8), "UTF-32LE", Rule::ByteOrderMark, 4},
        {"UTF-32BE mark", QByteArray("\x00\x00\xFE\xFF\x00\x00\x00\x31", 8), "UTF-32BE", Rule::ByteOrderMark, 4},
        {"UTF-16LE mark, then U+0000", QByteArray("\xFF\xFE\x00\x00\x31\x00", 6), "UTF-16LE", Rule::ByteOrderMark, 2},
        {"ASCII", QByteArray("1\n00:00:01,000 --> 00:00:02,000\nHello\n"), "UTF-8", Rule::ValidUTF8, 0},
        {"empty", QByteArray(), "UTF-8", Rule::ValidUTF8, 0},
        {"UTF-8",
         QByteArray("Gr\xC3\xBC\xC3\x9F"
                    "e"),
         "UTF-8", Rule::ValidUTF8, 0},
        {"windows-1251", cyrillic1251, "windows-1251", Rule::Statistical, 0},
        // One bad byte among eight multi-byte letters is still UTF-8; among seven it is not.
        {"UTF-8, one bad byte",
         QByteArray("\xC3\xA9t\xC3\xA9 \xC3\xA0 \xC3\xA7"
                    "a \xC3\xA8 \xC3\xAE \xC3\xB4 \xC3\xBB \xFF"),
         "UTF-8", Rule::MostlyUTF8, 0},
        {"too few letters for one bad byte",
         QByteArray("\xC3\xA9t\xC3\xA9 \xC3\xA0 \xC3\xA7"
                    "a \xC3\xA8 \xC3\xAE \xC3\xB4 \xFF"),
         "ISO-8859-1", Rule::Statistical, 0},
    };
    for (const auto &c : cases) {
        const CharsetDetection d = CharsetDetector::detect(c.bytes);
        SCOPED_TRACE(c.label);
        EXPECT_EQ(d.charsetName, QString::fromLatin1(c.charset));
        // The number and the name describe the same answer, so they must agree.
        EXPECT_EQ(d.encoding, number(c.charset));
        EXPECT_EQ(d.rule, c.rule);
        EXPECT_EQ(d.bomLength, c.bomLength);
        // Confidence is a fraction from 0 to 1; the tests further down multiply it by 100 to
        // compare it with SureConfidence.
        EXPECT_GE(d.confidence, 0.0f);
        EXPECT_LE(d.confidence, 1.0f);
    }

    // UTF-16 without a mark is full of NULs, which are "valid UTF-8" but no text.
    const CharsetDetection marked = CharsetDetector::detect(
        utf16le(QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHello there, how are you today?\n")));
    // Rules out one answer and leaves open which other rule applies.
    EXPECT_NE(marked.rule, Rule::ValidUTF8);

    // The statistical confidence is the detector's, not a constant.
    const CharsetDetection longer = CharsetDetector::detect(cyrillic1251 + ' ' + cyrillic1251);
    // Twelve bytes hold just the opening phrase, against the whole text twice above. A fixed
    // confidence would come out equal for both.
    const CharsetDetection shorter = CharsetDetector::detect(cyrillic1251.left(12));
    EXPECT_GT(longer.confidence, 0.0f);
    EXPECT_NE(longer.confidence, shorter.confidence);

    // Greek without bytes 80-9F: ICU can't tell ISO-8859-7 from windows-1253, the letters can
    // (capital alpha with tonos is A2 in windows-1253, B6 in ISO-8859-7).
    const QByteArray greek1253("\xA2\xEB\xEB\xF9\xF3\xF4\xE5 \xE5\xDF\xED\xE1\xE9 \xE4\xE9\xEA\xDE \xF4\xE7\xF2 "
                               "\xE1\xF0\xFC\xF6\xE1\xF3\xE7, \xDD\xF4\xF3\xE9 \xE4\xE5\xED \xE5\xDF\xED\xE1\xE9;");
    EXPECT_EQ(CharsetDetector::detect(greek1253).charsetName, "windows-1253");
    // One byte changes, the capital alpha at the start, and the answer changes with it. The
    // replacement works on a copy because replace() alters the array in place.
    EXPECT_EQ(CharsetDetector::detect(QByteArray(greek1253).replace('\xA2', '\xB6')).charsetName, "ISO-8859-7");
}

// The language may be a two-letter code, a three-letter code or an English name, in either case,
// and folders in the path don't matter. It is read from the last part before the extension, so
// "Film.cs.forced.srt" yields nothing: that part is "forced". In "pl.srt" the whole base name is
// the language.
TEST(CharsetDetector, LanguageOfTheFileName)
{
    const struct {
        const char *fileName;
        // Order counts in this comparison, with the Windows page first. The names are in lower
        // case, while detect() reports "ISO-8859-2", so a case-sensitive match between the two
        // would miss.
        QStringList codePages;
    } cases[] = {
        {"Film.cs.srt", {"windows-1250", "iso-8859-2"}},
        {"/movies/Film (2001)/Film.CZE.srt", {"windows-1250", "iso-8859-2"}},
        {"Film.Russian.srt", {"windows-1251", "koi8-r", "iso-8859-5"}},
        {"Film.el.srt", {"windows-1253", "iso-8859-7"}},
        {"Film.tr.srt", {"windows-1254", "iso-8859-9"}},
        {"Film.heb.srt", {"windows-1255", "iso-8859-8"}},
        {"Film.ar.srt", {"windows-1256", "iso-8859-6"}},
        {"Film.fre.srt", {"windows-1252", "iso-8859-1"}},
        {"pl.srt", {"windows-1250", "iso-8859-2"}},
        // Only the part before the extension counts.
        {"cs.Film.srt", {}},
        {"Film.cs.forced.srt", {}},
        {"Film.720.srt", {}},
        {"Film.srt", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CharsetDetector::legacyCodePagesForFileName(QString::fromUtf8(c.fileName)), c.codePages)
            << c.fileName;
}

TEST(CharsetDetector, LanguageOfTheNameSettlesOnlyUnsureAnswers)
{
    // "Nemyslel jsem si, že se dnes večer vrátíš." in ISO-8859-2: too short for the statistics,
    // which rank ISO-8859-1 first, unsure.
    const QByteArray czech("1\n00:00:02,000 --> 00:00:04,500\nNemyslel jsem si, \xBE"
                           "e se dnes ve\xE8"
                           "er vr\xE1t\xED\xB9.\n");
    const CharsetDetection plain = CharsetDetector::detect(czech);
    // These two assertions guard the premise: if the detector became sure of this text, the file
    // name would have no say and the checks below would prove nothing.
    ASSERT_EQ(plain.rule, Rule::Statistical);
    ASSERT_LT(plain.confidence * 100, CharsetDetector::SureConfidence);
    // Shows that the name "Film.cs.srt" really changes the answer in the next check.
    EXPECT_NE(plain.charsetName, "ISO-8859-2");
    EXPECT_EQ(CharsetDetector::detect(czech, QStringLiteral("Film.cs.srt")).charsetName, "ISO-8859-2");
    EXPECT_EQ(CharsetDetector::detect(czech, QStringLiteral("Film.srt")).charsetName, plain.charsetName);
    // A language whose code pages are not among the candidates changes nothing.
    EXPECT_EQ(CharsetDetector::detect(czech, QStringLiteral("Film.ar.srt")).charsetName, plain.charsetName);

    // An answer far better than any code page of the named language stands: ISO-8859-7 decodes
    // this Russian text too, but ranks far below windows-1251.
    const QByteArray russian("\xCF\xF0\xE8\xE2\xE5\xF2! \xCA\xF2\xEE \xF2\xE0\xEC? \xDD\xF2\xEE \xEE\xED. "
                             "\xCE\xF2\xEA\xF0\xEE\xE9 \xE4\xE2\xE5\xF0\xFC. \xCD\xE5\xF2. \xCF\xEE\xF7\xE5\xEC\xF3? "
                             "\xD3\xE6\xE5 \xEF\xEE\xE7\xE4\xED\xEE. \xC8\xE4\xE8 \xE4\xEE\xEC\xEE\xE9. "
                             "\xD5\xEE\xF0\xEE\xF8\xEE.\n");
    const CharsetDetection unsure = CharsetDetector::detect(russian);
    ASSERT_EQ(unsure.charsetName, "windows-1251");
    ASSERT_LT(unsure.confidence * 100, CharsetDetector::SureConfidence);
    QString greek;
    // The Greek page has to be a possible reading of these bytes. If decoding failed, the last
    // check would pass for that reason and not because of the ranking. The decoded text itself is
    // not examined.
    ASSERT_TRUE(TextEncodings::decode(russian, number("ISO-8859-7"), &greek));
    EXPECT_EQ(CharsetDetector::detect(russian, QStringLiteral("Film.el.srt")).charsetName, "windows-1251");
}

TEST(CharsetDetector, StrictUTF8)
{
    // The limits are tested on both sides. F4 8F BF BF is U+10FFFF, the last code point, and F4 90
    // 80 80 would be U+110000. C0 AF and E0 80 AF both spell U+002F in more bytes than it needs,
    // and ED A0 80 spells the surrogate U+D800. Sequences cut off at the end of the data are
    // invalid too.
    const struct {
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {QByteArray("plain"), true},
        {QByteArray("\xC3\xA9"), true},
        {QByteArray("\xE2\x82\xAC"), true},
        {QByteArray("\xF0\x9F\x98\x80"), true},
        {QByteArray("\xF4\x8F\xBF\xBF"), true},
        {QByteArray("\xC0\xAF"), false}, // overlong "/"
        {QByteArray("\xE0\x80\xAF"), false}, // overlong
        {QByteArray("\xED\xA0\x80"), false}, // surrogate
        {QByteArray("\xF4\x90\x80\x80"), false}, // above U+10FFFF
        {QByteArray("\xF5\x80\x80\x80"), false},
        {QByteArray("\xC3"), false}, // truncated
        {QByteArray("\xE2\x82"), false},
        {QByteArray("\x80"), false},
        {QByteArray("caf\xE9"), false}, // Latin-1
    };
    for (const auto &c : cases)
        EXPECT_EQ(CharsetDetector::isValidUTF8(c.bytes.constData(), c.bytes.size()), c.valid)
            << c.bytes.toHex().toStdString();
}

TEST(SubtitleDecoding, CentralEuropeanScore)
{
    // An empty input scores 0, which the decoding rules treat like a negative score.
    EXPECT_EQ(SubtitleDecoding::centralEuropeanScore(QByteArray()), 0);
    EXPECT_EQ(SubtitleDecoding::centralEuropeanScore(QByteArray("0123456789 ,.-:\n@")), 0);
    // Weights can be negative: these two letters add up to 928.
    EXPECT_EQ(SubtitleDecoding::centralEuropeanScore(QByteArray("ke")), 5014 - 4086);
    // Bytes from 80 up carry weights as well; E3 alone counts 8866, as the overflow check below
    // uses. The total here is 7533.
    EXPECT_EQ(SubtitleDecoding::centralEuropeanScore(QByteArray("\xE3\x9A\x71\x58\xFF")), 8866 + 3667 - 5000);
    // Signed 32-bit sum: wraps instead of saturating.
    const QByteArray many(500000, '\xE3');
    // 500000 times 8866 is 4433000000. Less 2^32 that leaves 138032704, whereas a saturating sum
    // would stop at 2147483647. The expected value is computed unsigned, where wrapping is well
    // defined.
    EXPECT_EQ(SubtitleDecoding::centralEuropeanScore(many), qint32(quint32(500000u * 8866u)));
}

// Builds a detector result by hand, so the decoding rules can be tested with a chosen charset and
// confidence, whatever the detector would say about the bytes.
CharsetDetection detection(const char *charset, float confidence)
{
    CharsetDetection d;
    d.charsetName = QString::fromLatin1(charset);
    d.encoding = number(charset);
    d.confidence = confidence;
    d.rule = Rule::Statistical;
    return d;
}

TEST(SubtitleDecoding, ChoicesAndEncodingUsed)
{
    const QByteArray czech("\x9Ailhav\xFD \xE8"
                           "erven\xFD k\xF9\xF2"); // positive score
    const QByteArray western("Quelle soir\xE9"
                             "e, ma ch\xE8re"); // score <= 0
    // The sign of the score is what separates the windows-1250 rows, so it is checked before they
    // run.
    ASSERT_GT(SubtitleDecoding::centralEuropeanScore(czech), 0);
    ASSERT_LE(SubtitleDecoding::centralEuropeanScore(western), 0);

    const struct {
        const char *label;
        QByteArray bytes;
        CharsetDetection detection;
        // Number of the encoding that produced the text, or -1 when none did. In these rows 15 is
        // windows-1250, 12 windows-1252, 4 UTF-8 and 1 ASCII.
        int decodedWith;
        // Follows the detection, not the outcome of decoding. The windows-1250 rows expect -1 even
        // at confidence 0.9, and the UTF-8 row whose bytes fail to decode still expects 4. For
        // windows-1252 the limit is 0.6, inclusive.
        int encodingUsed;
    } cases[] = {
        {"1250, positive score keeps the detector's encoding", czech, detection("windows-1250", 0.9f), 15, -1},
        {"1250, score <= 0 chooses 1252", western, detection("windows-1250", 0.9f), 12, -1},
        {"1250, empty file chooses 1252", QByteArray(), detection("windows-1250", 0.9f), 12, -1},
        {"confidence 0.6 reports the encoding", western, detection("windows-1252", 0.6f), 12, 12},
        {"confidence 0.59 reports -1", western, detection("windows-1252", 0.59f), 12, -1},
        {"UTF-8 decodes", QByteArray("plain"), detection("UTF-8", 1.0f), 4, 4},
        {"neither choice decodes", QByteArray("plain\xFF"), detection("UTF-8", 1.0f), -1, 4},
        {"unknown encoding, ASCII second", QByteArray("plain"), CharsetDetection{}, 1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const SubtitleDecoding d = SubtitleDecoding::decode(c.bytes, c.detection);
        EXPECT_EQ(d.decodedWith, c.decodedWith);
        EXPECT_EQ(d.decoded, c.decodedWith != -1);
        EXPECT_EQ(d.encodingUsed, c.encodingUsed);
    }

    QString text;
    // Naming the encoding skips the score and the confidence rule. The letters prove that 1250 was
    // used: byte E8 is č there but è in windows-1252.
    ASSERT_TRUE(SubtitleDecoding::decodeWithEncoding(czech, 15, &text));
    EXPECT_EQ(text, QStringLiteral("šilhavý červený kůň"));
}

TEST(SubtitleDecoding, ByteOrderMarksAreDropped)
{
    const QString text = QStringLiteral("1\nŽluťoučký");
    // The same text in four encodings, each behind its own mark. A mark left in place would show
    // up as an extra U+FEFF at the start of the decoded text.
    const QByteArray forms[] = {
        QByteArray("\xEF\xBB\xBF") + text.toUtf8(),
        QByteArray("\xFF\xFE") + utf16le(text),
        [&] {
            // Big-endian units are put together by hand, high byte first, because the helper above
            // copies memory order.
            QByteArray be("\xFE\xFF");
            for (const QChar c : text) {
                be.append(char(c.unicode() >> 8));
                be.append(char(c.unicode() & 0xFF));
            }
            return be;
        }(),
        [&] {
            // The length is given because the mark itself ends in two zero bytes.
            QByteArray le("\xFF\xFE\x00\x00", 4);
            for (const uint u : text.toUcs4())
                le.append(reinterpret_cast<const char *>(&u), 4);
            return le;
        }(),
    };
    for (const QByteArray &bytes : forms) {
        const SubtitleDecoding d = SubtitleDecoding::decode(bytes);
        EXPECT_EQ(d.text, text) << d.detection.describe().toStdString();
        EXPECT_EQ(d.encodingUsed, d.detection.encoding);
        QString custom;
        // Decoding with an encoding named by the caller must drop the mark too, not just the path
        // that goes through the detector.
        ASSERT_TRUE(SubtitleDecoding::decodeWithEncoding(bytes, d.detection.encoding, &custom));
        EXPECT_EQ(custom, text);
    }
}

// Unicode text whose encoding is beyond doubt (a byte-order mark, or 16-bit units without one)
// keeps its text when one unit is bad: that unit becomes U+FFFD.
TEST(SubtitleDecoding, StrayBadUnitInUnicodeTextIsReplaced)
{
    // The eight accented letters matter: without a mark, UTF-8 with one bad byte needs eight
    // multi-byte letters to be recognised, as the detector test shows. With fewer, the last case
    // below could be taken for a single-byte charset.
    const QString text = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nÉté à Noël, déjà : voilà ça !\n\n"
                                        "2\n00:00:03,000 --> 00:00:04,000\nSecond cue\n");
    // Counted in 16-bit units, so the byte offset in the UTF-16 data is twice this.
    const qsizetype bad = text.indexOf(QStringLiteral("Second"));
    QString expected = text;
    expected[bad] = QChar(0xFFFD);
    QByteArray le = utf16le(text);
    le[2 * bad] = '\x00';
    // The two bytes form D800 in little-endian order. The next unit is the letter "e", not a low
    // surrogate, so the pair stays incomplete.
    le[2 * bad + 1] = '\xD8'; // an unpaired high surrogate
    QByteArray utf8 = text.toUtf8();
    // Searched again in the bytes, because each accented letter before it takes two bytes in UTF-8
    // and shifts the position.
    utf8[utf8.indexOf("Second")] = '\xFF';

    const struct {
        const char *label;
        QByteArray bytes;
        const char *charset;
    } cases[] = {
        {"UTF-16LE with a mark", QByteArray("\xFF\xFE") + le, "UTF-16LE"},
        {"UTF-16LE without a mark", le, "UTF-16LE"},
        {"UTF-8 with a mark", QByteArray("\xEF\xBB\xBF") + utf8, "UTF-8"},
        {"UTF-8 without a mark", utf8, "UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const SubtitleDecoding d = SubtitleDecoding::decode(c.bytes);
        EXPECT_TRUE(d.decoded) << d.detection.describe().toStdString();
        EXPECT_EQ(d.decodedWith, number(c.charset));
        // One bad unit costs one character: the "S" turns into U+FFFD and the text around it is
        // unchanged.
        EXPECT_EQ(d.text, expected);
    }
}

} // namespace
