#pragma once
// One opened movie, without any window: its asset, the subtitle files imported for it, the
// subtitle offset, the title-safe values, the forced picture size, its online metadata and the
// export snapshot taken of it. A window controller (or the command line) drives it; nothing here
// needs widgets. Main thread only, except `operationQueue`, whose jobs run on worker threads.
#include "document/DocumentMetadata.h"
#include "export/ExportStarter.h"
#include "platform/lorebank/TMDbInfoItem.h"
#include "platform/lorebank/TMDbItem.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitleStyle.h"
#include "platform/system/Error.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;
struct SubtitleImportResult;

class Document : public QObject, public FFAssetDelegate {
    Q_OBJECT
    Q_PROPERTY(double subtitlesTimeOffset READ subtitlesTimeOffset WRITE setSubtitlesTimeOffset NOTIFY
                   subtitlesTimeOffsetChanged)
    Q_PROPERTY(bool useTitleSafeArea READ useTitleSafeArea WRITE setUseTitleSafeArea NOTIFY titleSafeAreaChanged)

public:
    static constexpr double defaultTitleSafeAreaVerticalSpacingPercent = 0.05;
    static constexpr double defaultTitleSafeAreaHorizontalSpacingPercent = 0.02;
    // Delay between the movie becoming ready and the subtitle search and embedded-stream read.
    static constexpr int delayAfterReadyMs = 500;

    explicit Document(QObject *parent = nullptr);
    ~Document() override;

    // Opens `path`: refuses subtitle files (media domain, 199) and "vob" files (media domain,
    // 100); otherwise makes the asset, or fails with OS-status domain -4 carrying the media
    // layer's user information. `assetStatusChanged` follows once the asset settles.
    bool readFromURL(const QString &path, Error *error);

    QString fileURL() const { return m_path; }
    QString displayName() const;
    QString uuid() const { return m_uuid; }
    FFAsset *asset() const { return m_asset.get(); }
    std::shared_ptr<FFAsset> sharedAsset() const { return m_asset; }
    // The queue of this document's subtitle import operations.
    QThreadPool *operationQueue() const { return m_operationQueue; }
    // Set when the document goes away: the import operations it queues stop before their next
    // file and hand nothing back, and other work queued on `operationQueue` may look at it too.
    std::shared_ptr<std::atomic_bool> operationsCancelled() const { return m_operationsCancelled; }
    // Cancels the imports still queued and stops waiting for running ones (closing).
    void cancelAllOperations();

    // Subtitle timing and placement, shared with the player view and the export snapshot.
    double subtitlesTimeOffset() const { return m_subtitlesTimeOffset; }
    void setSubtitlesTimeOffset(double seconds);
    bool useTitleSafeArea() const { return m_useTitleSafeArea; }
    void setUseTitleSafeArea(bool on);
    double titleSafeAreaVerticalSpacingPercent() const { return m_titleSafeVertical; }
    double titleSafeAreaHorizontalSpacingPercent() const { return m_titleSafeHorizontal; }
    void setTitleSafeAreaVerticalSpacingPercent(double fraction);
    void setTitleSafeAreaHorizontalSpacingPercent(double fraction);
    // The picture size forced by an aspect-ratio choice; none: the movie's own.
    std::optional<QSizeF> forcedSizeValue() const { return m_forcedSizeValue; }
    void setForcedSizeValue(const std::optional<QSizeF> &size);
    // The picture size the window and the export work with: the forced one, else the movie's.
    QSizeF pictureSize() const;

    // Online metadata: the lookup and its results live in `metadata()`.
    DocumentMetadata *metadata() const { return m_metadata; }
    // Starts the lookup with the file's name when `automaticallyFetchMetadata` is set, else
    // makes the empty movie item.
    void setUpMetadata();
    void startMetadataLookup(const QString &title);
    // The title the last lookup started with; empty when none was started.
    QString metadataLookupTitle() const { return m_metadataLookupTitle; }
    // The matched movie and its details; without a lookup an empty movie (kind 0) whose
    // details carry the file name without its extension as title.
    TMDbItemPtr currentTMDbItem() const { return m_metadata->currentTMDbItem(); }
    TMDbInfoItemPtr currentTMDbInfoItem() const { return m_metadata->currentTMDbInfoItem(); }

