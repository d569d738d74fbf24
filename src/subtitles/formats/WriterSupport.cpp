// The five subtitle-file writers of a track: SubRip, WebVTT, Spruce STL, iTunes Timed Text
// (TTML) and 3GPP Timed Text (TTXT). Each builds the whole file in memory and saves it through
// QSaveFile, so a failed write leaves no partial file behind.
#include "platform/reelcore/FFSubtitleTrack.h"

#include "platform/system/Logging.h"
#include "subtitles/SubtitleConversions.h"
#include "subtitles/TextHelpers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FFSubtitleTrack", text);
}

// Error code of a subtitle file that could not be written.
constexpr int writeFailedCode = 512;

bool saveWhole(const QString &path, const QString &content, Error *error)
{
    QSaveFile file(path);
    const QByteArray bytes = content.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    const QString why = file.errorString();
    file.cancelWriting();
    qCWarning(lcReelcore).noquote() << "Failed to save file:" << path << why;
    if (error) {
        *error = Error::make(Error::mediaDomain(), writeFailedCode, tr("Couldn't save the subtitles"),
                             tr("%1 couldn't be written: %2").arg(QFileInfo(path).fileName(), why), path);
        error->userInfo.insert(Error::UnderlyingMessageKey, why);
    }
    return false;
}

// Whole units of `unitsPerSecond` in a time; negative and unusable times count as 0.
long long timeUnits(double seconds, int unitsPerSecond)
{
    constexpr double maxSeconds = 100.0 * 3600.0 * 24.0 * 365.0;
    if (!(seconds > 0))
        return 0;
    return std::llround(std::min(seconds, maxSeconds) * unitsPerSecond);
}

// hh:mm:ss<sep>fff from whole units (milliseconds, hundredths or frames).
QString clockText(long long units, int unitsPerSecond, QChar separator, int fractionDigits)
{
    const long long perHour = 3600LL * unitsPerSecond;
    const long long perMinute = 60LL * unitsPerSecond;
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(units / perHour, 2, 10, QLatin1Char('0'))
        .arg((units % perHour) / perMinute, 2, 10, QLatin1Char('0'))
        .arg((units % perMinute) / unitsPerSecond, 2, 10, QLatin1Char('0'))
        .arg(separator)
        .arg(units % unitsPerSecond, fractionDigits, 10, QLatin1Char('0'));
}

QString millisecondsClock(double seconds, QChar separator)
{
    return clockText(timeUnits(seconds, 1000), 1000, separator, 3);
}

// The cue's lines with line ends of any kind made '\n'.
QString normalizedText(const QString &text)
{
    return componentsSeparatedByLineSeparators(text).join(u'\n');
}

// SubRip and WebVTT end a cue at an empty line, so blank lines inside a text are left out.
QString textWithoutBlankLines(const QString &text)
{
    QStringList lines = componentsSeparatedByLineSeparators(text);
    lines.removeIf([](const QString &line) { return trimWhiteSpace(line).isEmpty(); });
    return lines.join(u'\n');
}

QString percentText(double fraction)
{
    const long value = std::lround(std::clamp(fraction * 100.0, 0.0, 100.0));
    return QString::number(value) + u'%';
}

QString vttSettings(const FFSubtitleItem &cue)
{
    QStringList settings;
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

// SubRip and WebVTT cues: number, timing line (with the WebVTT settings when asked), text and
// an empty line. Cues left without text are not written.
QString numberedCues(const QList<FFSubtitleItemPtr> &cues, QChar fractionSeparator, bool withSettings)
{
    QString out;
    int number = 0;
    for (const FFSubtitleItemPtr &cue : cues) {
        const QString text = textWithoutBlankLines(cue->line);
        if (text.isEmpty())
            continue;
        out += QString::number(++number) + u'\n';
        out += millisecondsClock(cue->begin_time, fractionSeparator) + QStringLiteral(" --> ")
            + millisecondsClock(cue->end_time, fractionSeparator) + (withSettings ? vttSettings(*cue) : QString())
            + u'\n';
        out += text + QStringLiteral("\n\n");
    }
    return out;
}

// --- iTunes Timed Text ---------------------------------------------------------------------

constexpr int ittFrameRate = 30;

// The value of a converted colour span ("<span style=" + the font tag's colour), unquoted.
QString spanValue(QStringView rest)
{
    rest = rest.trimmed();
    if (!rest.isEmpty() && (rest.front() == u'"' || rest.front() == u'\'')) {
        const qsizetype close = rest.indexOf(rest.front(), 1);
        return (close < 0 ? rest.mid(1) : rest.mid(1, close - 1)).toString();
    }
    qsizetype end = 0;
    while (end < rest.size() && !rest.at(end).isSpace())
        ++end;
    return rest.left(end).toString();
}

bool isColourValue(const QString &value)
{
    if (value.isEmpty() || value.size() > 32)
        return false;
    if (value.startsWith(u'#')) {
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (!isxdigit(value.at(i).toLatin1()))
                return false;
        }
        return value.size() > 1;
    }
    for (const QChar c : value) {
        if (!(c.isLetter() && c.unicode() < 128))
            return false;
    }
    return true;
}

