/*
 * Turns durations, byte counts, four-byte codes and raw data into short display text. The duration
 * functions narrow their input to float first, so limit checks and splitting see the same rounded
 * value. They then pick a unit by size, or a clock form with dots between the parts, cutting off
 * fractions of a second. Unit words go through the "Formatting" translation context, while markers
 * such as "---" and "Unknown" are fixed text.
 */
#include "subtitles/Formatting.h"

#include "platform/system/TextEncodings.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

constexpr int kMacOSRoman = 30;

QString word(const char *text) { return QCoreApplication::translate("Formatting", text); }

// A count with its unit. "%n seconds" and its sisters go through the translation table with the
// count, so a translation applies its own language's plural rules; untranslated, English's
// apply: one is singular, everything else ("0 seconds" too) plural.
QString unitText(qint64 n, const char *singular, const char *plural)
{
    static const struct {
        const char *plural;
        const char *counted;
    } counted[] = {
        {"seconds", QT_TRANSLATE_N_NOOP("Formatting", "%n seconds")},
        {"minutes", QT_TRANSLATE_N_NOOP("Formatting", "%n minutes")},
        {"hours", QT_TRANSLATE_N_NOOP("Formatting", "%n hours")},
        {"days", QT_TRANSLATE_N_NOOP("Formatting", "%n days")},
    };
    for (const auto &unit : counted) {
        // Matches on the plural word, so a unit missing from the table falls through to the plain
        // form at the end.
        if (qstrcmp(unit.plural, plural) != 0)
            continue;
        const QString translated = QCoreApplication::translate("Formatting", unit.counted, nullptr, int(n));
        // A result equal to the English source with its number filled in means no translation was
        // found. Returning it would show "1 seconds", so the code below picks singular or plural
        // itself.
        if (translated != QString::fromLatin1(unit.counted).replace(QLatin1String("%n"), QString::number(n)))
            return translated;
    }
    return QStringLiteral("%1 %2").arg(n).arg(word(n == 1 ? singular : plural));
}

// Hours, minutes past the hour and seconds past the minute, truncated toward zero, with the
// subtractions done in single precision.
struct Split {
    int hours;
    int minutes;
    int seconds;
};

Split split(float v)
{
    // For 3725: 1 hour, 62 minutes in all less 60 leaves 2, and 3725 - 3600 - 120 leaves 5
    // seconds.
    Split s;
    s.hours = int(v / 3600.0f);
    const int allMinutes = int(v / 60.0f);
    s.minutes = s.hours > 0 ? allMinutes - 60 * s.hours : allMinutes;
    float rest = v - float(s.hours * 3600);
    rest = rest - float(s.minutes * 60);
    s.seconds = int(rest);
    return s;
}

// "---" for no time, "Unknown" at or above the limit.
std::optional<QString> noTimeOrUnknown(float v)
{
    if (v <= 0)
        return QStringLiteral("---");
    if (v >= kDurationUpperLimit)
        return QStringLiteral("Unknown");
    return std::nullopt;
}

// Two is the least width: 5 gives "05", while 123 stays whole.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

int wholeDays(float v) { return int(float(double(v) / 60.0 / 60.0 / 24.0)); }

// The characters of `bytes` in Mac OS Roman, up to the first zero byte.
QString macRomanUpToZero(QByteArray bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    // `bytes` is passed by value, so the cut doesn't touch the caller's data.
    if (zero >= 0)
        bytes.truncate(zero);
    QString text;
    // Latin-1 is the fallback when the decoder reports failure.
    if (!TextEncodings::decode(bytes, kMacOSRoman, &text))
        text = QString::fromLatin1(bytes);
    return text;
}

QByteArray bigEndianBytes(quint32 code)
{
    const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QByteArray(bytes, 4);
}

} // namespace

QString durationStringWithFractions(double seconds)
{
    const float v = float(seconds);
    if (const auto text = noTimeOrUnknown(v))
        return *text;
    const Split s = split(v);
    if (v < 60)
        return unitText(s.seconds, "second", "seconds");
    if (v < 3600)
        return unitText(s.minutes, "minute", "minutes");
    if (v < 216000) {
        // Minutes are measured in eighths of an hour: 23 to 37 show a half, 38 to 52 three
        // quarters, and 53 or more the next full hour. So 5400 seconds give q = 4 and a half, and
        // 6900 give "2 hours". Hours are at least 1 here, so the rounded-up count is always
        // plural.
        const float q = float(double(s.minutes) / 7.5);
        if (q > 7)
            return QStringLiteral("%1 %2").arg(s.hours + 1).arg(word("hours"));
        QString fraction;
        if (q > 5)
            fraction = QStringLiteral(u"\u00B3\u2044\u2084");
        else if (q > 3)
            fraction = QStringLiteral(u"\u00B9\u2044\u2082");
        else
            fraction = QStringLiteral(u"\u00B9\u2044\u2084");
        return QStringLiteral("%1%2 %3").arg(s.hours).arg(fraction, word(s.hours < 2 ? "hour" : "hours"));
    }
    // Days start at 216000 seconds, 60 hours, which is 2.5 days and shows as "2 days".
    return unitText(wholeDays(v), "day", "days");
}

