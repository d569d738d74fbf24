// SubRip: a cue number, a timing line hh:mm:ss,mmm --> hh:mm:ss,mmm, text lines up to an empty
// line.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"
#include "subtitles/formats/WriterSupport.h"

namespace {

// Tools write hours of one digit, a period before the fraction, fractions of one or two digits
// or none, any white space (or none) around the arrow and display coordinates after the end: a
// cue whose timing line isn't read is lost with its text.
std::optional<readers::CueTimes> srtTiming(const QString &line) { return readers::subRipTiming(line, false); }

} // namespace

SubtitleList parse_SRT_Subtitles(const QStringList &lines) { return parse_SRT_Subtitles(lines, nullptr); }

SubtitleList parse_SRT_Subtitles(const QStringList &lines, int *unreadTimingLines)
{
    return readers::blockCues(lines, srtTiming, unreadTimingLines);
}

bool isSRTTimingLine(const QString &line) { return srtTiming(line).has_value(); }

bool exportToSRT(const FFSubtitleTrack &track, const QString &path, Error *error)
{
    return writers::saveWhole(path, writers::numberedCues(track.subtitlesArray(), u',', nullptr), error);
}
