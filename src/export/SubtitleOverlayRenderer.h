#pragma once
// Renders a subtitle track into the transparent overlay movie that ffmpeg lays over the
// picture: one frame per cue, lasting as long as the cue, and one fully transparent frame
// per stretch without a cue, so the overlay covers the whole movie. Frames are ProRes 4444
// with alpha in a QuickTime movie at time base 1/1000.
//
// start() returns at once; frames are drawn and encoded on worker threads (a bounded
// window of frames ahead of the writer, written in timeline order) and the signals arrive
// on the thread that owns the renderer (the main thread).
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/reelcore/FFSubtitleStyle.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/reelcore/FFTextLayer.h"
#include "platform/system/Error.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class SubtitleOverlayRenderer : public QObject {
    Q_OBJECT

public:
    struct Request {
        FFSubtitleTrackPtr track;
        FFSubtitleStylePtr style;     // null: the track's style, else the default style
        // Seconds of the track's time to cover: the asset's duration less the offset by
        // which ffmpeg shifts the overlay.
        double duration = 0;
        QSizeF renderSize;            // W, H of the output picture, padding included
        bool useTitleSafeArea = false;
        double subtitlesLeftRightSpacingPercent = 0; // fractions, e.g. 0.02
        double subtitlesBottomSpacingPercent = 0;
        QString subtitlesLanguageCode; // two-letter code; decides the automatic direction
        QString outputPath;            // scratch folder / <job uuid>.ap4h
        // Frames only as tall as the band from the highest subtitle pixel of any cue to
        // the bottom of the picture (starting on a multiple of 16 rows, at least 16 rows
        // high), full width. The ffmpeg graph
        // scales the overlay to the output width and puts its bottom on the picture's
        // bottom, so the subtitles land exactly where a full-size overlay puts them, while
        // encoding, decoding and blending touch a fraction of the pixels. false: frames
        // of the whole render size.
        bool cropToSubtitles = true;
    };

    // One entry of the overlay timeline: a cue, or a gap (cue null) with its begin time
    // and duration in seconds.
    struct TimelineEntry {
        FFSubtitleItemPtr cue;
        double beginTime = 0;
        double duration = 0;
        bool isGap() const { return !cue; }
    };

    // The layer tree of one cue: a transparent container of the frame size holding one
    // text layer, with the cue's begin time and duration.
    struct LayerTree {
        QSizeF bounds;
        FFTextLayer textLayer;
        double beginTime = 0;
        double duration = 0;
    };

    // One drawn frame: straight-from-the-drawing premultiplied ARGB pixels and its timing
    // in milliseconds.
    struct Frame {
        QImage image; // Format_ARGB32_Premultiplied, integer parts of W x H
        qint64 presentationTimeMs = 0;
        qint64 durationMs = 0;
    };

    // Error codes in Error::appDomain().
    enum ErrorCode {
        ErrorCancelled = 410,     // cancel() was called
        ErrorInvalidSize = 411,   // the render size has no pixels
        ErrorWriterFailed = 412,  // the movie could not be created or finished
    };

    explicit SubtitleOverlayRenderer(QObject *parent = nullptr);
    ~SubtitleOverlayRenderer() override; // cancels and waits for the workers

    // Deletes any file at outputPath, creates its folder, and renders in the background.
    // Ends with exactly one finished() (after a cancel too). A second start while one runs
    // is refused with finished(false, ...) posted for it.
    void start(const Request &request);
    // Stops promptly; the partial movie is deleted and finished(false, ErrorCancelled)
    // follows. Does nothing when idle.
    void cancel();
    bool isRunning() const;

    // --- Pieces of the rendering, usable on their own (the style preview uses them too) ---

    // Text area A: without the title-safe area the frame inset by 10 on every side; with it,
    // origin 0,0 and W x (1 - 2 * leftRight) by H x (1 - 2 * bottom).
    static QRectF textArea(const QSizeF &renderSize, bool useTitleSafeArea,
                           double leftRightSpacingPercent, double bottomSpacingPercent);

    // The overlay timeline: cues (in order) with gap entries between them and to the end;
    // a cue beginning after `duration` ends the list; overlaps are logged ("overlap").
    static QList<TimelineEntry> overlayTimeline(const QList<FFSubtitleItemPtr> &cues, double duration);

    // True when the locale of `languageCode` writes right to left.
    static bool languageIsRightToLeft(const QString &languageCode);

    // The layer tree for one cue in text area `maxBounds` on a frame of `videoSize`.
    // Positions are in the frame's bottom-left, y-up coordinates.
    static LayerTree layerForRenderingSubtitleItem(const FFSubtitleItem &cue, const QRectF &maxBounds,
                                                   const FFSubtitleStyle &style, const QSizeF &videoSize,
                                                   bool useTitleSafeArea, bool languageRightToLeft);

    // Draws the tree into a fully transparent frame of the integer parts of `size`;
    // nothing when the size has no pixels. With `cropTop`, the frame leaves out that many
    // rows at the top of the picture.
    static std::optional<Frame> sampleBufferForLayer(const LayerTree &layer, const QSizeF &size, int cropTop = 0);
    // A fully transparent frame of `size` with zero duration at time 0.
    static std::optional<Frame> getGapSampleBufferWithSize(const QSizeF &size);

    // The first picture row of the band holding every pixel the trees draw on a picture
    // `height` rows high: a multiple of 16, leaving at least 16 rows (or the whole picture).
    static int subtitleBandTop(const QList<LayerTree> &layers, int height);

Q_SIGNALS:
    // Share of entries done before the current one (0, 1/n, ...), then 1 when finished.
    void progressChanged(float progress);
    void finished(bool ok, const Error &error);

private:
    struct Run;
    // Steps B to E on the coordinator thread; false with `error` on failure or cancel.
    bool render(Run &run, Error *error);
    std::shared_ptr<Run> m_run;
};