// The cue text as the content of a "p": the converted markup is kept where it forms proper
// elements (the three named styles, colours, line breaks); everything else is escaped text,
// a stray "</span>" is dropped and spans left open are closed.
QString ittParagraph(const QString &text)
{
    const QString converted = stringForITTExport(text);
    const QString spanOpen = QStringLiteral("<span style=");
    const QString spanClose = QStringLiteral("</span>");
    const QString lineBreak = QStringLiteral("<br/>");
    QString out;
    QString plain;
    int openSpans = 0;
    auto flush = [&] {
        out += stringByEncodingXMLCharacters(plain);
        plain.clear();
    };
    qsizetype i = 0;
    while (i < converted.size()) {
        const QStringView rest = QStringView(converted).mid(i);
        if (rest.startsWith(lineBreak)) {
            flush();
            out += lineBreak;
            i += lineBreak.size();
        } else if (rest.startsWith(spanClose)) {
            flush();
            if (openSpans > 0) {
                out += spanClose;
                --openSpans;
            }
            i += spanClose.size();
        } else if (rest.startsWith(spanOpen) && rest.indexOf(u'>') > 0) {
            flush();
            const qsizetype end = rest.indexOf(u'>');
            const QString value = spanValue(rest.mid(spanOpen.size(), end - spanOpen.size()));
            if (value == u"italic" || value == u"bold" || value == u"underline")
                out += QStringLiteral("<span style=\"%1\">").arg(value);
            else if (isColourValue(value))
                out += QStringLiteral("<span tts:color=\"%1\">").arg(value);
            else
                out += QStringLiteral("<span>");
            ++openSpans;
            i += end + 1;
        } else {
            plain += converted.at(i);
            ++i;
        }
    }
    flush();
    for (; openSpans > 0; --openSpans)
        out += spanClose;
    return out;
}

QString ittClock(double seconds)
{
    return clockText(timeUnits(seconds, ittFrameRate), ittFrameRate, u':', 2);
}

// --- 3GPP Timed Text ---------------------------------------------------------------------------

struct StyleRun {
    qsizetype from = 0;
    qsizetype to = 0;
    int flags = 0; // 1 bold, 2 italic, 4 underlined
};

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
    QList<int> open;
    int flags = 0;
    auto setFlags = [&](int newFlags) {
        if (newFlags == flags)
            return;
        if (flags != 0 && !result.runs.isEmpty() && result.runs.last().to < 0)
            result.runs.last().to = result.text.size();
        if (newFlags != 0)
            result.runs.append({result.text.size(), -1, newFlags});
        flags = newFlags;
    };
    auto combined = [&] {
        int f = 0;
        for (const int id : open)
            f |= id == 2 ? 1 : id == 3 ? 2 : 4;
        return f;
    };
    qsizetype i = 0;
    while (i < converted.size()) {
        const QStringView rest = QStringView(converted).mid(i);
        if (rest.startsWith(u"<text styleID=\"") && rest.size() >= 18 && rest.mid(16, 2) == u"\">"
            && (rest.at(15) == u'2' || rest.at(15) == u'3' || rest.at(15) == u'4')) {
            open.append(rest.at(15).unicode() - u'0');
            setFlags(combined());
            i += 18;
        } else if (rest.startsWith(u"</text>")) {
            if (!open.isEmpty())
                open.removeLast();
            setFlags(combined());
            i += 7;
        } else if (rest.startsWith(u"<font", Qt::CaseInsensitive) && rest.indexOf(u'>') > 0) {
            i += rest.indexOf(u'>') + 1;
        } else if (rest.startsWith(u"</font>", Qt::CaseInsensitive)) {
            i += 7;
        } else {
            result.text += converted.at(i);
            ++i;
        }
    }
    setFlags(0);
    result.runs.removeIf([](const StyleRun &r) { return r.to <= r.from; });
    return result;
}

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

constexpr int tx3gFontSize = 24;

