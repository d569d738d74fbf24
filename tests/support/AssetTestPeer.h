#pragma once
// Sets up an asset's subtitle tracks in tests of the layers below the document, where no
// Document is there to write them. FFAsset names this struct as a friend for that alone.
#include "platform/reelcore/FFAsset.h"

struct FFAssetTestPeer {
    static void setSubtitleTracks(FFAsset &asset, const QList<FFSubtitleTrackPtr> &tracks,
                                  const FFSubtitleTrackPtr &current)
    {
        asset.setSubtitleTracks(tracks, current);
    }
};
