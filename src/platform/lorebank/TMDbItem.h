#pragma once
// One search result of the movie database: a movie (kind 0) or a television series (kind 1).
// Kinds 2 to 4 are further kinds chosen by the user for tagging. Shared by the document,
// its export jobs and the popover; written on the main thread only.
#include <QMetaType>
#include <QString>

#include <memory>

class TMDbItem {
public:
    int kind = 0;
    double internalBaseClassIdentifier = 0; // the database identifier
    QString largePosterURL; // empty: no poster
    QString firstAirDate; // empty: the null date
    QString title;
    QString name;
    QString originalTitle;
    QString overview;

    // The year of `firstAirDate`, 0 when it has none.
    int year() const { return firstAirDate.left(4).toInt(); }
};

using TMDbItemPtr = std::shared_ptr<TMDbItem>;
Q_DECLARE_METATYPE(TMDbItemPtr)
