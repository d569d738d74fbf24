#pragma once
// The overlay frames of a track drawn through a SubtitlePictureSource (styled scripts, bitmap
// pictures): one entry per stretch between the source's change times. Making it only lays the
// track out (where pictures land, when they change), so the timeline is known at once;
// drawEntry() draws an entry's pictures when it is asked for, with a source of the drawing
// thread's own (clones kept in a pool), and is safe from several threads.
#include "export/OverlayFrameSource.h"
#include "platform/reelcore/SubtitlePictureSource.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class PictureOverlayFrameSource : public OverlayFrameSource {
public:
    // `source` is read here and cloned for drawing; `duration`: seconds of track time to cover;
    // `pictureSize`: the render size; `frameStep`: the output's frame duration, the finest step
    // of an animation. `cancelled`, when given, stops the layout early (the timeline is then
    // incomplete).
    PictureOverlayFrameSource(SubtitlePictureSource &source, double duration, const QSize &pictureSize,
                              double frameStep, const std::atomic_bool *cancelled = nullptr);
    ~PictureOverlayFrameSource() override;

    QList<Entry> timeline() const override { return m_entries; }
    int bandTop(const QSize &frameSize) const override;
    QImage drawEntry(int index, const QSize &frameSize, int cropTop) const override;

private:
    QList<Entry> m_entries;
    QSize m_pictureSize;
    int m_top; // the highest row any picture reaches
    std::unique_ptr<SubtitlePictureSource> m_prototype; // only ever cloned
    mutable std::mutex m_poolMutex;
    mutable std::vector<std::unique_ptr<SubtitlePictureSource>> m_pool; // clones not in use
};
