#pragma once
// Pictures of a subtitle track that is not plain text cues (a styled script drawn by libass,
// or bitmap pictures from a disc rip), drawn for a movie picture of a given size. The window
// and the overlay movie both draw such a track through this interface, at the same size, so
// that preview and export give the same pixels.
//
// Threads: one object is used by one thread at a time; clone() gives an independent object
// for another thread. Times are in the track's own time (the subtitle offset already taken
// off by the caller), in seconds.
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include <memory>

class FFSubtitleTrack;

// One drawn picture and the place of its top-left corner on the movie picture, in pixels.
struct PlacedSubtitleImage {
    QImage image; // Format_ARGB32_Premultiplied
    QPoint position;
};

// How pictures are placed on the movie picture, taken when the source is made.
struct SubtitlePictureOptions {
    // A picture that would reach into the title-safe margins is moved inside them (not scaled).
    bool useTitleSafeArea = false;
    double leftRightSpacingPercent = 0; // fractions, e.g. 0.02
    double bottomSpacingPercent = 0; // bottom and top, e.g. 0.05
    // Bitmap tracks: only the pictures marked forced (also when the track's own switch is on).
    bool forcedOnly = false;
    // Styled scripts: the dialogue's text sizes scaled by this (the size chosen for the track).
    double fontScale = 1;
    // Bitmap tracks: the movie's own picture size (its natural size). When the picture drawn on
    // has other proportions (a forced aspect ratio pads the movie), the track's canvas covers
    // the movie's picture centred in it, as the padding places it; empty: the whole picture.
    QSizeF moviePictureSize;
};

class SubtitlePictureSource {
public:
    virtual ~SubtitlePictureSource() = default;

    // Everything shown at `time` drawn for a movie picture of `pictureSize` pixels; empty when
    // nothing shows.
    virtual QList<PlacedSubtitleImage> picturesAt(double time, const QSize &pictureSize) = 0;

    // Where the pictures of picturesAt() would land (the same rectangles, in the same order),
    // without drawing them.
    virtual QList<QRect> placedAt(double time, const QSize &pictureSize) = 0;

    // The times in [from, to) at which what picturesAt() draws changes, sorted; where the
    // drawing moves continuously (animation), one time per `frameStep` seconds.
    virtual QList<double> changeTimes(double from, double to, double frameStep) const = 0;

    // An independent source over the same (immutable) track data, for another thread.
    virtual std::unique_ptr<SubtitlePictureSource> clone() const = 0;
};

// Moves every picture that reaches into the title-safe margins of `options` inside them (a
// picture larger than the safe area is centred on it); nothing without the title-safe area.
void placeInsideTitleSafeArea(QList<PlacedSubtitleImage> &pictures, const QSize &pictureSize,
                              const SubtitlePictureOptions &options);
// The same for one picture's rectangle: where it lands.
QRect placedInsideTitleSafeArea(const QRect &rect, const QSize &pictureSize, const SubtitlePictureOptions &options);

// The picture source of `track`, or null when the text layer draws the track from its cues: a
// text-cue track, and a styled track whose file styles are not used. A styled script's dialogue
// is scaled by the track style's size against the middle size (`kMiddleFontSize`), so the size
// chosen in the window applies to the file's styles too; signs (lines placed with \pos or
// \move) keep the size they were typeset at.
std::unique_ptr<SubtitlePictureSource> makeSubtitlePictureSource(const FFSubtitleTrack &track,
                                                                 const SubtitlePictureOptions &options);
