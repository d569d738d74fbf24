/*
 * Turns the number fields, timing lines and text blocks of subtitle files into cues with times in
 * seconds. blockCues drives the walk: it offers a line to the caller's timing function, and on a
 * match collectBlock gathers the text and says where to resume. finishCues then filters and sorts
 * the result. Readers with a line walk of their own can use the same pieces and end with
 * finishCues themselves. Between calls only constants and compiled patterns are kept.
 */
#include "subtitles/formats/ReaderSupport.h"

#include "subtitles/TextHelpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace readers {

// Hours 1, minutes 2, seconds 3 and fraction 500 with divisor 1000 give 0.5 + 3 + 120 + 3600 =
// 3723.5. Each sum is rounded to single precision, so another order could change the last digits
// of a time.
double clockSeconds(int hours, int minutes, int seconds, int fraction, float divisor)
{
    float t = static_cast<float>(fraction) / divisor;
    t = t + static_cast<float>(seconds);
    t = t + static_cast<float>(wrappingProduct(minutes, 60));
    t = t + static_cast<float>(wrappingProduct(hours, 3600));
    return static_cast<double>(t);
}

int integerField(const QStringList &pieces, qsizetype index)
{
    return leadingIntegerValue(objectAtIndexOrNil(pieces, index));
}

// Copies the number's characters into plain ASCII and converts that copy, so text after the number
// does no harm: "23.976 fps" gives 23.976.
float leadingFloatValue(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i).isSpace())
        ++i;
    QByteArray number;
    auto digitAt = [&](qsizetype k) { return k < n && text.at(k) >= u'0' && text.at(k) <= u'9'; };
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        number.append(static_cast<char>(text.at(i++).unicode()));
    // Tracked apart from the copy because a lone "-" or "." leaves characters in it without being
    // a number, while ".5" and "5." are numbers.
    bool anyDigit = false;
    // Long digit runs can't change a float beyond its range; cap the copy to keep it cheap.
    constexpr qsizetype maxDigits = 400;
    // Digits past the cap are still stepped over, so that i reaches the point or exponent behind
    // them.
    while (digitAt(i)) {
        if (number.size() < maxDigits)
            number.append(static_cast<char>(text.at(i).unicode()));
        anyDigit = true;
        ++i;
    }
    if (i < n && text.at(i) == u'.') {
        number.append('.');
        ++i;
        while (digitAt(i)) {
            if (number.size() < maxDigits)
                number.append(static_cast<char>(text.at(i).unicode()));
            anyDigit = true;
            ++i;
        }
    }
    if (!anyDigit)
        return 0.0f;
    if (i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
        qsizetype k = i + 1;
        QByteArray exponent("e");
        if (k < n && (text.at(k) == u'+' || text.at(k) == u'-'))
            exponent.append(static_cast<char>(text.at(k++).unicode()));
        // An "e" without digits after it is not part of the number: "5em" gives 5.
        if (digitAt(k)) {
            int digits = 0;
            while (digitAt(k)) {
                if (digits++ < 6)
                    exponent.append(static_cast<char>(text.at(k).unicode()));
                ++k;
            }
            number.append(exponent);
        }
    }
    double value = 0;
    const char *first = number.constData();
    const char *last = first + number.size();
    // std::from_chars takes a minus sign but not a plus.
    if (*first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    // In this case from_chars leaves value untouched and doesn't tell which end of the range was
    // passed, so the exponent's sign decides: "1e400" gives infinity, "1e-400" zero.
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives zero, as a C conversion would.
        const bool negative = *first == '-';
        const bool tiny = number.contains("e-") || number.contains("E-");
        value = tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (ec != std::errc()) {
        return 0.0f;
    }
    return static_cast<float>(value);
}

// The earliest separator in the part wins, whatever its place in `separators`. The digits are read
// as a count, not as decimals: "03.045" gives 45, which is 0.045 only with a divisor of 1000.
int fractionField(const QString &part, const QString &separators)
{
    qsizetype separator = -1;
    for (const QChar c : separators) {
        const qsizetype at = part.indexOf(c);
        if (at >= 0 && (separator < 0 || at < separator))
            separator = at;
    }
    return separator < 0 ? 0 : leadingIntegerValue(part.mid(separator + 1));
}

qsizetype collectBlock(const QStringList &lines, qsizetype timingLine, bool keepEmptyLine,
                       bool (*startsNextCue)(const QString &), QStringList *block)
{
    for (qsizetype k = 1; k <= maxBlockLines; ++k) {
        const auto text = objectAtIndexOrNil(lines, timingLine + k);
        if (!text)
            continue;
        // Tested before the line is stored, and its own index is returned, so the walk meets it
        // again as the next cue's start.
        if (startsNextCue && startsNextCue(*text))
            return timingLine + k;
        // A separator line holding only white space (common in hand-edited files) ends the
        // block like an empty one; read as text it would swallow the next cue.
        const bool blank = std::all_of(text->cbegin(), text->cend(), [](QChar c) { return c.isSpace(); });
        if (blank) {
            // The empty entry makes the joined text end in a line feed. With the timing line at 4,
            // text at 5 and the blank line at 6, the walk resumes at 7.
            if (keepEmptyLine)
                block->append(QString());
            return timingLine + k + 1;
        }
        block->append(*text);
    }
    // Past the end of the lines this index is too large for the caller's loop, which then stops.
    // After ten full lines it skips one line, the place of a separator.
    return timingLine + maxBlockLines + 2;
}