    // Export: a snapshot of this document for `preset` (offset, title-safe values, forced size,
    // metadata, the shared asset), and the job queued from it. Null with `error` when no
    // output name is free.
    ExportSnapshot exportSnapshot(const ExportPresetPtr &preset) const;
    ExportQueueItem *exportWithPreset(const ExportPresetPtr &preset, Error *error);

    // Subtitle files. Each route queues one import operation whose results come back through
    // addSubtitleTracksFromExternalFiles() on the main thread.
    // After the movie is ready: the search beside the movie and the embedded streams, half a
    // second later, each when its setting is on.
    void loadSubtitlesAfterReady();
    // The files beside the movie whose names begin with its name (not added by hand).
    void checkFolderForSubtitleFiles();
    // Files chosen, dropped or handed over by the user (added by hand).
    void importSubtitleFiles(const QStringList &paths, std::optional<int> encoding = std::nullopt);
    // The text subtitle streams inside the movie.
    void loadEmbeddedSubtitles();
    // The same at once on the calling thread (the command line).
    void loadEmbeddedSubtitlesNow();
    // A file in use changed on disk: read it again, with the encoding the user chose for it,
    // else detecting it again.
    void subtitleFileChanged(const QString &filePath) override;
    // Reads `paths` at once on the calling thread and adds the results (the command line).
    // Returns the rejections.
    QList<Error> importSubtitleFilesNow(const QStringList &paths, bool manually);
    // The hand-back of an import operation: imported files become tracks (a file already a
    // track replaces it), one new track becomes current, several let the preferred language
    // choose.
    void addSubtitleTracksFromExternalFiles(const SubtitleImportResult &result);

    // The subtitle tracks: this document is their only writer (the asset hands out read-only
    // views). Each operation announces its change once: the asset's subtitleTracksChanged for
    // the tracks, its currentSubtitleTrackChanged for the choice, subtitleStyleChanged for a
    // style. A track is named by any version of it (FFSubtitleTrack::id); a track this
    // document does not hold changes nothing.
    // The version of `track` this document holds now; null when it holds none.
    FFSubtitleTrackPtr heldVersionOf(const FFSubtitleTrackPtr &track) const;
    // Null: no subtitles drawn.
    void setCurrentSubtitleTrack(const FFSubtitleTrackPtr &track);
    // The first track in the preferred subtitle language, else the first track.
    void selectPreferredSubtitleTrack();
    // The code (two- or three-letter) selectPreferredSubtitleTrack looks for; read from the
    // settings when the movie opens.
    QString preferredSubtitleLanguageCode() const { return m_preferredSubtitleLanguageCode; }
    void setPreferredSubtitleLanguageCode(const QString &code) { m_preferredSubtitleLanguageCode = code.trimmed(); }
    // Removes the track (its file stays); the first remaining track becomes current.
    void removeSubtitleTrack(const FFSubtitleTrackPtr &track);
    // A track's language (a two-letter code; empty: none).
    void setSubtitleTrackLanguage(const FFSubtitleTrackPtr &track, const QString &code);
    // 0 automatic, 1 right to left, 2 left to right (anything else: automatic).
    void setSubtitleTrackWritingDirection(const FFSubtitleTrackPtr &track, int direction);
    // A styled track drawn with the file's own styles (true) or in its library style from its
    // cues; announced as a style change.
    void setSubtitleTrackUsesFileStyles(const FFSubtitleTrackPtr &track, bool use);
    // The current track's encoding: a file track is read again with the chosen encoding;
    // embedded tracks keep theirs.
    void setCurrentSubtitleTrackEncoding(int encoding);
    // A bitmap track's "Forced Only" switch: only its pictures marked forced are drawn and
    // burned in. Other tracks are left alone.
    void setSubtitleTrackForcedOnly(const FFSubtitleTrackPtr &track, bool on);

