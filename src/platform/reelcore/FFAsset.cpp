// Placeholder until the FFmpeg-backed asset lands.
#include "platform/reelcore/FFAsset.h"

struct FFAsset::Private {
    QString path;
    FFAssetDelegate *delegate = nullptr;
    int status = 0;
    Error error;
    float volume = 1;
    QList<FFAudioTrackPtr> audio;
    FFAudioTrackPtr currentAudio;
    QList<FFSubtitleTrackPtr> subs;
    FFSubtitleTrackPtr currentSub;
};

FFAsset::FFAsset() : d(std::make_unique<Private>()) {}
FFAsset::~FFAsset() = default;
std::unique_ptr<FFAsset> FFAsset::initWithURL(const QString &, Error *error)
{
    if (error)
        *error = Error::make(Error::mediaDomain(), 100, QStringLiteral("Not implemented"));
    return nullptr;
}
QString FFAsset::filePath() const { return d->path; }
FFAssetDelegate *FFAsset::delegate() const { return d->delegate; }
void FFAsset::setDelegate(FFAssetDelegate *delegate) { d->delegate = delegate; }
int FFAsset::status() const { return d->status; }
Error FFAsset::error() const { return d->error; }
QSizeF FFAsset::naturalSize() const { return {}; }
double FFAsset::duration() const { return 0; }
bool FFAsset::hasVideo() const { return false; }
float FFAsset::volume() const { return d->volume; }
void FFAsset::setVolume(float volume) { d->volume = volume; }
QList<FFAudioTrackPtr> FFAsset::audioTracks() const { return d->audio; }
FFAudioTrackPtr FFAsset::currentAudioTrack() const { return d->currentAudio; }
void FFAsset::setCurrentAudioTrack(const FFAudioTrackPtr &track) { d->currentAudio = track; }
QList<FFSubtitleTrackPtr> &FFAsset::subtitleTracks() { return d->subs; }
FFSubtitleTrackPtr FFAsset::currentSubtitleTrack() const { return d->currentSub; }
void FFAsset::setCurrentSubtitleTrack(const FFSubtitleTrackPtr &track) { d->currentSub = track; }
void FFAsset::selectPreferredSubtitleTrack() {}
QList<FFChapter> FFAsset::chaptersArray() const { return {}; }
void FFAsset::parseEmbeddedSubtitlesInPlayerView(FFPlayerLayerView *) {}
