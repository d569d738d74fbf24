#include "platform/reelcore/SubtitlePictureSource.h"

#include "platform/reelcore/BitmapPictureSource.h"
#include "platform/reelcore/FFSubtitleTrack.h"

std::unique_ptr<SubtitlePictureSource> makeSubtitlePictureSource(const FFSubtitleTrack &track,
                                                                 const SubtitlePictureOptions &options)
{
    Q_UNUSED(options);
    switch (track.kind()) {
    case SubtitleKind::TextCues:
        return nullptr;
    case SubtitleKind::StyledScript:
        return nullptr; // the libass source
    case SubtitleKind::BitmapPictures: {
        SubtitlePictureOptions bitmapOptions = options;
        bitmapOptions.forcedOnly = options.forcedOnly || track.forcedOnly();
        return std::make_unique<BitmapPictureSource>(track.bitmapSubtitles(), bitmapOptions);
    }
    }
    return nullptr;
}
