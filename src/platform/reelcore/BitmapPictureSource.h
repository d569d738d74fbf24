#pragma once
// The picture source of a bitmap subtitle track: each picture at its own place, scaled from the
// track's canvas to the movie picture it is drawn on; with the title-safe area, a picture that
// would reach into the margins is moved inside them (never scaled); with forced-only, only the
// pictures marked forced. Scaled pictures are kept for the last picture size asked for.
#include "platform/reelcore/BitmapSubtitles.h"
#include "platform/reelcore/SubtitlePictureSource.h"

#include <QHash>
#include <QRect>

class BitmapPictureSource : public SubtitlePictureSource {
public:
    BitmapPictureSource(BitmapSubtitlesPtr subtitles, const SubtitlePictureOptions &options);

    QList<PlacedSubtitleImage> picturesAt(double time, const QSize &pictureSize) override;
    QList<QRect> placedAt(double time, const QSize &pictureSize) override;
    QList<double> changeTimes(double from, double to, double frameStep) const override;
    std::unique_ptr<SubtitlePictureSource> clone() const override;

    // Where `picture` lands on a movie picture of `pictureSize` pixels.
    QRect placedRect(const BitmapSubtitles::Picture &picture, const QSize &pictureSize) const;

private:
    // The pictures shown at `time`, in the order they are drawn.
    QList<int> dueAt(double time) const;

    BitmapSubtitlesPtr m_subtitles;
    SubtitlePictureOptions m_options;
    QList<int> m_shown; // indices of the pictures drawn (all, or the forced ones), by begin
    QList<double> m_times; // their begin and end times, sorted, once each
    double m_longest = 0; // the longest picture's duration: how far back a search looks
    QSize m_cacheSize; // the picture size the kept pictures are for
    QHash<int, PlacedSubtitleImage> m_cache;
};
