#include "export/ExportOverlay.h"

#include "export/ExportSnapshot.h"
#include "export/PictureOverlayFrameSource.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitleTrack.h"

ExportOverlay ExportOverlay::take(const FFSubtitleTrack *track, const ExportSnapshot &snapshot, double duration,
                                  double frameRate)
{
    ExportOverlay overlay;
    overlay.duration = duration;
    if (frameRate > 0)
        overlay.frameStep = 1 / frameRate;
    if (!track)
        return overlay;
    if (track->kind() != SubtitleKind::TextCues) {
        SubtitlePictureOptions options;
        options.useTitleSafeArea = snapshot.useTitleSafeArea;
        options.leftRightSpacingPercent = snapshot.titleSafeAreaHorizontalSpacingPercent;
        options.bottomSpacingPercent = snapshot.titleSafeAreaVerticalSpacingPercent;
        // A forced size pads the movie's picture: pictures keep to the movie inside it, as the
        // window draws them.
        if (snapshot.forcedSizeValue && snapshot.asset)
            options.moviePictureSize = snapshot.asset->naturalSize();
        overlay.pictures = makeSubtitlePictureSource(*track, options);
        // A styled script drawn in the library style (or one libass can't read) is burned in
        // from its cues, as the window draws it.
        if (overlay.pictures || !track->hasTextCues())
            return overlay;
    }
    auto cues = std::make_shared<TextCueOverlay>(TextCueOverlay::copyOf(*track));
    cues->languageCode = snapshot.subtitlesLanguageCode;
    cues->useTitleSafeArea = snapshot.useTitleSafeArea;
    cues->leftRightSpacingPercent = snapshot.titleSafeAreaHorizontalSpacingPercent;
    cues->bottomSpacingPercent = snapshot.titleSafeAreaVerticalSpacingPercent;
    overlay.textCues = std::move(cues);
    return overlay;
}

OverlayRenderRequest ExportOverlay::request(const QSizeF &renderSize, const QString &outputPath) const
{
    OverlayRenderRequest request;
    request.renderSize = renderSize;
    request.outputPath = outputPath;
    const double covered = duration;
    if (textCues) {
        request.makeSource
            = [cues = textCues, covered](const QSize &size,
                                         const std::atomic_bool &cancelled) -> std::unique_ptr<OverlayFrameSource> {
            return std::make_unique<TextCueFrameSource>(cues, covered, size, &cancelled);
        };
    } else if (pictures) {
        request.makeSource
            = [pictures = pictures, covered, step = frameStep](
                  const QSize &size, const std::atomic_bool &cancelled) -> std::unique_ptr<OverlayFrameSource> {
            // A source of its own for this thread; the shared one is only ever cloned.
            const std::unique_ptr<SubtitlePictureSource> own = pictures->clone();
            if (!own)
                return nullptr;
            return std::make_unique<PictureOverlayFrameSource>(*own, covered, size, step, &cancelled);
        };
    }
    return request;
}
