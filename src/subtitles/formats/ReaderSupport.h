#pragma once
// Pieces shared by the readers: the clock-time arithmetic, integer fields of split texts, the
// leading-number rule for fractions, the block walk of SubRip and SBV and the final step.
// Internal to the format units.
#include "subtitles/formats/SubtitleFormats.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace readers {

// 32-bit products wrap as two's complement instead of overflowing.
inline int wrappingProduct(int a, int b)
{
    return static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b));
}
inline int wrappingSum(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }

// ((fraction / divisor + s) + m*60) + h*3600: single-precision sums and division in exactly
// this order, integer products, widened to double at the end.
double clockSeconds(int hours, int minutes, int seconds, int fraction, float divisor);

// Integer value (leading-integer rule) of piece `index` of `text` split at `separator`; 0 when
// there is no such piece.
int integerField(const QStringList &pieces, qsizetype index);

// Integer value of the text after the first of `separators` (any one character of it) in
// `part`: the fraction of a clock time; 0 without a separator.
int fractionField(const QString &part, const QString &separators);

// The times of a SubRip-like timing line: a clock time, an arrow with any white space (or none)
// around it, a clock time, then anything (display coordinates, cue settings), which never
// changes the times; text before the start time is allowed too. A clock time is h:mm:ss
// or hh:mm:ss (with `hoursOptional` also mm:ss), optionally followed by a comma or a period and
// one to three digits, read as a count of milliseconds as other readers of these formats do
// (",08" is 8 ms, ",5" is 5 ms); without them it is whole seconds. More fraction digits, or
// digits running on before or after the clock, make no timing line.
struct CueTimes {
    double start = 0;
    double end = 0;
};
std::optional<CueTimes> subRipTiming(const QString &line, bool hoursOptional);

// A line that looks like a timing line: it holds an arrow "-->" and a digit, a colon and a digit.
// Readers count the ones they can't read, so the import can say how many it passed over.
bool looksLikeTiming(const QString &line);

// The leading decimal number (optional white space, sign, digits, fraction, exponent); 0 when
// there is none.
float leadingFloatValue(const QString &text);

// The text block after the timing line at `timingLine`: the lines that follow, at most
// `maxBlockLines` of them. An empty or all-white-space line ends the block (kept in it when `keepEmptyLine`, so the
// cue constructor drops the final line feed it yields); a line for which `startsNextCue` holds
// ends it before that line. Returns the index at which the walk goes on: after the empty line,
// at the next cue's line, or two lines past the look-ahead when neither came.
constexpr qsizetype maxBlockLines = 10;
qsizetype collectBlock(const QStringList &lines, qsizetype timingLine, bool keepEmptyLine,
                       bool (*startsNextCue)(const QString &), QStringList *block);

// The walk shared by SubRip and SBV: a line for which `timing` gives times is a timing line;
// its text block follows (collectBlock, empty line kept). Lines the walk passes over that look
// like timing lines (looksLikeTiming) are counted in `unreadTimingLines` when it is given.
SubtitleList blockCues(const QStringList &lines, std::optional<CueTimes> (*timing)(const QString &),
                       int *unreadTimingLines);

// The last step of every reader: drops the cues left without text (the cue constructor keeps
// a text that was a lone line feed, as empty) and sorts the rest stably by begin_time (a NaN
// sorts last).
void finishCues(SubtitleList &cues);

} // namespace readers
