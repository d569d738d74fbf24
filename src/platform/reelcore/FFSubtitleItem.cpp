/*
 * Builds subtitle cues from text and times, and converts them to and from a keyed map. Both routes
 * to a cue pass through initWithLine, so its empty-text check also decides whether an archive can
 * be decoded. Times are doubles in memory but floats in the map, and styledLine is not archived.
 */
#include "platform/reelcore/FFSubtitleItem.h"

std::shared_ptr<FFSubtitleItem> FFSubtitleItem::initWithLine(const QString &line, double start, double end)
{
    // Tested before trimming: a lone "\n" passes and yields a cue whose line is empty.
    if (line.isEmpty())
        return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<FFSubtitleItem> item(new FFSubtitleItem);
    item->line = line.endsWith(QLatin1Char('\n')) ? line.chopped(1) : line;
    item->begin_time = start;
    item->end_time = end;
    return item;
}

QString FFSubtitleItem::description() const
{
    return QStringLiteral("\"%1\", from %2 s to %3 s").arg(line).arg(begin_time, 0, 'f', 6).arg(end_time, 0, 'f', 6);
}

QVariantMap FFSubtitleItem::encode() const
{
    QVariantMap m;
    m.insert(QStringLiteral("line"), line);
    // Narrowing rounds the time: 3600.1 is stored as 3600.10009765625, and decoding keeps that
    // value.
    m.insert(QStringLiteral("begin_time"), QVariant::fromValue(static_cast<float>(begin_time)));
    m.insert(QStringLiteral("end_time"), QVariant::fromValue(static_cast<float>(end_time)));
    if (!alignmentMode.isEmpty())
        m.insert(QStringLiteral("alignmentMode"), alignmentMode);
    // Tests presence, not value, so a position of 0 is still written.
    if (horizontalTextPosition)
        m.insert(QStringLiteral("horizontalTextPosition"), QVariant::fromValue(*horizontalTextPosition));
    if (verticalTextPosition)
        m.insert(QStringLiteral("verticalTextPosition"), QVariant::fromValue(*verticalTextPosition));
    if (size)
        m.insert(QStringLiteral("size"), *size);
    return m;
}

std::shared_ptr<FFSubtitleItem> FFSubtitleItem::decode(const QVariantMap &archive)
{
    // A missing time key gives an invalid QVariant, which reads as 0.
    const auto widen = [](const QVariant &v) { return static_cast<double>(v.toFloat()); };
    auto item = initWithLine(archive.value(QStringLiteral("line")).toString(),
                             widen(archive.value(QStringLiteral("begin_time"))),
                             widen(archive.value(QStringLiteral("end_time"))));
    if (!item)
        return nullptr;
    // initWithLine trims a trailing line feed; an archive holds the text as it was.
    item->line = archive.value(QStringLiteral("line")).toString();
    item->alignmentMode = archive.value(QStringLiteral("alignmentMode")).toString();
    // Without this check a missing key would become a set position of 0 instead of staying unset.
    if (archive.contains(QStringLiteral("horizontalTextPosition")))
        item->horizontalTextPosition = archive.value(QStringLiteral("horizontalTextPosition")).toFloat();
    if (archive.contains(QStringLiteral("verticalTextPosition")))
        item->verticalTextPosition = archive.value(QStringLiteral("verticalTextPosition")).toFloat();
    if (archive.contains(QStringLiteral("size")))
        item->size = archive.value(QStringLiteral("size")).toDouble();
    return item;
}
