// 3GPP Timed Text (TTXT), written only: a text stream whose samples each show one cue, or
// nothing, from their sample time on.
#include "subtitles/formats/SubtitleFormats.h"
#include "subtitles/formats/WriterSupport.h"

#include "subtitles/SubtitleConversions.h"

#include <QStringList>

using namespace writers;

namespace {

// A half-open range [from, to) of positions in `StyledText::text`, counted in UTF-16 units. While
// a run is still open its `to` is -1, so every run has to be closed before it is written out.
struct StyleRun {
    qsizetype from = 0;
    qsizetype to = 0;
    int flags = 0; // 1 bold, 2 italic, 4 underlined
};

// The runs are in ascending order and don't overlap, since a change of flags ends the current run
// before it starts the next one. Text outside the runs has the header's Normal style.
struct StyledText {
    QString text;
    QList<StyleRun> runs;
};

// Plain text and style runs from the converted markup (<text styleID="2|3|4">...</text>).
// Colour tags, which the conversion keeps, carry no style here and are left out.
StyledText styledText(const QString &cueText)
{
    const QString converted = stringFor3GPPExport(cueText);
    StyledText result;
    QList<int> open; // style ids of the open tags, innermost last
    // Counts rather than booleans, so that closing an inner tag doesn't end the same style still
    // held by an outer one. Five entries let the style ids 2 to 4 index it directly.
    int openCount[5] = {}; // open tags per style id
    int flags = 0;
    // Ends the open run at the current text length and starts another when the style changes. For
    // <text styleID="2">a<text styleID="3">b</text></text> the runs become {0,1,1} and {1,2,3};
    // closing the inner tag starts a bold run at 2, which the outer close ends at 2, and that
    // empty run is removed below.
    auto setFlags = [&](int newFlags) {
        if (newFlags == flags)
            return;
        if (flags != 0 && !result.runs.isEmpty() && result.runs.last().to < 0)
            result.runs.last().to = result.text.size();
        if (newFlags != 0)
            result.runs.append({result.text.size(), -1, newFlags});
        flags = newFlags;
    };
    auto combined = [&] { return (openCount[2] ? 1 : 0) | (openCount[3] ? 2 : 0) | (openCount[4] ? 4 : 0); };
    qsizetype i = 0;
    qsizetype nextClose = converted.indexOf(u'>'); // the first '>' from i on, or -1
    while (i < converted.size()) {
        // The position is looked up again only once `i` has passed it, so the text isn't rescanned
        // for each tag. A -1 stays, as no '>' can follow later either.
        if (nextClose >= 0 && nextClose < i)
            nextClose = converted.indexOf(u'>', i);
        const QStringView rest = QStringView(converted).mid(i);
        // An opening tag is exactly 18 characters: 15 up to the quote, the digit at 15, then the
        // quote and '>' at 16 and 17. The size test must come before at(15). A tag with another
        // style id is copied as text.
        if (rest.startsWith(u"<text styleID=\"") && rest.size() >= 18 && rest.mid(16, 2) == u"\">"
            && (rest.at(15) == u'2' || rest.at(15) == u'3' || rest.at(15) == u'4')) {
            open.append(rest.at(15).unicode() - u'0');
            ++openCount[open.last()];
            setFlags(combined());
            i += 18;
        } else if (rest.startsWith(u"</text>")) {
            // A closing tag without an open one changes no count but is still left out of the
            // text.
            if (!open.isEmpty())
                --openCount[open.takeLast()];
            setFlags(combined());
            i += 7;
        } else if (rest.startsWith(u"<font", Qt::CaseInsensitive) && nextClose > i) {
            i = nextClose + 1;
        } else if (rest.startsWith(u"</font>", Qt::CaseInsensitive)) {
            i += 7;
        } else {
            result.text += converted.at(i);
            ++i;
        }
    }
    // Closes a run whose tag was never closed. Its `to` would otherwise still be -1, and the next
    // line would remove it.
    setFlags(0);
    result.runs.removeIf([](const StyleRun &r) { return r.to <= r.from; });
    return result;
}

// Flags 3 give "Bold Italic".
QString styleNames(int flags)
{
    QStringList names;
    if (flags & 1)
        names << QStringLiteral("Bold");
    if (flags & 2)
        names << QStringLiteral("Italic");
    if (flags & 4)
        names << QStringLiteral("Underlined");
    return names.join(u' ');
}

// Shared by the header's default style and each run's style, so styled words keep the size of the
// text around them.
constexpr int tx3gFontSize = 24;

// With empty content the sample has no text, which is how the writer clears the previous cue.
QString tx3gSample(double seconds, const StyledText &content)
{
    QString sample
        = QStringLiteral("<TextSample sampleTime=\"%1\" xml:space=\"preserve\">").arg(millisecondsClock(seconds, u'.'));
    for (const StyleRun &run : content.runs) {
        // The positions count characters of the unescaped text; the XML encoding is applied only
        // afterwards, so escapes don't shift them.
        sample += QStringLiteral("<Style fromChar=\"%1\" toChar=\"%2\" styles=\"%3\" fontID=\"1\" "
                                 "fontSize=\"%4\" color=\"ff ff ff ff\"/>")
                      .arg(run.from)
                      .arg(run.to)
                      .arg(styleNames(run.flags))
                      .arg(tx3gFontSize);
    }
    sample += stringByEncodingXMLCharacters(content.text);
    sample += QStringLiteral("</TextSample>\n");
    return sample;
}

} // namespace

