// Advanced SubStation Alpha and SubStation Alpha: "Dialogue:" lines of the events section.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"

#include "platform/reelcore/EmbeddedSubtitles.h"
#include "subtitles/TextHelpers.h"

using namespace readers;

namespace {

// h:mm:ss.cc
double assSeconds(const QString &field)
{
    const QStringList fields = field.split(u':');
    return clockSeconds(integerField(fields, 0), integerField(fields, 1), integerField(fields, 2),
                        integerField(field.split(u'.'), 1), 100.0f);
}

// Everything after the ninth comma; null when the line has fewer.
QString textAfterNinthComma(const QString &line)
{
    qsizetype from = 0;
    for (int n = 0; n < 9; ++n) {
        const qsizetype comma = line.indexOf(u',', from);
        if (comma < 0)
            return QString();
        from = comma + 1;
    }
    return line.mid(from);
}

} // namespace

SubtitleList parse_ASS_SSA_Subtitles(const QStringList &lines)
{
    SubtitleList cues;
    qsizetype first = 0;
    while (first < lines.size() && !lines.at(first).startsWith(QStringLiteral("Dialogue")))
        ++first;
    // Every line from the first dialogue on is read as one; the others yield a cue only when
    // they have a text field.
    for (qsizetype i = first; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const QString text = textAfterNinthComma(line);
        if (text.isEmpty())
            continue;
        const QStringList fields = line.split(u',');
        const double start = assSeconds(trimWhiteSpace(fields.value(1)));
        const double end = assSeconds(trimWhiteSpace(fields.value(2)));
        const QString cleaned = stringByReplacingUppercaseNewline(trimWhiteSpace(stripBrackets(text)));
        if (auto cue = FFSubtitleItem::initWithLine(cleaned, start, end)) {
            cue->styledLine = styledTextFromAssText(text);
            cues.append(cue);
        }
    }
    finishCues(cues);
    return cues;
}

StyledScriptPtr read_ASS_SSA_Script(const QStringList &lines) { return StyledScript::make(lines.join(u'\n')); }
