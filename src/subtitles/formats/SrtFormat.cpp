// SubRip: a cue number, a timing line hh:mm:ss,mmm --> hh:mm:ss,mmm, text lines up to an empty
// line.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"
#include "subtitles/formats/WriterSupport.h"

#include <QRegularExpression>

namespace {

// Hours of one or two digits, a comma or a period before the milliseconds, any white space
// (or none) around the arrow: tools write all of these, and a cue whose timing line doesn't
// match is lost with its text.
const QRegularExpression &srtTiming()
{
    static const QRegularExpression timing(
        QStringLiteral("(..?):(..):(..)[,.](...)\\s*-->\\s*(..?):(..):(..)[,.](...)(.*)"));
    return timing;
}

const QString kArrow = QStringLiteral("-->");

} // namespace

SubtitleList parse_SRT_Subtitles(const QStringList &lines)
{
    return readers::blockCues(lines, {srtTiming(), kArrow, kArrow, QStringLiteral(",.")});
}

bool isSRTTimingLine(const QString &line)
{
    return line.contains(kArrow) && srtTiming().match(line).hasMatch();
}

bool exportToSRT(const FFSubtitleTrack &track, const QString &path, Error *error)
{
    return writers::saveWhole(path, writers::numberedCues(track.subtitlesArray(), u',', nullptr), error);
}
