/*
 * Picks the drawing class by the track's kind and hands it a copy of the caller's options,
 * adjusted by the track's own settings. The caller owns the result and must expect null, which
 * also comes back when a styled script turns out to be invalid after its source was built.
 */
#include "platform/reelcore/SubtitlePictureSource.h"

#include "platform/reelcore/AssPictureSource.h"
#include "platform/reelcore/BitmapPictureSource.h"
#include "platform/reelcore/FFSubtitleTrack.h"

std::unique_ptr<SubtitlePictureSource> makeSubtitlePictureSource(const FFSubtitleTrack &track,
                                                                 const SubtitlePictureOptions &options)
{
    switch (track.kind()) {
    case SubtitleKind::TextCues: return nullptr;
    case SubtitleKind::StyledScript: {
        if (!track.useFileStyles() || !track.styledScript())
            return nullptr;
        SubtitlePictureOptions styledOptions = options;
        // The two scales multiply: a caller's 1.5 with a style at half the middle size gives 0.75.
        // Without a style, or with a size of 0 or less, the caller's scale stands.
        if (const FFSubtitleStyleConstPtr &style = track.subtitleStyle(); style && style->fontSize > 0)
            styledOptions.fontScale = options.fontScale * style->fontSize / FFSubtitleStyle::kMiddleFontSize;
        // A script libass can't read is drawn from its cues instead.
        auto source = std::make_unique<AssPictureSource>(track.styledScript(), styledOptions);
        if (!source->isValid())
            return nullptr;
        return source;
    }
    case SubtitleKind::BitmapPictures: {
        SubtitlePictureOptions bitmapOptions = options;
        // Either switch is enough; the track cannot turn off what the caller asked for.
        bitmapOptions.forcedOnly = options.forcedOnly || track.forcedOnly();
        return std::make_unique<BitmapPictureSource>(track.bitmapSubtitles(), bitmapOptions);
    }
    }
    return nullptr;
}