namespace {

// One clock time of a SubRip-like timing line, as a pattern; its groups are hours (absent when
// optional and not given), minutes, seconds and the fraction (absent when not given). The
// possessive fraction keeps "01,1234" from being read as whole seconds and trailing text, and
// no digit or colon may follow, so "00:00:02,0005" isn't read as the minutes and seconds
// "00:00" either.
QString clockPattern(bool hoursOptional)
{
    // The hours group is numbered even when it takes no part in the match, so a clock always spans
    // four groups.
    return QStringLiteral("%1(\\d\\d):(\\d\\d)(?:[,.](\\d{1,3}))?+(?![\\d:])")
        .arg(hoursOptional ? QStringLiteral("(?:(\\d{1,2}):)?") : QStringLiteral("(\\d{1,2}):"));
}

// The look-behind keeps a match from starting inside a longer number, such as at the second digit
// of "100:00:01". Both patterns are compiled once, on first use.
const QRegularExpression &timingPattern(bool hoursOptional)
{
    static const auto make = [](bool optional) {
        return QRegularExpression(QStringLiteral("(?<![\\d:])%1\\s*-->\\s*%1").arg(clockPattern(optional)));
    };
    static const QRegularExpression required = make(false);
    static const QRegularExpression optional = make(true);
    return hoursOptional ? optional : required;
}

int groupValue(const QRegularExpressionMatch &m, int group)
{
    return m.capturedView(group).toInt(); // empty (absent) gives 0
}

double clockFromGroups(const QRegularExpressionMatch &m, int first)
{
    return clockSeconds(groupValue(m, first), groupValue(m, first + 1), groupValue(m, first + 2),
                        groupValue(m, first + 3), 1000.0f);
}

const QString kArrow = QStringLiteral("-->");

} // namespace

std::optional<CueTimes> subRipTiming(const QString &line, bool hoursOptional)
{
    if (!line.contains(kArrow))
        return std::nullopt;
    const QRegularExpressionMatch m = timingPattern(hoursOptional).match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // Groups 1 to 4 are the start and 5 to 8 the end: "00:01:02,500 --> 00:01:04,000" gives 62.5
    // and 64.
    return CueTimes{clockFromGroups(m, 1), clockFromGroups(m, 5)};
}

// Looser than the timing patterns on purpose of counting: "00:00:01,1234 --> 00:00:02,000" passes
// here though subRipTiming refuses it.
bool looksLikeTiming(const QString &line)
{
    static const QRegularExpression clockLike(QStringLiteral("\\d:\\d"));
    return line.contains(kArrow) && clockLike.match(line).hasMatch();
}

SubtitleList blockCues(const QStringList &lines, std::optional<CueTimes> (*timing)(const QString &),
                       int *unreadTimingLines)
{
    SubtitleList cues;
    int unread = 0;
    const qsizetype count = lines.size();
    qsizetype i = 0;
    while (i < count) {
        const QString &line = lines.at(i);
        const std::optional<CueTimes> times = timing(line);
        if (!times) {
            if (looksLikeTiming(line))
                ++unread;
            ++i;
            continue;
        }
        QStringList block;
        // With no test for a next cue, a timing line that follows without a blank line between
        // becomes text of this block. The index returned is at least i + 2, so the walk always
        // advances.
        const qsizetype next = collectBlock(lines, i, true, nullptr, &block);
        // Empty only when the timing line is the last line, since a blank line is kept as an
        // entry.
        if (!block.isEmpty()) {
            if (auto cue = FFSubtitleItem::initWithLine(block.join(u'\n'), times->start, times->end))
                cues.append(cue);
        }
        i = next;
    }
    finishCues(cues);
    if (unreadTimingLines)
        *unreadTimingLines = unread;
    return cues;
}

// Reads through each pointer unchecked, so callers must append only cues that were really made.
// Cues with equal start times keep their file order.
void finishCues(SubtitleList &cues)
{
    cues.removeIf([](const FFSubtitleItemPtr &cue) { return cue->line.isEmpty(); });
    std::stable_sort(cues.begin(), cues.end(), [](const FFSubtitleItemPtr &a, const FFSubtitleItemPtr &b) {
        const double x = a->begin_time;
        const double y = b->begin_time;
        // A plain x < y would make a NaN equal to every number and break the consistent ordering
        // the sort requires; the second test puts it after them.
        return x < y || (!std::isnan(x) && std::isnan(y));
    });
}

} // namespace readers
