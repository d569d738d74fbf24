#pragma once
// Turns a movie's file name (a release name such as "The.Movie.2010.1080p.BluRay.x264-GRP.mkv")
// into the search dictionary: "kind" (0 movie, 1 television episode), "title", and when found
// "year", "season" and "episode" (integers). Pure function, any thread.
#include <QString>
#include <QVariantMap>

// `currentYear` bounds the years taken as release years (1900 to the coming year);
// 0 means this year.
QVariantMap searchDictionaryFromFilename(const QString &fileName, int currentYear = 0);
