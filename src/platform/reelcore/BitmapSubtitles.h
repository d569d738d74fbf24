#pragma once
// The pictures of a bitmap subtitle track (PGS, VobSub, DVB), decoded: each with its times,
// its place on the track's canvas and whether it is forced. Immutable once made; shared by the
// track, the window and export jobs.
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

struct BitmapSubtitles {
    QSize canvasSize; // the picture size the positions refer to
    struct Picture {
        double beginTime = 0; // seconds of movie time
        double endTime = 0;
        QRect rect; // on the canvas
        bool forced = false;
        // rect's size. Any format draws; the decoder keeps its palette (Format_Indexed8, a
        // quarter of the memory of ARGB: a film's pictures run to hundreds of megabytes).
        QImage image;
    };
    QList<Picture> pictures; // by begin time

    // How many pictures are marked forced.
    qsizetype forcedCount() const
    {
        qsizetype n = 0;
        for (const Picture &p : pictures)
            n += p.forced;
        return n;
    }
    // Whether there are pictures and every one is marked forced: a forced track.
    bool allForced() const { return !pictures.isEmpty() && forcedCount() == pictures.size(); }
};

using BitmapSubtitlesPtr = std::shared_ptr<const BitmapSubtitles>;
