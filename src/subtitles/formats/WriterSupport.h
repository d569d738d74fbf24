#pragma once
// Pieces shared by the subtitle writers. Internal to the format units.
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/system/Error.h"

#include <QList>
#include <QString>

namespace writers {

// Saves `content` as UTF-8 through QSaveFile, so a failed write leaves no partial file behind;
// false with `error` (and a log line) on failure.
bool saveWhole(const QString &path, const QString &content, Error *error);

// Whole units of `unitsPerSecond` in a time; negative and unusable times count as 0, times from
// 100 hours on as the last unit before them.
long long timeUnits(double seconds, int unitsPerSecond);

// hh:mm:ss<sep>fff from whole units (milliseconds, hundredths or frames).
QString clockText(long long units, int unitsPerSecond, QChar separator, int fractionDigits);

// hh:mm:ss<sep>mmm of a time.
QString millisecondsClock(double seconds, QChar separator);

// The cue's lines with line ends of any kind made '\n'.
QString normalizedText(const QString &text);

// The text without the characters an XML document can't hold (control characters other than
// tab and line ends, unpaired surrogates, U+FFFE and U+FFFF).
QString xmlCharactersOnly(const QString &text);

// The text without its blank lines (SubRip and WebVTT end a cue at an empty line).
QString textWithoutBlankLines(const QString &text);

// SubRip and WebVTT cues: number, timing line (followed by what `settings` gives for the cue,
// when not null), text and an empty line. Cues left without text are not written.
QString numberedCues(const QList<FFSubtitleItemPtr> &cues, QChar fractionSeparator,
                     QString (*settings)(const FFSubtitleItem &));

} // namespace writers
