#pragma once
// The overlay frames of a track drawn through a SubtitlePictureSource (styled scripts, bitmap
// pictures): one entry per stretch between the source's change times. Making it draws every
// entry once (the placed pictures are small and kept), so make it on a worker thread;
// drawEntry() then only composes kept pictures and is safe from several threads.
#include "export/OverlayFrameSource.h"
#include "platform/reelcore/SubtitlePictureSource.h"

#include <atomic>
#include <memory>
#include <vector>

class PictureOverlayFrameSource : public OverlayFrameSource {
public:
    // `duration`: seconds of track time to cover; `pictureSize`: the render size;
    // `frameStep`: the output's frame duration, the finest step of an animation.
    // `cancelled`, when given, stops the drawing early (the timeline is then incomplete).
    PictureOverlayFrameSource(SubtitlePictureSource &source, double duration, const QSize &pictureSize,
                              double frameStep, const std::atomic_bool *cancelled = nullptr);

    QList<Entry> timeline() const override { return m_entries; }
    int bandTop(const QSize &frameSize) const override;
    QImage drawEntry(int index, const QSize &frameSize, int cropTop) const override;

private:
    QList<Entry> m_entries;
    std::vector<QList<PlacedSubtitleImage>> m_pictures; // per entry
    QSize m_pictureSize;
};
