// Duration, size and code texts, with the single-precision rules they are computed by.
#include "subtitles/Formatting.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// A translation whose language has three plural forms for counted seconds (one, a few, many).
class ThreeFormTranslator : public QTranslator {
public:
    // No translation file is loaded, so the base class would report itself empty.
    // QCoreApplication::installTranslator() returns false for an empty translator, and the plural
    // test asserts that it returns true.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int n) const override
    {
        // A null string tells Qt that this translator has no entry, and the lookup falls back to
        // the English source text. That is why minutes stay English while this translator is
        // installed.
        if (qstrcmp(context, "Formatting") != 0 || qstrcmp(sourceText, "%n seconds") != 0)
            return QString();
        // The %n stays in the returned text, because Qt puts the number in after the lookup.
        if (n == 1)
            return QStringLiteral("%n sekunda");
        // Zero and numbers from 5 up take the last form, so 22 gives "22 sekund" here.
        return n >= 2 && n <= 4 ? QStringLiteral("%n sekundy") : QStringLiteral("%n sekund");
    }
};

// One line of the table. The function pointer lets a single loop drive formatters that share the
// signature QString(double), and the label names the formatter when a check fails, since a pointer
// would say nothing.
struct Row {
    QString (*format)(double);
    const char *label;
    double value;
    const char *expected;
};
} // namespace

TEST(Formatting, NumberTexts)
{
    // Fractions of an hour change at 23, 38 and 53 minutes: 2 h 22 min 59 s is still 2¼, 2 h 23
    // min is 2½, 2 h 38 min is 2¾ and 2 h 53 min becomes 3 hours. Other units are cut, not
    // rounded: 216000 s is 2.5 days and reads "2 days". Sizes pick the unit before rounding, so
    // 1048575 bytes, just under 1 MB, reads "1024.0 KB". Fallback texts differ by function: for
    // 3579139, durationString gives an empty text, timeString "Unknown" and hrsMinSecString "0.00"
    // without the leading space that a real zero gets.
    const Row rows[] = {
        {durationStringWithFractions, "fractions", 30, "30 seconds"},
        {durationStringWithFractions, "fractions", 1, "1 second"},
        {durationStringWithFractions, "fractions", 1.9, "1 second"},
        {durationStringWithFractions, "fractions", 0.5, "0 seconds"}, // English: only one is singular
        {durationStringWithFractions, "fractions", 90, "1 minute"},
        {durationStringWithFractions, "fractions", 150, "2 minutes"},
        {durationStringWithFractions, "fractions", 3600 + 40 * 60, "1\u00B3\u2044\u2084 hour"},
        {durationStringWithFractions, "fractions", 2 * 3600 + 55 * 60, "3 hours"},
        {durationStringWithFractions, "fractions", 2 * 3600 + 30 * 60, "2\u00B9\u2044\u2082 hours"},
        {durationStringWithFractions, "fractions", 2 * 3600 + 22 * 60 + 59, "2\u00B9\u2044\u2084 hours"},
        {durationStringWithFractions, "fractions", 2 * 3600 + 23 * 60, "2\u00B9\u2044\u2082 hours"},
        {durationStringWithFractions, "fractions", 2 * 3600 + 38 * 60, "2\u00B3\u2044\u2084 hours"},
        {durationStringWithFractions, "fractions", 2 * 3600 + 53 * 60, "3 hours"},
        {durationStringWithFractions, "fractions", 3600, "1\u00B9\u2044\u2084 hour"},
        {durationStringWithFractions, "fractions", 216000, "2 days"},
        {durationStringWithFractions, "fractions", 0, "---"},
        {durationStringWithFractions, "fractions", -5, "---"},
        {durationStringWithFractions, "fractions", 4000000, "Unknown"},
        {durationStringWithFractions, "fractions", 3579139, "Unknown"},
        {durationString, "duration", 59.9, "59 seconds"},
        {durationString, "duration", 1, "1 second"},
        {durationString, "duration", 119, "1 minute"},
        {durationString, "duration", 7200, "2 hours"},
        {durationString, "duration", 7199, "1 hour"},
        {durationString, "duration", 3 * 86400, "3 days"},
        {durationString, "duration", 0, ""},
        {durationString, "duration", 3579139, ""},
        {timeString, "time", 0, "---"},
        {timeString, "time", 59, "0.59"},
        {timeString, "time", 125, "2.05"},
        {timeString, "time", 3725, "1.02.05"},
        {timeString, "time", 3579139, "Unknown"},
        {hrsMinSecString, "hms", 0, " 0.00"},
        {hrsMinSecString, "hms", 754, "12.34"},
        {hrsMinSecString, "hms", 3725, " 1.02.05"},
        {hrsMinSecString, "hms", 36000 + 65, "10.01.05"},
        {hrsMinSecString, "hms", -1, "0.00"},
        {hrsMinSecString, "hms", 3579139, "0.00"},
        {fileSizeString, "size", 0, "---"},
        {fileSizeString, "size", -10, "---"},
        {fileSizeString, "size", 1536, "1.5 KB"},
        {fileSizeString, "size", 1048575, "1024.0 KB"},
        {fileSizeString, "size", 1048576, "1.0 MB"},
        {fileSizeString, "size", 1610612736, "1.5 GB"},
        {fileSizeString, "size", 1099511627776.0 * 2.25, "2.2 TB"},
    };
    // toStdString() yields UTF-8, which must match the bytes the compiler stores for the fraction
    // characters in the expected literals.
    for (const Row &r : rows)
        EXPECT_EQ(r.format(r.value).toStdString(), r.expected) << r.label << " " << r.value;
}

