/*
 * Looks up ratings and release dates by scanning a list of per-country maps; an info item settles
 * its country code first, then hands it to the releases it shares.
 */
#include "platform/lorebank/TMDbInfoItem.h"
#include "platform/lorebank/TMDbReleases.h"

namespace {

QString countryField(const QVariantList &countries, const QString &countryCode, const QStringList &keys)
{
    for (const QVariant &entry : countries) {
        const QVariantMap m = entry.toMap();
        if (m.value(QStringLiteral("iso_3166_1")).toString().compare(countryCode, Qt::CaseInsensitive) != 0)
            continue;
        for (const QString &key : keys) {
            const QString value = m.value(key).toString().trimmed();
            // A blank value doesn't end the search: with US entries "" and then "PG-13", the
            // second one is returned.
            if (!value.isEmpty())
                return value;
        }
    }
    return {};
}

} // namespace

QString TMDbReleases::contentRatingForCountry(const QString &countryCode) const
{
    // Key order matters within an entry: a non-blank certification wins over a rating.
    return countryField(m_countries, countryCode, {QStringLiteral("certification"), QStringLiteral("rating")});
}

QString TMDbReleases::releaseDateForCountry(const QString &countryCode) const
{
    return countryField(m_countries, countryCode, {QStringLiteral("release_date")});
}

QString TMDbInfoItem::ratingCountry() const
{
    const QString code = contentRatingCountryCode.trimmed();
    // Spaces alone count as no code, while " de " gives "DE".
    return code.isEmpty() ? QStringLiteral("US") : code.toUpper();
}

QString TMDbInfoItem::contentRating() const
{
    // The pointer may be null, which reads as no rating.
    return releases ? releases->contentRatingForCountry(ratingCountry()) : QString();
}
