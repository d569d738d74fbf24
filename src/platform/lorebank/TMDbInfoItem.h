#pragma once
// The detailed information on one movie or television series (and, once the episode is
// loaded, that episode). Shared by the document and its export jobs; written on the main
// thread only.
#include "platform/lorebank/TMDbReleases.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TMDbInfoItem {
public:
    QString title;
    QString originalTitle;
    QString overview;
    std::optional<int> season;
    std::optional<int> episode;
    QString releaseDate; // empty: the null date
    QString imdbId;
    QStringList actorNames;
    QStringList directorNames;
    QStringList producerNames;
    QStringList screenwriterNames;
    QString studios; // production companies, comma-separated
    QString genre; // the first genre
    TMDbReleasesPtr releases;
    // The country whose rating contentRating() gives, as the client was told; empty: "US".
    QString contentRatingCountryCode;

    // The rating for `contentRatingCountryCode`, read from `releases`; empty when there is none.
    QString contentRating() const;
    // The country contentRating() reads: the upper-cased code, "US" when there is none.
    QString ratingCountry() const;
};

using TMDbInfoItemPtr = std::shared_ptr<TMDbInfoItem>;
Q_DECLARE_METATYPE(TMDbInfoItemPtr)
