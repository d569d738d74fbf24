#pragma once
// An opened movie: probed with the FFmpeg libraries, described (size, duration, tracks,
// chapters) and holding the subtitle tracks a document adds. Lives on the main thread;
// `status` changes exactly once, to 1 (ready) or 2 (failed, with `error`).
#include "platform/reelcore/EmbeddedSubtitles.h"
#include "platform/reelcore/FFAudioTrack.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/Error.h"

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

struct FFChapter {
    double beginTime = 0; // seconds
    double endTime = 0; // seconds
    QString title;
};

class FFAssetDelegate {
public:
    virtual ~FFAssetDelegate() = default;
    virtual void subtitleFileChanged(const QString &filePath) = 0;
};

class FFAsset : public QObject {
    Q_OBJECT
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)

public:
    enum Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

    // Opens `path` (a local path or file: URL) and probes it at once; null with `error` (the
    // media domain, a readable description, FFmpeg's own text under UnderlyingMessageKey) when
    // it is missing, empty, unreadable, not a movie FFmpeg can open, or has no video and no
    // audio. Otherwise `status` becomes ReadyToPlay on the next turn of the main loop.
    static std::unique_ptr<FFAsset> initWithURL(const QString &path, Error *error);
    ~FFAsset() override;

    QString filePath() const;
    FFAssetDelegate *delegate() const;
    void setDelegate(FFAssetDelegate *delegate);

    int status() const;
    Error error() const;

    QSizeF naturalSize() const; // display size, sample aspect ratio applied
    // The container's first timestamp in seconds (0 when unknown): movie time 0. A recording
    // may start 1.4 s or hours in; every time the asset, its tracks and the player hand out
    // counts from here.
    double startTime() const;
    double duration() const; // seconds from startTime() to the end
    bool hasVideo() const;
    // The container format by its own name ("MP4", "QuickTime", "Matroska", "WebM"):
    // containerDisplayName of what FFmpeg read.
    QString containerName() const;
    // Frames per second of the picture; 0 when unknown or without video.
    double frameRate() const;

    float volume() const; // 0..1
    void setVolume(float volume);

    QList<FFAudioTrackPtr> audioTracks() const;
    FFAudioTrackPtr currentAudioTrack() const;
    void setCurrentAudioTrack(const FFAudioTrackPtr &track);

    // The subtitle tracks and the current one (null: none drawn). Read-only: the document that
    // opened the asset is their only writer, through its own operations.
    QList<FFSubtitleTrackPtr> subtitleTracks() const;
    FFSubtitleTrackPtr currentSubtitleTrack() const;

    QList<FFChapter> chaptersArray() const;

    // Reads the subtitle streams of the movie (text: SubRip, ASS/SSA, mov_text, WebVTT; bitmap:
    // PGS, VobSub, DVB) on a worker thread and hands them as tracks (`embedded` true) to
    // `handBack` on the main thread; nothing when the asset goes away first. Runs once per
    // asset: later calls do nothing.
    void readEmbeddedSubtitles(std::function<void(const QList<FFSubtitleTrackPtr> &tracks)> handBack);
    // The same on the calling thread, returning the tracks (the command line).
    QList<FFSubtitleTrackPtr> readEmbeddedSubtitlesNow();
    // The subtitle streams of the movie that the two read, in stream order.
    QList<EmbeddedSubtitleStream> embeddedSubtitleStreams() const;

Q_SIGNALS:
    void statusChanged(int status);
    void volumeChanged(float volume);
    void currentAudioTrackChanged();
    // Tracks were added, removed, read again or given another language.
    void subtitleTracksChanged();
    // Another track (or none) became current; a new version of the same track does not count.
    void currentSubtitleTrackChanged();

private:
    friend class Document; // the only writer of the subtitle tracks
    friend struct FFAssetTestPeer; // tests below the document layer set tracks up with it
    // Puts `tracks` and `current` in place and announces what changed: subtitleTracksChanged
    // when the list differs, currentSubtitleTrackChanged when `current` is another track. A
    // change its writer announces itself (a style) passes `announceTracks` false.
    void setSubtitleTracks(const QList<FFSubtitleTrackPtr> &tracks, const FFSubtitleTrackPtr &current,
                           bool announceTracks = true);

    FFAsset();
    QList<FFSubtitleTrackPtr> tracksOfEmbeddedStreams(const QList<EmbeddedSubtitleResult> &results) const;
    struct Private;
    std::unique_ptr<Private> d;
};

// The name of a container format as users know it. FFmpeg reads several formats with one
// demuxer and names them together ("QuickTime / MOV" for MP4, 3GP and QuickTime files,
// "Matroska / WebM"): the file's major brand tells those of the ISO family apart, and the file's
// extension where it has none and for Matroska. Other formats keep FFmpeg's description
// (`longName`, else `formatName`).
QString containerDisplayName(const QString &formatName, const QString &longName, const QString &majorBrand,
                             const QString &extension);
