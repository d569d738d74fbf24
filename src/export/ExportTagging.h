#pragma once
// The MP4 tags of a finished export: plain copies of the job's metadata, taken on the main
// thread, applied to the opened output on the tagging worker.
#include "platform/lorebank/TMDbInfoItem.h"
#include "platform/mp4/MP4File.h"
#include "platform/reelcore/FFAsset.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

class ExportQueueItem;

struct ExportTagValues {
    std::optional<int> matchedKind; // absent: no matched item
    QString firstAirDate; // the matched item's; empty: none
    std::optional<TMDbInfoItem> info;
    QString contentRating; // the info item's, for the preferred country
    QImage poster;
    QList<FFChapter> chapters;

    // Copies the job's values (main thread).
    static ExportTagValues fromItem(const ExportQueueItem &item);
};

// The media kind code for a matched item's kind: 1 -> 10 (TV show), 2 -> 0, 3 -> 21,
// 4 -> 23, anything else (and no matched item) -> 9 (movie).
int mediaKindForTMDbKind(std::optional<int> kind);
// One chapter item per chapter, starting at the whole milliseconds of its begin time.
QList<MP4ChapterItem> chapterItemsForChapters(const QList<FFChapter> &chapters);
// Sets every tag of `values` on `file` (any thread; does not save).
void applyExportTags(MP4File &file, const ExportTagValues &values);