QString durationString(double seconds)
{
    const float v = float(seconds);
    // Returns empty text where durationStringWithFractions gives "---" or "Unknown".
    if (v <= 0 || v >= kDurationUpperLimit)
        return {};
    if (v < 60)
        return unitText(int(v), "second", "seconds");
    if (v < 3600)
        return unitText(int(v / 60.0f), "minute", "minutes");
    // Truncates to whole hours, so 5400 seconds read "1 hour".
    if (v < 216000)
        return unitText(int(float(double(v) / 60.0 / 60.0)), "hour", "hours");
    return unitText(wholeDays(v), "day", "days");
}

QString timeString(double seconds)
{
    const float v = float(seconds);
    if (const auto text = noTimeOrUnknown(v))
        return *text;
    const Split s = split(v);
    if (s.hours > 0)
        return QStringLiteral("%1.%2.%3").arg(s.hours).arg(twoDigits(s.minutes), twoDigits(s.seconds));
    return QStringLiteral("%1.%2").arg(s.minutes).arg(twoDigits(s.seconds));
}

QString hrsMinSecString(double seconds)
{
    const float v = float(seconds);
    // Zero is let through here, unlike in timeString, which shows "---" for it.
    if (v < 0 || v >= kDurationUpperLimit)
        return QStringLiteral("0.00");
    const Split s = split(v);
    // Pads the leading number with a space to two characters: 307 seconds give " 5.07".
    const QString first = QStringLiteral("%1").arg(s.hours > 0 ? s.hours : s.minutes, 2);
    if (s.hours > 0)
        return QStringLiteral("%1.%2.%3").arg(first, twoDigits(s.minutes), twoDigits(s.seconds));
    return QStringLiteral("%1.%2").arg(first, twoDigits(s.seconds));
}

QString fileSizeString(double bytes)
{
    const float v = float(bytes);
    if (v <= 0)
        return QStringLiteral("---");
    float shown;
    const char *unit;
    // Units step by 1024, with KB as the smallest, so 512 bytes show as "0.5 KB".
    if (v < 1048576.0f) {
        shown = v * 0x1p-10f;
        unit = "KB";
    } else if (v < 0x1p30f) {
        shown = float(double(v) * 0x1p-10 * 0x1p-10);
        unit = "MB";
    } else if (v < 0x1p40f) {
        shown = float(double(v) * 0x1p-30);
        unit = "GB";
    } else {
        shown = float(double(v) * 0x1p-40);
        unit = "TB";
    }
    // The C library's rounding (ties to even on exact binary values), as "%0.1f" shows it.
    char number[64];
    // 1280 bytes are exactly 1.25 KB, a tie that gives "1.2 KB". The space ending the format
    // separates number and unit.
    std::snprintf(number, sizeof number, "%0.1f ", double(shown));
    return QString::fromLatin1(number) + word(unit);
}

// Uses the low 32 bits, highest byte first. A leading zero byte ends the text at once, so
// 0x00414243 gives an empty string.
QString OSTypeString(qint64 value) { return macRomanUpToZero(bigEndianBytes(quint32(quint64(value) & 0xFFFFFFFFu))); }

QString stringForOSType(quint32 code)
{
    QByteArray bytes = bigEndianBytes(code);
    // Leading zero bytes are dropped before the cut at the first zero, so 0x00414243 gives "ABC"
    // here.
    while (!bytes.isEmpty() && bytes.front() == '\0')
        bytes.remove(0, 1);
    return macRomanUpToZero(bytes);
}

QString stringForDataDescription(const QByteArray &bytes)
{
    QByteArray hex;
    // Up to 24 bytes are shown whole; longer data shows its first 16 and last 8, so 25 bytes lose
    // just one from view.
    if (bytes.size() <= 24)
        hex = bytes.toHex();
    else
        hex = bytes.left(16).toHex() + " ... " + bytes.right(8).toHex();
    return QStringLiteral("[ data length = %1, bytes = 0x%2 ]").arg(bytes.size()).arg(QString::fromLatin1(hex));
}
