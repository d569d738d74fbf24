// Pieces shared by the subtitle writers: the whole-file save, clock texts and the numbered cues
// of SubRip and WebVTT.
#include "subtitles/formats/WriterSupport.h"

#include "platform/system/Logging.h"
#include "subtitles/TextHelpers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace writers {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("FFSubtitleTrack", text); }

// Error code of a subtitle file that could not be written.
constexpr int writeFailedCode = 512;

} // namespace

bool saveWhole(const QString &path, const QString &content, Error *error)
{
    QSaveFile file(path);
    const QByteArray bytes = content.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    const QString why = file.errorString();
    file.cancelWriting();
    qCWarning(lcSubtitles).noquote() << "Failed to save file:" << path << why;
    if (error) {
        *error = Error::make(Error::mediaDomain(), writeFailedCode, tr("Couldn't save the subtitles"),
                             tr("%1 couldn't be written: %2").arg(QFileInfo(path).fileName(), why), path);
        error->userInfo.insert(Error::UnderlyingMessageKey, why);
    }
    return false;
}

// Whole units of `unitsPerSecond` in a time; negative and unusable times count as 0. The clocks
// have two digits of hours, so a later time is the last unit before 100 hours.
long long timeUnits(double seconds, int unitsPerSecond)
{
    const long long lastUnit = 100LL * 3600 * unitsPerSecond - 1;
    if (!(seconds > 0))
        return 0;
    if (seconds >= 100.0 * 3600.0)
        return lastUnit;
    return std::min(std::llround(seconds * unitsPerSecond), lastUnit);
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
QString normalizedText(const QString &text) { return componentsSeparatedByLineSeparators(text).join(u'\n'); }

QString xmlCharactersOnly(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
            continue;
        }
        const char16_t u = c.unicode();
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r'))
            continue;
        out.append(c);
    }
    return out;
}

// SubRip and WebVTT end a cue at an empty line, so blank lines inside a text are left out.
QString textWithoutBlankLines(const QString &text)
{
    QStringList lines = componentsSeparatedByLineSeparators(text);
    lines.removeIf([](const QString &line) { return trimWhiteSpace(line).isEmpty(); });
    return lines.join(u'\n');
}

// SubRip and WebVTT cues: number, timing line (followed by what `settings` gives for the cue,
// when not null), text and an empty line. Cues left without text are not written.
QString numberedCues(const QList<FFSubtitleItemPtr> &cues, QChar fractionSeparator,
                     QString (*settings)(const FFSubtitleItem &))
{
    QString out;
    int number = 0;
    for (const FFSubtitleItemPtr &cue : cues) {
        const QString text = textWithoutBlankLines(cue->line);
        if (text.isEmpty())
            continue;
        out += QString::number(++number) + u'\n';
        out += millisecondsClock(cue->begin_time, fractionSeparator) + QStringLiteral(" --> ")
            + millisecondsClock(cue->end_time, fractionSeparator) + (settings ? settings(*cue) : QString()) + u'\n';
        out += text + QStringLiteral("\n\n");
    }
    return out;
}

} // namespace writers
