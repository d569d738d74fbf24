// Spruce STL: one cue per line, "hh:mm:ss:ff , hh:mm:ss:ff , text" with "|" between lines; the
// writer puts a header of font, position and contrast settings first.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"
#include "subtitles/formats/WriterSupport.h"

#include "subtitles/SubtitleConversions.h"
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
    finishCues(cues);
    return cues;
}

bool exportToSTL(const FFSubtitleTrack &track, const QString &path, Error *error)
{
    // The header comes first: a file opening with a cue line is taken for another format by
    // some readers. The fourth timing field counts hundredths.
    QString out = QStringLiteral("//Font select and font size\n"
                                 "$FontName       = Arial\n"
                                 "$FontSize       = 30\n"
                                 "//Character attributes (global)\n"
                                 "$Bold           = FALSE\n"
                                 "$UnderLined     = FALSE\n"
                                 "$Italic         = FALSE\n"
                                 "//Position Control\n"
                                 "$HorzAlign      = Center\n"
                                 "$VertAlign      = Bottom\n"
                                 "$XOffset        = 0\n"
                                 "$YOffset        = 0\n"
                                 "//Contrast Control\n"
                                 "$TextContrast   = 15\n"
                                 "$Outline1Contrast = 15\n"
                                 "$Outline2Contrast = 13\n"
                                 "$BackgroundContrast = 0\n"
                                 "//Other Controls\n"
                                 "$TapeOffset     = FALSE\n"
                                 "\n");
    for (const FFSubtitleItemPtr &cue : track.subtitlesArray()) {
        const QString text = stringForSTLExport(writers::normalizedText(cue->line));
        if (trimWhiteSpace(text).isEmpty())
            continue;
        out += writers::clockText(writers::timeUnits(cue->begin_time, 100), 100, u':', 2) + QStringLiteral(" , ")
            + writers::clockText(writers::timeUnits(cue->end_time, 100), 100, u':', 2) + QStringLiteral(" , ") + text
            + u'\n';
    }
    return writers::saveWhole(path, out, error);
}
