// WebVTT: a header, then cues of a timing line (with its placement settings) and text lines up
// to an empty line or the next timing line.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"
#include "subtitles/formats/WriterSupport.h"

#include "subtitles/TextHelpers.h"

#include <QRegularExpression>

#include <cmath>

using namespace readers;

namespace {

// The percentage after `prefixLength` characters of a cue setting match.
std::optional<int> settingPercent(const QRegularExpression &pattern, const QString &line, qsizetype prefixLength)
{
    // `prefixLength` covers the setting's name and colon: for "position:45%" it is 9, which leaves
    // "45%" and gives 45.
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return leadingIntegerValue(substringFromIndexOrEmpty(m.captured(0), prefixLength));
}

// What a timing line says about placement, with positions and size as fractions from 0 to 1. An
// empty mode or an unset optional means the line gave no such setting, and the cue then carries
// none either.
struct VttPlacement {
    QString alignmentMode;
    std::optional<float> horizontal;
    std::optional<float> vertical;
    std::optional<double> size;
};

// The patterns aren't anchored, so they search the whole timing line and settings may come in any
// order. The one-letter form of a setting is tried first, the long form only when that is absent.
VttPlacement vttPlacement(const QString &line)
{
    static const QRegularExpression alignment(
        QStringLiteral("(A:start)|(A:middle)|(A:end)|(align:start)|(align:middle)|(align:end)|(align:center)"));
    // These patterns take whole percentages from 0 to 100 with the sign directly after the digits.
    // "line:5", "position:62.5%" and "size:150%" don't match, and the setting stays unset.
    static const QRegularExpression horizontalShort(QStringLiteral("T:(100|[1-9]?[0-9])%"));
    static const QRegularExpression horizontalLong(QStringLiteral("position:(100|[1-9]?[0-9])%"));
    static const QRegularExpression verticalShort(QStringLiteral("L:(100|[1-9]?[0-9])%"));
    static const QRegularExpression verticalLong(QStringLiteral("line:(100|[1-9]?[0-9])%"));
    static const QRegularExpression size(QStringLiteral("size:(100|[1-9]?[0-9])%"));

    VttPlacement placement;
    const QRegularExpressionMatch a = alignment.match(line);
    if (a.hasMatch()) {
        const QString matched = a.captured(0);
        if (matched == u"A:start" || matched == u"align:start")
            placement.alignmentMode = QStringLiteral("left");
        // "middle" is the early drafts' word for what WebVTT now calls "center".
        else if (matched == u"A:middle" || matched == u"align:middle" || matched == u"align:center")
            placement.alignmentMode = QStringLiteral("center");
        else if (matched == u"A:end" || matched == u"align:end")
            placement.alignmentMode = QStringLiteral("right");
    }
    auto percent = settingPercent(horizontalShort, line, 2);
    if (!percent)
        percent = settingPercent(horizontalLong, line, 9);
    if (percent)
        placement.horizontal = static_cast<float>(*percent) / 100.0f;
    percent = settingPercent(verticalShort, line, 2);
    if (!percent)
        percent = settingPercent(verticalLong, line, 5);
    if (percent)
        placement.vertical = static_cast<float>(*percent) / 100.0f;
    if (const auto s = settingPercent(size, line, 5))
        placement.size = static_cast<double>(static_cast<float>(*s)) / 100.0;
    return placement;
}

// Full times or minutes-and-seconds times; a comma before the fraction, as files converted
// from SubRip have it, counts like the period, and fractions of one to three digits or none are
// read as SubRip's are.
std::optional<CueTimes> vttTiming(const QString &line) { return subRipTiming(line, true); }

// A plain function, so that it can be handed to collectBlock as the test for where the next cue
// begins.
bool isVttTiming(const QString &line) { return vttTiming(line).has_value(); }

QString percentText(double fraction)
{
    const long value = std::lround(std::clamp(fraction * 100.0, 0.0, 100.0));
    return QString::number(value) + u'%';
}

// The result starts with a space because numberedCues appends it directly to the end time, as in "
// align:start position:10%". Without settings it is empty, so the timing line gets no trailing
// space.
QString vttSettings(const FFSubtitleItem &cue)
{
    QStringList settings;
    // The same three modes the reader sets; any other value writes no align setting. Centred cues
    // are always written with the current word, even if they were read from "align:middle".
    if (cue.alignmentMode == u"left")
        settings << QStringLiteral("align:start");
    else if (cue.alignmentMode == u"center")
        settings << QStringLiteral("align:center");
    else if (cue.alignmentMode == u"right")
        settings << QStringLiteral("align:end");
    if (cue.horizontalTextPosition && std::isfinite(*cue.horizontalTextPosition))
        settings << QStringLiteral("position:") + percentText(*cue.horizontalTextPosition);
    if (cue.verticalTextPosition && std::isfinite(*cue.verticalTextPosition))
        settings << QStringLiteral("line:") + percentText(*cue.verticalTextPosition);
    if (cue.size && std::isfinite(*cue.size))
        settings << QStringLiteral("size:") + percentText(*cue.size);
    return settings.isEmpty() ? QString() : u' ' + settings.join(u' ');
}

} // namespace

SubtitleList parse_WEBVTT_Subtitles(const QStringList &lines) { return parse_WEBVTT_Subtitles(lines, nullptr); }

// Looks only for timing lines and takes the text after each one. The "WEBVTT" header, notes and
// cue numbers between blocks are passed over because they hold no timing, and a missing header
// doesn't stop the reading.
SubtitleList parse_WEBVTT_Subtitles(const QStringList &lines, int *unreadTimingLines)
{
    SubtitleList cues;
    int unread = 0;
    const qsizetype count = lines.size();
    qsizetype i = 0;
    while (i < count) {
        const QString &line = lines.at(i);
        const std::optional<CueTimes> times = vttTiming(line);
        if (!times) {
            // Counted so the caller can tell that cues may have been lost; ordinary lines without
            // a timing are not counted.
            if (looksLikeTiming(line))
                ++unread;
            ++i;
            continue;
        }
        const double start = times->start;
        const double end = times->end;
        const VttPlacement placement = vttPlacement(line);

        QStringList block;
        // Collects the text after the timing line and returns the index to go on from. That index
        // must lie beyond `i`, or the loop would read the same timing line forever.
        const qsizetype next = collectBlock(lines, i, false, isVttTiming, &block);
        // A timing line without text gives no cue, and neither does one for which initWithLine
        // returns null.
        if (!block.isEmpty()) {
            if (auto cue = FFSubtitleItem::initWithLine(block.join(u'\n'), start, end)) {
                cue->alignmentMode = placement.alignmentMode;
                cue->horizontalTextPosition = placement.horizontal;
                cue->verticalTextPosition = placement.vertical;
                cue->size = placement.size;
                cues.append(cue);
            }
        }
        i = next;
    }
    finishCues(cues);
    // Null when called through the overload without a count.
    if (unreadTimingLines)
        *unreadTimingLines = unread;
    return cues;
}

// The empty line after "WEBVTT" separates the header from the first cue. vttSettings is passed as
// the callback that adds placement to each timing line, so alignment, positions and size can be
// read back, rounded to whole percentages.
bool exportToWebVTT(const FFSubtitleTrack &track, const QString &path, Error *error)
{
    return writers::saveWhole(
        path, QStringLiteral("WEBVTT\n\n") + writers::numberedCues(track.subtitlesArray(), u'.', vttSettings), error);
}
