// YouTube SBV: a timing line h:mm:ss.mmm,h:mm:ss.mmm, text lines up to an empty line.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"

#include "subtitles/TextHelpers.h"

#include <QRegularExpression>

namespace {

// h:mm:ss.mmm; the seconds piece still holds the fraction, whose digits the leading-integer
// rule leaves out.
double partSeconds(const QString &part)
{
    const QStringList fields = part.split(u':');
    return readers::clockSeconds(readers::integerField(fields, 0), readers::integerField(fields, 1),
                                 readers::integerField(fields, 2), readers::fractionField(part, QStringLiteral(".")),
                                 1000.0f);
}

std::optional<readers::CueTimes> sbvTiming(const QString &line)
{
    static const QRegularExpression timing(QStringLiteral("(.):(..):(..).(...),(.):(..):(..).(...)"));
    if (!line.contains(u',') || !timing.match(line).hasMatch())
        return std::nullopt;
    const QStringList parts = line.split(u',');
    return readers::CueTimes{partSeconds(trimWhiteSpace(objectAtIndexOrNil(parts, 0).value_or(QString()))),
                             partSeconds(trimWhiteSpace(objectAtIndexOrNil(parts, 1).value_or(QString())))};
}

} // namespace

SubtitleList parse_SBV_Subtitles(const QStringList &lines) { return readers::blockCues(lines, sbvTiming, nullptr); }
