#pragma once
// Release data by country: movie certifications ("releases" of the movie details) or
// television content ratings. Each country entry is a map with "iso_3166_1" and either
// "certification" (movies) or "rating" (television).
#include <QString>
#include <QVariantList>

#include <memory>

class TMDbReleases {
public:
    void setCountries(const QVariantList &countries) { m_countries = countries; }
    QVariantList countries() const { return m_countries; }

    // The non-empty rating for `countryCode` (two letters, any case); empty when none.
    QString contentRatingForCountry(const QString &countryCode) const;
    // The release date for `countryCode` (movies only); empty when none.
    QString releaseDateForCountry(const QString &countryCode) const;

private:
    QVariantList m_countries;
};

using TMDbReleasesPtr = std::shared_ptr<TMDbReleases>;
