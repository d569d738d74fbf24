/*
 * Carries a finished job's metadata into the tags of its MP4 file. The item's snapshot is first
 * copied into a plain value, whose fields keep their defaults where the snapshot has nothing; the
 * second step writes from that value alone and never touches the queue item.
 */
#include "export/ExportTagging.h"

#include "export/ExportQueueItem.h"

#include <QBuffer>

ExportTagValues ExportTagValues::fromItem(const ExportQueueItem &item)
{
    ExportTagValues v;
    const ExportSnapshot &s = item.snapshot();
    if (s.currentTMDbItem) {
        v.matchedKind = s.currentTMDbItem->kind;
        v.firstAirDate = s.currentTMDbItem->firstAirDate;
    }
    if (s.currentTMDbInfoItem) {
        v.info = *s.currentTMDbInfoItem;
        v.contentRating = s.currentTMDbInfoItem->contentRating();
    }
    v.poster = s.currentPoster;
    if (s.asset)
        v.chapters = s.asset->chaptersArray();
    return v;
}

int mediaKindForTMDbKind(std::optional<int> kind)
{
    switch (kind.value_or(0)) {
    case 1: return 10;
    case 2: return 0;
    case 3: return 21;
    case 4: return 23;
    default: return 9;
    }
}

QList<MP4ChapterItem> chapterItemsForChapters(const QList<FFChapter> &chapters)
{
    QList<MP4ChapterItem> items;
    for (const FFChapter &c : chapters) {
        MP4ChapterItem item;
        // Negative times are clamped first, as a negative double has no defined conversion to an
        // unsigned type; 12.3456 s gives 12345.
        item.setTimestamp(uint64_t(std::max(0.0, c.beginTime * 1000)));
        item.setTitle(c.title);
        items.append(item);
    }
    return items;
}

void applyExportTags(MP4File &file, const ExportTagValues &v)
{
    MP4Metadata &m = file.metadata();
    m.setType(mediaKindForTMDbKind(v.matchedKind));
    // Judged by the height a 16:9 picture of this width would have: 1280 gives 720 and counts as
    // HD, even if the picture is only 534 high.
    if (double(file.videoSize().width()) * 0.0625 * 9 >= 720)
        m.setHd(true);

    const TMDbInfoItem info = v.info.value_or(TMDbInfoItem());
    m.setName(info.title);
    m.setLongDescription(info.overview);
    m.setShortDescription(info.overview);
    m.setCast(info.actorNames);
    m.setDirectors(info.directorNames);
    m.setProducers(info.producerNames);
    m.setScreenwriters(info.screenwriterNames);
    m.setStudio(info.studios);
    m.setGenre(info.genre);
    if (!v.poster.isNull()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A failed JPEG save may leave partial bytes, so the array is emptied and the buffer
        // rewound before PNG is tried.
        if (!v.poster.save(&buffer, "JPEG", 90)) {
            bytes.clear();
            buffer.seek(0);
            v.poster.save(&buffer, "PNG");
        }
        m.setArtwork(bytes);
    }

    if (!v.firstAirDate.isEmpty())
        m.setReleaseDate(v.firstAirDate);
    // Set second, so the info item's date wins over the first air date.
    if (!info.releaseDate.isEmpty())
        m.setReleaseDate(info.releaseDate);

    // Reads back the type set above, so setType must come first.
    if (m.type == 10) {
        m.setShow(info.originalTitle);
        if (info.season)
            m.setSeason(*info.season);
        if (info.episode)
            m.setEpisode(*info.episode);
    }
    if (!v.contentRating.isEmpty())
        m.setContentRating(v.contentRating);

    const QList<MP4ChapterItem> chapters = chapterItemsForChapters(v.chapters);
    if (!chapters.isEmpty())
        file.setChapters(chapters);
}
