#pragma once
// The overlay frames of a text-cue track, drawn by our text layer: one entry per cue, lasting
// as long as the cue, and one blank entry per stretch without a cue, so that the entries cover
// the overlay from 0 to its duration. Frames are 8-bit premultiplied ARGB; the layout puts y
// up from the frame's bottom-left corner.
//
// A source works on its own TextCueOverlay, copied from the track when the export job's overlay
// step begins: nothing it reads is shared with the document. Making it lays every cue out (in
// parallel), so make it on a worker thread; drawEntry() then only draws kept layouts and is safe
// from several threads at once.
#include "export/OverlayFrameSource.h"
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/reelcore/FFSubtitleStyle.h"
#include "platform/reelcore/FFTextLayer.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class FFSubtitleTrack;

// What text cues are drawn from: copies that no one else holds or changes.
struct TextCueOverlay {
    QList<FFSubtitleItemPtr> cues; // the track's cues, each copied
    FFSubtitleStyle style; // the track's style, or the default style
    QString languageCode; // two-letter code; decides the automatic direction
    bool useTitleSafeArea = false;
    double leftRightSpacingPercent = 0; // fractions, e.g. 0.02
    double bottomSpacingPercent = 0;

    // Copies the cues and the style of `track` as they are now; the placement fields are left
    // for the caller. Main thread (the track's writer).
    static TextCueOverlay copyOf(const FFSubtitleTrack &track);
};

class TextCueFrameSource : public OverlayFrameSource {
public:
    // One entry of the overlay timeline: a cue, or a gap (cue null) with its begin time and
    // duration in seconds.
    struct TimelineEntry {
        FFSubtitleItemPtr cue;
        double beginTime = 0;
        double duration = 0;
        bool isGap() const { return !cue; }
    };

    // The layer tree of one cue: a transparent container of the frame size holding one text
    // layer, with the cue's begin time and duration.
    struct LayerTree {
        QSizeF bounds;
        FFTextLayer textLayer;
        double beginTime = 0;
        double duration = 0;
    };

    // One drawn frame: premultiplied ARGB pixels and its timing in milliseconds.
    struct Frame {
        QImage image; // Format_ARGB32_Premultiplied, integer parts of W x H
        qint64 presentationTimeMs = 0;
        qint64 durationMs = 0;
    };

    // `duration`: seconds of track time to cover; `pictureSize`: the render size. `cancelled`,
    // when given, stops the layout early (the source then draws nothing useful).
    TextCueFrameSource(std::shared_ptr<const TextCueOverlay> overlay, double duration, const QSize &pictureSize,
                       const std::atomic_bool *cancelled = nullptr);

    QList<Entry> timeline() const override;
    int bandTop(const QSize &frameSize) const override;
    QImage drawEntry(int index, const QSize &frameSize, int cropTop) const override;

    // --- Pieces of the drawing, usable on their own (the window and the style preview too) ---

    // Text area A: without the title-safe area the frame inset by 10 on every side; with it,
    // origin 0,0 and W x (1 - 2 * leftRight) by H x (1 - 2 * bottom).
    static QRectF textArea(const QSizeF &renderSize, bool useTitleSafeArea, double leftRightSpacingPercent,
                           double bottomSpacingPercent);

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

    // Draws the tree into a fully transparent frame of the integer parts of `size`; nothing
    // when the size has no pixels. With `cropTop`, the frame leaves out that many rows at the
    // top of the picture.
    static std::optional<Frame> sampleBufferForLayer(const LayerTree &layer, const QSizeF &size, int cropTop = 0);
    // A fully transparent frame of `size` with zero duration at time 0.
    static std::optional<Frame> getGapSampleBufferWithSize(const QSizeF &size);

    // The first picture row of the band holding every pixel the trees draw on a picture
    // `height` rows high: a multiple of 16, leaving at least 16 rows (or the whole picture).
    static int subtitleBandTop(const QList<LayerTree> &layers, int height);

private:
    std::shared_ptr<const TextCueOverlay> m_overlay;
    QSize m_pictureSize;
    QList<TimelineEntry> m_entries;
    // The layout of each entry that is drawn (a cue lasting at least a millisecond); the
    // others have none.
    std::vector<std::optional<LayerTree>> m_layers;
};
