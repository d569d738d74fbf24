// Spruce STL: one cue per line, "hh:mm:ss:ff , hh:mm:ss:ff , text" with "|" between lines.
#include "subtitles/readers/ReaderSupport.h"
#include "subtitles/readers/SubtitleReaders.h"

#include "subtitles/TextHelpers.h"

using namespace readers;

namespace {

// hh:mm:ss:ff, the fourth field in hundredths.
double stlSeconds(const QString &part)
{
    const QStringList fields = part.split(u':');
    return clockSeconds(integerField(fields, 0), integerField(fields, 1), integerField(fields, 2),
                        integerField(fields, 3), 100.0f);
}

} // namespace

SubtitleList parse_STL_Subtitles(const QStringList &lines)
{
    SubtitleList cues;
    for (const QString &line : lines) {
        if (line.size() < 3 || line.at(2) != u':')
            continue;
        const qsizetype firstComma = line.indexOf(u',');
        const qsizetype secondComma = firstComma < 0 ? -1 : line.indexOf(u',', firstComma + 1);
        if (secondComma < 0)
            continue;
        const double start = stlSeconds(trimWhiteSpace(line.left(firstComma)));
        const double end = stlSeconds(trimWhiteSpace(line.mid(firstComma + 1, secondComma - firstComma - 1)));
        // The text runs to the end of the line: a comma inside it belongs to the text.
        QStringList pieces = line.mid(secondComma + 1).split(u'|');
        for (QString &piece : pieces)
            piece = stripSTLStyling(trimWhiteSpace(piece));
        if (auto cue = FFSubtitleItem::initWithLine(pieces.join(u'\n'), start, end))
            cues.append(cue);
    }
    sortByStartTime(cues);
    return cues;
}
