#pragma once
// What the overlay step draws, whatever the kind of subtitle track: a timeline of entries that
// cover the overlay movie from time 0, each drawn once as one frame held for its duration.
// Kinds implement it (text cues with our layer, pictures from a SubtitlePictureSource); the
// overlay movie writer and the job's steps know nothing else of them.
//
// Threads: timeline() and bandTop() are called once, before drawing; drawEntry() is called
// from several worker threads at once and must not change shared state.
#include <QImage>
#include <QList>
#include <QSize>

class OverlayFrameSource {
public:
    struct Entry {
        double beginTime = 0; // seconds of overlay time
        double duration = 0; // seconds
        bool blank = true; // nothing drawn: the writer reuses one transparent frame
    };

    virtual ~OverlayFrameSource() = default;

    // Consecutive entries from 0 covering the overlay's duration.
    virtual QList<Entry> timeline() const = 0;

    // The first row of the band that holds every drawn pixel on a frame `frameSize` high: a
    // multiple of 16 leaving at least 16 rows; 0 for the whole frame.
    virtual int bandTop(const QSize &frameSize) const = 0;

    // Entry `index` drawn on a transparent Format_ARGB32_Premultiplied frame of `frameSize`,
    // leaving out the `cropTop` rows at the top.
    virtual QImage drawEntry(int index, const QSize &frameSize, int cropTop) const = 0;
};
