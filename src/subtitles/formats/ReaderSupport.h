#pragma once
// Pieces shared by the readers: the clock-time arithmetic, integer fields of split texts, the
// leading-number rule for fractions, the block walk of SubRip and SBV and the final step.
// Internal to the format units.
#include "subtitles/formats/SubtitleFormats.h"

#include <QRegularExpression>
#include <QStringList>

namespace readers {

// 32-bit products wrap as two's complement instead of overflowing.
inline int wrappingProduct(int a, int b)
{
    return static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b));
}
inline int wrappingSum(int a, int b)
{
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

// ((fraction / divisor + s) + m*60) + h*3600: single-precision sums and division in exactly
// this order, integer products, widened to double at the end.
double clockSeconds(int hours, int minutes, int seconds, int fraction, float divisor);

// Integer value (leading-integer rule) of piece `index` of `text` split at `separator`; 0 when
// there is no such piece.
int integerField(const QStringList &pieces, qsizetype index);

// Integer value of the text after the first of `separators` (any one character of it) in
// `part`: the fraction of a clock time; 0 without a separator.
int fractionField(const QString &part, const QString &separators);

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

// The walk shared by SubRip and SBV: a line that contains `required` and matches `timing` is
// a timing line; split at `startEndSeparator` it gives the start and end as
// hh:mm:ss<fraction separator>mmm, the separator any character of `fractionSeparators`; its
// text block follows (collectBlock, empty line kept).
struct BlockFormat {
    const QRegularExpression &timing;
    QString required;
    QString startEndSeparator;
    QString fractionSeparators;
};
SubtitleList blockCues(const QStringList &lines, const BlockFormat &format);

// The last step of every reader: drops the cues left without text (the cue constructor keeps
// a text that was a lone line feed, as empty) and sorts the rest stably by begin_time (a NaN
// sorts last).
void finishCues(SubtitleList &cues);

} // namespace readers