QString tx3gSample(double seconds, const StyledText &content)
{
    QString sample = QStringLiteral("<TextSample sampleTime=\"%1\" xml:space=\"preserve\">")
                         .arg(millisecondsClock(seconds, u'.'));
    for (const StyleRun &run : content.runs) {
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

bool FFSubtitleTrack::exportToSRT(const QString &path, Error *error) const
{
    return saveWhole(path, numberedCues(subtitlesArray, u',', false), error);
}

bool FFSubtitleTrack::exportToWebVTT(const QString &path, Error *error) const
{
    return saveWhole(path, QStringLiteral("WEBVTT\n\n") + numberedCues(subtitlesArray, u'.', true), error);
}

bool FFSubtitleTrack::exportToSTL(const QString &path, Error *error) const
{
    // The header comes first: a file opening with a cue line is taken for another format by
    // some readers. The fourth timing field counts hundredths.
    QString out = QStringLiteral(
        "//Font select and font size\n"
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
    for (const FFSubtitleItemPtr &cue : subtitlesArray) {
        const QString text = stringForSTLExport(normalizedText(cue->line));
        if (trimWhiteSpace(text).isEmpty())
            continue;
        out += clockText(timeUnits(cue->begin_time, 100), 100, u':', 2) + QStringLiteral(" , ")
            + clockText(timeUnits(cue->end_time, 100), 100, u':', 2) + QStringLiteral(" , ") + text + u'\n';
    }
    return saveWhole(path, out, error);
}

bool FFSubtitleTrack::exportToITT(const QString &path, Error *error) const
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<tt xmlns=\"http://www.w3.org/ns/ttml\""
                                 " xmlns:tts=\"http://www.w3.org/ns/ttml#styling\""
                                 " xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\""
                                 " xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\""
                                 " ttp:timeBase=\"smpte\" ttp:frameRate=\"%1\" ttp:frameRateMultiplier=\"1 1\""
                                 " ttp:dropMode=\"nonDrop\"")
                      .arg(ittFrameRate);
    if (!languageCode.isEmpty())
        out += QStringLiteral(" xml:lang=\"%1\"").arg(stringByEncodingXMLCharacters(languageCode));
    out += QStringLiteral(
        ">\n"
        "  <head>\n"
        "    <styling>\n"
        "      <style xml:id=\"normal\" tts:fontFamily=\"sansSerif\" tts:fontWeight=\"normal\""
        " tts:fontStyle=\"normal\" tts:textDecoration=\"none\" tts:color=\"white\" tts:fontSize=\"100%\"/>\n"
        "      <style xml:id=\"italic\" tts:fontStyle=\"italic\"/>\n"
        "      <style xml:id=\"bold\" tts:fontWeight=\"bold\"/>\n"
        "      <style xml:id=\"underline\" tts:textDecoration=\"underline\"/>\n"
        "    </styling>\n"
        "    <layout>\n"
        "      <region xml:id=\"bottom\" tts:origin=\"0% 0%\" tts:extent=\"100% 100%\""
        " tts:textAlign=\"center\" tts:displayAlign=\"after\"/>\n"
        "    </layout>\n"
        "  </head>\n"
        "  <body style=\"normal\" region=\"bottom\">\n"
        "    <div>\n");
    for (const FFSubtitleItemPtr &cue : subtitlesArray) {
        out += QStringLiteral("      <p begin=\"%1\" end=\"%2\">%3</p>\n")
                   .arg(ittClock(cue->begin_time), ittClock(cue->end_time), ittParagraph(normalizedText(cue->line)));
    }
    out += QStringLiteral("    </div>\n  </body>\n</tt>\n");
    return saveWhole(path, out, error);
}

bool FFSubtitleTrack::exportTo3GPP(const QString &path, Error *error) const
{
    QString out = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<TextStream version=\"1.1\">\n"
        "<TextStreamHeader width=\"640\" height=\"120\" layer=\"0\" translation_x=\"0\" translation_y=\"0\">\n"
        "<TextSampleDescription horizontalJustification=\"center\" verticalJustification=\"bottom\""
        " backColor=\"0 0 0 0\" verticalText=\"no\" fillTextRegion=\"no\" continuousKaraoke=\"no\" scroll=\"None\">\n"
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
    for (qsizetype i = 0; i < subtitlesArray.size(); ++i) {
        const FFSubtitleItem &cue = *subtitlesArray.at(i);
        const double start = std::max(clock, cue.begin_time > 0 ? cue.begin_time : 0.0);
        if (i == 0 && start > 0)
            out += tx3gSample(0, {});
        out += tx3gSample(start, styledText(normalizedText(cue.line)));
        clock = start;
        cleared = false;
        const bool nextStartsFirst = i + 1 < subtitlesArray.size() && subtitlesArray.at(i + 1)->begin_time <= cue.end_time;
        if (!nextStartsFirst && cue.end_time > clock) {
            out += tx3gSample(cue.end_time, {});
            clock = cue.end_time;
            cleared = true;
        }
    }
    if (!cleared)
        out += tx3gSample(clock, {});
    out += QStringLiteral("</TextStream>\n");
    return saveWhole(path, out, error);
}
