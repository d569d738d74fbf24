#pragma once
// Writes PGS subtitle streams (.sup) for tests: each picture a solid rectangle of one colour,
// shown by a display set (presentation composition, window, palette, object with run-length
// lines, end) at its begin time and cleared by an empty one at its end time. ffmpeg turns such
// a stream into VobSub and DVB tracks.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace PgsWriter {

struct Picture {
    double beginTime = 0; // seconds
    double endTime = 0; // seconds; <= beginTime: no clear (the picture never ends)
    QRect rect; // on the canvas
    bool forced = false;
    QColor color = Qt::white;
};

// The stream of `pictures` (in time order) on a canvas of `canvas` pixels. `paletteAlpha`
// overrides the colour's opacity in the palette (0: a palette with no opaque entry).
QByteArray supStream(const QSize &canvas, const QList<Picture> &pictures, int paletteAlpha = -1);

// Writes supStream() to a file in the test media folder and returns its path.
QString writeSup(const QString &name, const QSize &canvas, const QList<Picture> &pictures, int paletteAlpha = -1);

// The canvas and pictures of the bitmap test movies: canvas 1280 x 720 on a 640 x 360 movie (so
// every place is halved on the picture), 6 s long:
//   1.0-2.0 s  (100, 560) 400 x 80  white
//   3.0-4.0 s  (700, 40)  300 x 60  yellow, forced
//   4.5-5.5 s  (440, 600) 400 x 80  cyan
QSize standardCanvas();
QList<Picture> standardPictures();

// A 640 x 360, 6 s movie (test pattern, no sound) carrying the standard pictures as a bitmap
// subtitle track ("eng") of `kind`: "pgs" (Matroska, hdmv_pgs_subtitle), "vobsub" (Matroska,
// dvd_subtitle), "dvb" (MPEG-TS, dvb_subtitle, whose own clock starts at 1.4 s), or
// "vobsub-endless" (as "vobsub", but converted the way that leaves every picture a stream
// length of 1,193 hours, so that the container's length is that long). Empty without ffmpeg.
QString bitmapMovie(const QString &kind);

// The standard pictures as a VobSub pair in the test media folder: `stem`.sub (ffmpeg's DVD
// subtitles in an MPEG program stream) and `stem`.idx (canvas, palette, language "en" and one
// line per picture with its time and place in the .sub). Returns the .idx path; empty without
// ffmpeg.
QString writeVobSub(const QString &stem);

} // namespace PgsWriter