// Cues at 1–4 s and 3–5 s give samples at 0 (empty), 1, 3 and 5 (empty): the second cue replaces
// the first, so nothing is written at 4.
bool exportTo3GPP(const FFSubtitleTrack &track, const QString &path, Error *error)
{
    QString out
        = QStringLiteral(
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<TextStream version=\"1.1\">\n"
              "<TextStreamHeader width=\"640\" height=\"120\" layer=\"0\" translation_x=\"0\" translation_y=\"0\">\n"
              "<TextSampleDescription horizontalJustification=\"center\" verticalJustification=\"bottom\""
              " backColor=\"0 0 0 0\" verticalText=\"no\" fillTextRegion=\"no\" continuousKaraoke=\"no\" "
              "scroll=\"None\">\n"
              "<FontTable>\n"
              "<FontTableEntry fontName=\"Sans-Serif\" fontID=\"1\"/>\n"
              "</FontTable>\n"
              "<TextBox top=\"0\" left=\"0\" bottom=\"120\" right=\"640\"/>\n"
              "<Style styles=\"Normal\" fontID=\"1\" fontSize=\"%1\" color=\"ff ff ff ff\"/>\n"
              "</TextSampleDescription>\n"
              "</TextStreamHeader>\n")
              .arg(tx3gFontSize);
    // Samples follow one another: each cue starts a sample and an empty sample clears it at its
    // end unless the next cue starts first. Sample times never go back.
    double clock = 0;
    bool cleared = true;
    for (qsizetype i = 0; i < track.subtitlesArray().size(); ++i) {
        const FFSubtitleItem &cue = *track.subtitlesArray().at(i);
        // A cue that begins before the last sample is moved up to it, and a negative or NaN begin
        // time counts as 0.
        const double start = std::max(clock, cue.begin_time > 0 ? cue.begin_time : 0.0);
        if (i == 0 && start > 0)
            out += tx3gSample(0, {});
        // Line ends and characters XML can't hold are dealt with before the runs are measured;
        // doing it later would leave the run positions pointing at the wrong characters.
        out += tx3gSample(start, styledText(xmlCharactersOnly(normalizedText(cue.line))));
        clock = start;
        cleared = false;
        // A next cue that begins exactly at this end also counts, which avoids an empty sample at
        // the same time as the cue's own.
        const bool nextStartsFirst
            = i + 1 < track.subtitlesArray().size() && track.subtitlesArray().at(i + 1)->begin_time <= cue.end_time;
        if (!nextStartsFirst && cue.end_time > clock) {
            out += tx3gSample(cue.end_time, {});
            clock = cue.end_time;
            cleared = true;
        }
    }
    // Reached only when the last cue doesn't end after its sample time, as the loop then wrote no
    // empty sample for it. A track without cues has nothing to clear.
    if (!cleared)
        out += tx3gSample(clock, {});
    out += QStringLiteral("</TextStream>\n");
    return saveWhole(path, out, error);
}
