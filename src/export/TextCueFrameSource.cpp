/*
 * Turns text cues into overlay frames: a timeline of cues and the gaps between them, and an image
 * for an entry on request. The constructor builds the timeline and lays out the cues' text on
 * several threads, keeping each layer at its entry's index. bandTop finds the highest painted row
 * among those layers; drawEntry paints one layer into a frame cropped at the top, or gives a
 * transparent frame where there is none. The methods called afterwards only read this data, so
 * they take no lock.
 */
#include "export/TextCueFrameSource.h"

#include "platform/reelcore/FFSubtitlePlacement.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/Logging.h"

#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

qint64 toMilliseconds(double seconds) { return std::llround(seconds * 1000.0); }

} // namespace

// Copies each cue into a new item, so later changes to the track's own cues don't reach the
// overlay. Null cues are dropped, and a track without a style gets the default one.
TextCueOverlay TextCueOverlay::copyOf(const FFSubtitleTrack &track)
{
    TextCueOverlay overlay;
    overlay.cues.reserve(track.subtitlesArray().size());
    for (const FFSubtitleItemPtr &cue : track.subtitlesArray()) {
        if (cue)
            overlay.cues.append(std::make_shared<FFSubtitleItem>(*cue));
    }
    overlay.style = track.subtitleStyle() ? *track.subtitleStyle() : *FFSubtitleStyle::defaultSubtitleStyle();
    return overlay;
}

TextCueFrameSource::TextCueFrameSource(std::shared_ptr<const TextCueOverlay> overlay, double duration,
                                       const QSize &pictureSize, const std::atomic_bool *cancelled)
    : m_overlay(std::move(overlay))
    , m_pictureSize(pictureSize)
{
    if (!m_overlay)
        return;
    m_entries = overlayTimeline(m_overlay->cues, duration);
    // One slot per entry, sized before the threads start: they fill separate slots without a lock,
    // which works only while the vector isn't resized.
    m_layers.resize(size_t(m_entries.size()));
    QList<int> drawn; // entries with a frame: cues lasting at least 1 ms
    for (int i = 0; i < m_entries.size(); ++i) {
        // A cue of 0.4 ms rounds to 0 and gets no layer, but its entry stays in the timeline so
        // the indexes still match.
        if (!m_entries[i].isGap() && toMilliseconds(m_entries[i].duration) > 0)
            drawn.append(i);
    }
    if (drawn.isEmpty())
        return;

    // Layout in parallel: each thread takes the next entry and writes only that entry's slot.
    const QSizeF size(pictureSize);
    const QRectF area = textArea(size, m_overlay->useTitleSafeArea, m_overlay->leftRightSpacingPercent,
                                 m_overlay->bottomSpacingPercent);
    const bool rightToLeft = languageIsRightToLeft(m_overlay->languageCode);
    std::atomic<qsizetype> next{0};
    auto layOut = [&] {
        for (qsizetype k = next++; k < drawn.size(); k = next++) {
            // Stopping early leaves the remaining slots empty, and drawEntry gives transparent
            // frames for those cues.
            if (cancelled && cancelled->load())
                return;
            const int i = drawn[k];
            m_layers[size_t(i)] = layerForRenderingSubtitleItem(*m_entries[i].cue, area, m_overlay->style, size,
                                                                m_overlay->useTitleSafeArea, rightToLeft);
        }
    };
    // Three cues on a machine with 12 hardware threads use three threads: two started here and the
    // constructing one.
    const int threadCount = int(std::min<qsizetype>(drawn.size(), std::clamp(QThread::idealThreadCount(), 1, 8)));
    std::vector<std::thread> threads;
    for (int t = 1; t < threadCount; ++t)
        threads.emplace_back(layOut);
    layOut();
    // The threads must end before the constructor returns, because layOut refers to its local
    // variables.
    for (std::thread &t : threads)
        t.join();
}

QList<OverlayFrameSource::Entry> TextCueFrameSource::timeline() const
{
    QList<Entry> entries;
    entries.reserve(m_entries.size());
    // Same order and count as m_entries, so an index into this list also finds the entry's layer
    // in drawEntry.
    for (const TimelineEntry &e : m_entries)
        entries.append(Entry{e.beginTime, e.duration, e.isGap()});
    return entries;
}

int TextCueFrameSource::bandTop(const QSize &frameSize) const
{
    QList<LayerTree> layers;
    for (const std::optional<LayerTree> &layer : m_layers) {
        if (layer)
            layers.append(*layer);
    }
    return subtitleBandTop(layers, frameSize.height());
}

QImage TextCueFrameSource::drawEntry(int index, const QSize &frameSize, int cropTop) const
{
    // A gap, a cue without a layer or an index out of range goes on to the transparent frame
    // below.
    if (index >= 0 && size_t(index) < m_layers.size() && m_layers[size_t(index)]) {
        std::optional<Frame> frame = sampleBufferForLayer(*m_layers[size_t(index)], QSizeF(frameSize), cropTop);
        return frame ? frame->image : QImage();
    }
    std::optional<Frame> gap
        = getGapSampleBufferWithSize(QSizeF(frameSize.width(), frameSize.height() - std::max(0, cropTop)));
    return gap ? gap->image : QImage();
}

