// SubViewer 2: a bracketed header, then timing lines hh:mm:ss.cc,hh:mm:ss.cc with text blocks.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"

#include "subtitles/TextHelpers.h"

#include <QRegularExpression>

using namespace readers;

namespace {

// hh:mm:ss.cc
double subViewerSeconds(const QString &part)
{
    const QStringList fields = part.split(u':');
    return clockSeconds(integerField(fields, 0), integerField(fields, 1), integerField(fields, 2),
                        integerField(part.split(u'.'), 1), 100.0f);
}

} // namespace

SubtitleList parse_SUB_Subtitles(const QStringList &lines)
{
    // Two clock times separated by a comma, at the start of the line; anything else the walk
    // meets (stray header lines, text after a lost block) is passed over.
    static const QRegularExpression timing(QStringLiteral("^\\s*\\d+:\\d+:\\d+\\.\\d+\\s*,\\s*\\d+:\\d+:\\d+\\.\\d+"));

    SubtitleList cues;
    const qsizetype count = lines.size();
    qsizetype a = 0;
    while (a < count && lines.at(a).startsWith(u'['))
        ++a;
    while (a < count) {
        const QString &line = lines.at(a);
        if (line.isEmpty() || !timing.match(line).hasMatch()) {
            ++a;
            continue;
        }
        const QStringList parts = line.split(u',');
        const double start = subViewerSeconds(trimWhiteSpace(parts.value(0)));
        const double end = subViewerSeconds(trimWhiteSpace(parts.value(1)));

        // The block is collected as the SRT reader does.
        QStringList block;
        const qsizetype next = collectBlock(lines, a, true, nullptr, &block);
        if (!block.isEmpty()) {
            if (auto cue = FFSubtitleItem::initWithLine(stripHTML(block.join(u'\n')), start, end))
                cues.append(cue);
        }
        a = next;
    }
    finishCues(cues);
    return cues;
}