    // The style new tracks start with (a copy each): the current library style, else the default.
    FFSubtitleStylePtr styleForNewTracks() const;
    void setStyleForNewTracks(const FFSubtitleStylePtr &style) { m_styleForNewTracks = style; }

    // Gives the current track the library entry at `libraryIndex` (nothing beyond the library).
    // That track then keeps its style when the current library style changes.
    void changeFontStyle(int libraryIndex);
    // Sets the current track's style to the size of `sizeIndex` (0...5; others change nothing).
    void changeFontSize(int sizeIndex);
    // Sets the text colour of the current track's style (the colour panel).
    void changeFontColor(const QColor &color);
    // Tracks still carrying `previous` take a copy of `current`, except tracks styled on their
    // own by the calls above.
    void currentSubtitleStyleChanged(const FFSubtitleStylePtr &previous, const FFSubtitleStylePtr &current);

    // Re-timing: `track`'s cues become `cues` (a synchronization's result); the cues it had are
    // kept, so that revertSynchronization() puts them back, the last synchronization first.
    // Emits subtitleTimesChanged.
    void synchronizeSubtitleTrack(const FFSubtitleTrackPtr &track, const QList<FFSubtitleItemPtr> &cues);
    bool canRevertSynchronization(const FFSubtitleTrackPtr &track) const;
    void revertSynchronization(const FFSubtitleTrackPtr &track);

    // The error shown for the rejections of one import: the file's own for one, the summary
    // "Multiple files failed to import" for several.
    static Error errorForRejections(const QList<Error> &rejections);

Q_SIGNALS:
    void assetStatusChanged(int status);
    void subtitlesTimeOffsetChanged(double seconds);
    void titleSafeAreaChanged();
    void forcedSizeValueChanged();
    // An import handed back: `added` tracks made (0 or more), with the operation's flag.
    void subtitleTracksAdded(int added, bool manuallyAdded);
    // An import rejected files: the error to present (one file's own, or the summary).
    void subtitleImportFailed(const Error &error);
    // A track's style changed (library style, size, colour, writing direction): the drawn
    // subtitles are to be rebuilt.
    void subtitleStyleChanged();
    // A track's cue times changed (a synchronization or its revert).
    void subtitleTimesChanged(const FFSubtitleTrackPtr &track);

private:
    void queueImport(const QStringList &paths, bool manually, std::optional<int> encoding);
    // Embedded streams read: appended; the preferred one becomes current when none is.
    void addEmbeddedSubtitleTracks(const QList<FFSubtitleTrackPtr> &tracks);
    // Puts `version` in the place of the track it is a version of (the current one too).
    void replaceSubtitleTrackVersion(const FFSubtitleTrackPtr &version, bool announceTracks);
    // A new style for the current track, made from a copy of its own by `edit`; announced.
    void editCurrentSubtitleStyle(const std::function<void(FFSubtitleStyle &style)> &edit);

    QString m_path;
    QString m_uuid;
    std::shared_ptr<FFAsset> m_asset; // shared with the export jobs made from this document
    QThreadPool *m_operationQueue = nullptr;
    std::shared_ptr<std::atomic_bool> m_operationsCancelled;
    double m_subtitlesTimeOffset = 0;
    bool m_useTitleSafeArea = false;
    double m_titleSafeVertical = defaultTitleSafeAreaVerticalSpacingPercent;
    double m_titleSafeHorizontal = defaultTitleSafeAreaHorizontalSpacingPercent;
    std::optional<QSizeF> m_forcedSizeValue;
    QString m_metadataLookupTitle;
    DocumentMetadata *m_metadata = nullptr;
    FFSubtitleStylePtr m_styleForNewTracks;
    QHash<QString, int> m_chosenEncodings; // by file path: the encodings the user chose
    QString m_preferredSubtitleLanguageCode;
    QSet<quint64> m_tracksWithOwnStyle; // ids of the tracks styled on their own
    // The cues of tracks (by id) before each synchronization, the latest last.
    struct CuesBeforeSynchronization {
        quint64 trackId;
        QList<FFSubtitleItemPtr> cues;
    };
    QList<CuesBeforeSynchronization> m_cuesBeforeSynchronization;
};