QRectF TextCueFrameSource::textArea(const QSizeF &renderSize, bool useTitleSafeArea, double leftRightSpacingPercent,
                                    double bottomSpacingPercent)
{
    return FFSubtitlePlacement::textArea(renderSize, useTitleSafeArea, leftRightSpacingPercent, bottomSpacingPercent);
}

// Walks the cues once and puts a gap wherever one begins after the previous end. Cues at 2-4 s and
// 6-9 s with duration 10 give gap 0-2, cue 2-4, gap 4-6, cue 6-9 and gap 9-10. Without cues, a
// positive duration becomes a single gap.
QList<TextCueFrameSource::TimelineEntry> TextCueFrameSource::overlayTimeline(const QList<FFSubtitleItemPtr> &cues,
                                                                             double duration)
{
    QList<TimelineEntry> entries;
    double lastEnd = 0;
    for (const FFSubtitleItemPtr &cue : cues) {
        if (!cue)
            continue;
        // Stopping here relies on cues sorted by begin time. A cue that starts in range keeps its
        // full length, even past the duration.
        if (cue->begin_time > duration)
            break;
        if (lastEnd > cue->begin_time)
            qCInfo(lcExport) << "overlap";
        // Negative when cues overlap: after a cue at 1-5 s, one starting at 3 s gives -2, so no
        // gap is added and both entries keep their own times.
        const double gap = cue->begin_time - lastEnd;
        if (gap > 0)
            entries.append({nullptr, lastEnd, gap});
        entries.append({cue, cue->begin_time, cue->end_time - cue->begin_time});
        lastEnd = cue->end_time;
    }
    if (duration > lastEnd)
        entries.append({nullptr, lastEnd, duration - lastEnd});
    return entries;
}

bool TextCueFrameSource::languageIsRightToLeft(const QString &languageCode)
{
    return FFSubtitlePlacement::languageIsRightToLeft(languageCode);
}

TextCueFrameSource::LayerTree
TextCueFrameSource::layerForRenderingSubtitleItem(const FFSubtitleItem &cue, const QRectF &maxBounds,
                                                  const FFSubtitleStyle &style, const QSizeF &videoSize,
                                                  bool useTitleSafeArea, bool languageRightToLeft)
{
    LayerTree tree;
    tree.bounds = videoSize;
    tree.beginTime = cue.begin_time;
    tree.duration = cue.end_time - cue.begin_time;
    tree.textLayer = FFSubtitlePlacement::textLayerForSubtitleItem(cue, maxBounds, style, videoSize, useTitleSafeArea,
                                                                   languageRightToLeft);
    return tree;
}

std::optional<TextCueFrameSource::Frame> TextCueFrameSource::getGapSampleBufferWithSize(const QSizeF &size)
{
    const int w = int(size.width());
    const int h = int(size.height());
    if (w <= 0 || h <= 0)
        return std::nullopt;
    Frame frame;
    frame.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    if (frame.image.isNull())
        return std::nullopt;
    frame.image.fill(0);
    return frame;
}

int TextCueFrameSource::subtitleBandTop(const QList<LayerTree> &layers, int height)
{
    double top = height;
    for (const LayerTree &layer : layers)
        top = std::min(top, layer.textLayer.paintedRectFromTop(height).top());
    // On the encoder's 16-row macroblock grid of the whole picture, so the band's blocks
    // are coded exactly as the same blocks of a full-size frame would be.
    const int kBlockRows = 16;
    // Keeps at least the last 16 rows before rounding down to a block edge. At height 1080 a top
    // of 950.7 becomes 950, then 944; without layers, 1080 is capped to 1064 and rounded to 1056.
    // For a height below 16 the result is 0.
    int row = std::min(int(std::floor(std::max(0.0, top))), height - kBlockRows);
    row = std::max(0, row - (row % kBlockRows));
    return row;
}

std::optional<TextCueFrameSource::Frame> TextCueFrameSource::sampleBufferForLayer(const LayerTree &layer,
                                                                                  const QSizeF &size, int cropTop)
{
    cropTop = std::max(0, cropTop);
    std::optional<Frame> frame = getGapSampleBufferWithSize(QSizeF(size.width(), int(size.height()) - cropTop));
    if (!frame) {
        qCWarning(lcExport) << "CGBitmapContextCreate failed";
        qCWarning(lcExport, "Video size: %f x %f", size.width(), size.height());
        const qint64 row = qint64(std::max(0.0, size.width())) * 4;
        qCWarning(lcExport, "bytesPerRow: %lld, totalBytes %lld", row, row * qint64(std::max(0.0, size.height())));
        return std::nullopt;
    }
    {
        QPainter painter(&frame->image);
        // Moves the picture up so that, with a crop of 944, its row 944 lands on row 0. render
        // still gets the full height, since the layer is placed within the whole picture.
        painter.translate(0, -cropTop);
        layer.textLayer.render(painter, int(size.height()));
    }
    frame->presentationTimeMs = toMilliseconds(layer.beginTime);
    frame->durationMs = toMilliseconds(layer.duration);
    return frame;
}
