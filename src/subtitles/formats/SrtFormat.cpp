// SubRip: a cue number, a timing line hh:mm:ss,mmm --> hh:mm:ss,mmm, text lines up to an empty
// line.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"
#include "subtitles/formats/WriterSupport.h"

#include <QRegularExpression>

SubtitleList parse_SRT_Subtitles(const QStringList &lines)
{
    static const QRegularExpression timing(
        QStringLiteral("(..):(..):(..),(...) --> (..):(..):(..),(...)(.*)"));
    return readers::blockCues(lines, {timing, QStringLiteral(" --> "), QStringLiteral("-->"), QStringLiteral(",")});
}

bool exportToSRT(const FFSubtitleTrack &track, const QString &path, Error *error)
{
    return writers::saveWhole(path, writers::numberedCues(track.subtitlesArray, u',', nullptr), error);
}
