// YouTube SBV: a timing line h:mm:ss.mmm,h:mm:ss.mmm, text lines up to an empty line.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"

#include <QRegularExpression>

SubtitleList parse_SBV_Subtitles(const QStringList &lines)
{
    static const QRegularExpression timing(
        QStringLiteral("(.):(..):(..).(...),(.):(..):(..).(...)"));
    return readers::blockCues(lines, {timing, QStringLiteral(","), QStringLiteral(","), QStringLiteral(".")});
}
