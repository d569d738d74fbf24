// MicroDVD: {start frame}{end frame}text, "|" between lines; the first line may give the rate.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"

#include "subtitles/TextHelpers.h"

using namespace readers;

namespace {

// One cue line cut into its parts, still in frames: the parser turns them into seconds once the
// rate is known. Without the braces that lead to it, the text stays empty.
struct FrameLine {
    int startFrame = 0;
    int endFrame = 0;
    QString text;
};

// A position that was not found counts as lying beyond the end of the line.
QString fromIndex(const QString &line, qsizetype index, bool found)
{
    return found ? substringFromIndexOrEmpty(line, index) : QString();
}

// In "{10}{35}Hi" the first closing brace is at p = 3, so p + 2 = 5 steps over "}{" to the 35; the
// second is at q = 7 and the text starts at 8.
FrameLine splitFrameLine(const QString &line)
{
    FrameLine parts;
    parts.startFrame = leadingIntegerValue(substringFromIndexOrEmpty(line, 1));
    const qsizetype p = line.indexOf(u'}');
    parts.endFrame = leadingIntegerValue(fromIndex(line, p + 2, p >= 0));
    const qsizetype q = p >= 0 && p + 2 <= line.size() ? line.indexOf(u'}', p + 2) : -1;
    parts.text = fromIndex(line, q + 1, q >= 0);
    return parts;
}

} // namespace

SubtitleList parse_MicroDVD_Subtitles(const QStringList &lines)
{
    SubtitleList cues;
    if (lines.isEmpty())
        return cues;

    float frameRate = 1.0f;
    qsizetype firstCueLine = 1;
    const QString &first = lines.first();
    const qsizetype p = first.indexOf(u'}');
    const qsizetype q = p >= 0 && p + 2 <= first.size() ? first.indexOf(u'}', p + 2) : -1;
    // With "{1}{1}23.976" the line gives the rate and is no cue; with "{10}{35}Hi" no number
    // follows the braces, so 25 applies and this line is read as a cue too.
    if (q >= 0) {
        const float rate = leadingFloatValue(first.mid(q + 1));
        if (rate != 0.0f) {
            frameRate = rate;
        } else {
            frameRate = 25.0f;
            firstCueLine = 0;
        }
    }

    for (qsizetype i = firstCueLine; i < lines.size(); ++i) {
        const FrameLine parts = splitFrameLine(lines.at(i));
        const QString text = stripHTML(parts.text.split(u'|').join(u'\n'));
        // Frame 50 at rate 25 gives 2 seconds. The rate is never 0 here, since a 0 was replaced
        // above.
        const double start = static_cast<float>(parts.startFrame) / frameRate;
        const double end = static_cast<float>(parts.endFrame) / frameRate;
        if (auto cue = FFSubtitleItem::initWithLine(text, start, end))
            cues.append(cue);
    }
    finishCues(cues);
    return cues;
}
