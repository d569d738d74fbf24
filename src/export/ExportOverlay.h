#pragma once
// The subtitles an export job burns in, copied from its movie's current subtitle track when the
// job's overlay step begins: the overlay renderer's threads read these copies and nothing else,
// so the document may change the track and its style meanwhile. Which frame source draws them
// follows the track's kind.
#include "export/ExportJobWork.h"
#include "export/TextCueFrameSource.h"
#include "platform/reelcore/SubtitlePictureSource.h"

#include <QSize>
#include <QString>

#include <memory>

class FFSubtitleTrack;
struct ExportSnapshot;

struct ExportOverlay {
    // A text-cue track, or a styled script drawn from its cues (the library style).
    std::shared_ptr<const TextCueOverlay> textCues;
    // A styled script drawn as the file styles it, or a bitmap track.
    std::shared_ptr<const SubtitlePictureSource> pictures;
    double duration = 0; // seconds of track time the overlay covers
    double frameStep = 0.04; // the movie's frame duration: the finest step of an animation

    // Nothing to burn in: no track, or a kind that can't be drawn.
    bool isEmpty() const { return !textCues && !pictures; }

    // The overlay of `track` (null: none) with the placement of `snapshot`, covering `duration`
    // seconds. Main thread: reads the track as it is now.
    static ExportOverlay take(const FFSubtitleTrack *track, const ExportSnapshot &snapshot, double duration,
                              double frameRate);

    // The renderer's request for this overlay.
    OverlayRenderRequest request(const QSizeF &renderSize, const QString &outputPath) const;
};