TEST(Formatting, FourCharacterCodes)
{
    // The first character sits in the highest byte, so this is 0x61766331.
    const quint32 avc1 = ('a' << 24) | ('v' << 16) | ('c' << 8) | '1';
    EXPECT_EQ(OSTypeString(avc1), QLatin1String("avc1"));
    EXPECT_EQ(OSTypeString((qint64(0x7F) << 32) | avc1), QLatin1String("avc1")); // low 32 bits only
    EXPECT_EQ(OSTypeString(0x61760063), QLatin1String("av")); // ends at a zero byte
    // The top byte is zero, so the text ends before it begins. stringForOSType below skips leading
    // zero bytes instead and reads the same value as "abc".
    EXPECT_EQ(OSTypeString(0x00616263), QString());
    EXPECT_EQ(OSTypeString(0xA5627364), QString::fromUtf8("\u2022bsd")); // Mac OS Roman 0xA5
    EXPECT_EQ(stringForOSType(0x00616263), QLatin1String("abc"));
    EXPECT_EQ(stringForOSType(0x00000041), QLatin1String("A"));
    // With nothing but zero bytes to skip, no character is left. Comparing with QString() accepts
    // a null as well as an empty string.
    EXPECT_EQ(stringForOSType(0), QString());
    EXPECT_EQ(stringForOSType(avc1), QLatin1String("avc1"));
}

TEST(Formatting, DataDescription)
{
    EXPECT_EQ(stringForDataDescription(QByteArray()), QLatin1String("[ data length = 0, bytes = 0x ]"));
    EXPECT_EQ(stringForDataDescription(QByteArray("\x0a\x0b\xff", 3)),
              QLatin1String("[ data length = 3, bytes = 0x0a0bff ]"));
    // These two arrays sit on either side of the limit for printing in full: 24 bytes are written
    // out, 25 are shortened.
    QByteArray b24, b25;
    for (int i = 0; i < 24; ++i)
        b24.append(char(i));
    b25 = b24 + char(0xAB);
    EXPECT_EQ(stringForDataDescription(b24),
              QLatin1String("[ data length = 24, bytes = 0x000102030405060708090a0b0c0d0e0f1011121314151617 ]"));
    // The shortened form keeps the first 16 and the last 8 bytes. Of 25 bytes that drops just the
    // one at index 16, 0x10, and the tail starts at index 17, 0x11. The length still counts them
    // all.
    EXPECT_EQ(stringForDataDescription(b25),
              QLatin1String("[ data length = 25, bytes = 0x000102030405060708090a0b0c0d0e0f ... 11121314151617ab ]"));
}

TEST(Formatting, CountedUnitsFollowTheTranslationsPluralRules)
{
    ThreeFormTranslator translator;
    // Installing needs an existing QCoreApplication. Without the translator in place, the rows
    // below would get English texts.
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    // The value is cut to a whole number before the plural form is chosen, so 0.5 is looked up as
    // 0 and takes the "many" form.
    const std::pair<double, const char *> rows[] = {
        {1, "1 sekunda"}, {3, "3 sekundy"}, {5, "5 sekund"}, {22, "22 sekund"}, {0.5, "0 sekund"},
    };
    for (const auto &[value, expected] : rows)
        EXPECT_EQ(durationStringWithFractions(value), QString::fromUtf8(expected)) << value;
    // Units the translation leaves alone keep English's rule.
    EXPECT_EQ(durationStringWithFractions(120), QStringLiteral("2 minutes"));
    // Removed by hand before the translator goes out of scope, so that the last check can show the
    // English text coming back.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(durationStringWithFractions(3), QStringLiteral("3 seconds"));
}
