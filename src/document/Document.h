#pragma once
// One opened movie: its asset, its window and the work queued for it. Documents are made and
// owned by the DocumentController; a document only reads its file and is never saved.
// Main thread only, except `operationQueue`, whose jobs run on worker threads.
#include "document/DocumentMetadata.h"
#include "export/ExportStarter.h"
#include "platform/lorebank/TMDbInfoItem.h"
#include "platform/lorebank/TMDbItem.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/system/Error.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class DocumentWindow;
class FFPlayerLayerView;
class QThreadPool;
class QTimer;

class Document : public QObject, public FFAssetDelegate {
    Q_OBJECT
    Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime)
    Q_PROPERTY(double duration READ duration)

public:
    explicit Document(QObject *parent = nullptr);
    ~Document() override;


    // Opens `path`: refuses subtitle files (media domain, 199) and "vob" files (media domain,
    // 100); otherwise makes the asset, or fails with OS-status domain -4 carrying the media
    // layer's user information. Nothing else is set up until the asset reports its status.
    bool readFromURL(const QString &path, Error *error);

    // Makes the window, attaches it and runs the window set-up. Called once, after opening.
    void makeWindowControllers();
    void showWindows();
    // Closes the window; the controller then lets go of the document.
    void close();

    QString fileURL() const { return m_path; }
    QString displayName() const;
    QString uuid() const { return m_uuid; }
    FFAsset *asset() const { return m_asset.get(); }
    std::shared_ptr<FFAsset> sharedAsset() const { return m_asset; }
    FFPlayerLayerView *playerView() const;
    DocumentWindow *docWindow() const { return m_window; }
    // The queue of this document's subtitle import operations.
    QThreadPool *operationQueue() const { return m_operationQueue; }
    // Set when the document goes away; import operations look at it before handing back.
    std::shared_ptr<std::atomic_bool> operationsCancelled() const { return m_operationsCancelled; }

    double subtitlesTimeOffset() const { return m_subtitlesTimeOffset; }
    void setSubtitlesTimeOffset(double seconds);
    std::optional<QSizeF> forcedSizeValue() const { return m_forcedSizeValue; }
    void setForcedSizeValue(const std::optional<QSizeF> &size) { m_forcedSizeValue = size; }
    bool inFullscreenMode() const { return m_inFullscreenMode; }
    bool restoredState() const { return m_restoredState; }
    void setRestoredState(bool restored) { m_restoredState = restored; }
    // True once player set-up has run.
    bool playerIsSetUp() const { return m_playerIsSetUp; }

    // Online metadata: the lookup and its results live in `metadata()`.
    DocumentMetadata *metadata() const { return m_metadata; }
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

    // Runs when the asset is ready: hands it to the player view and wires the controls.
    void setupPlayerView();
    // Sizes the window to the picture (at least 420 wide) within the screen; centres it when
    // `sender` is the document itself and `centerNewWindows` is set.
    void setNormalSize(QObject *sender);
    // Looks for subtitle files beside the movie. Filled in by the subtitle search.
    void checkFolderForSubtitleFiles();
    // Subtitle files dropped on the window. Filled in by the subtitle import.
    void addDroppedSubtitleFiles(const QStringList &paths);
    void subtitleFileChanged(const QString &filePath) override;

    void play();
    void pause();
    void togglePlayPause();

    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;

    // The refresh timer (0.1 s) of the time controls; runs while the movie plays.
    void addTimeObserverToPlayer();
    void removeTimeObserverFromPlayer();
    bool timeObserverRunning() const { return m_scrubberTimer != nullptr; }
    void syncScrubber();

    // "H:MM:SS" of a whole number of seconds, after `prefix` ("-" for the remaining time).
    static QString timeString(qint64 seconds, const QString &prefix = QString());

Q_SIGNALS:
    // The window closed; the document is about to go away.
    void windowClosed(Document *document);
    // Player set-up has run.
    void playerSetUpFinished();
    // The window became the active window.
    void windowActivated(Document *document);

private:
    void observeAssetStatus(int status);
    void windowControllerDidLoadNib();
    void setWindow(DocumentWindow *window);
    void windowWillClose();
    void filesDropped(const QStringList &paths);
    void rateDidChange(float rate);
    void updatePlayPauseButton(float rate);
    void updateTimeLabels(double current, double total);
    void beginScrubbing();
    void endScrubbing();
    void sliderActionTriggered(int action);
    void cancelAllOperations();

    QString m_path;
    QString m_uuid;
    std::shared_ptr<FFAsset> m_asset; // shared with the export jobs made from this document
    QThreadPool *m_operationQueue = nullptr;
    std::shared_ptr<std::atomic_bool> m_operationsCancelled;
    QPointer<DocumentWindow> m_window;
    QTimer *m_scrubberTimer = nullptr;
    double m_subtitlesTimeOffset = 0;
    std::optional<QSizeF> m_forcedSizeValue;
    bool m_inFullscreenMode = false;
    bool m_restoredState = false;
    bool m_playerIsSetUp = false;
    bool m_statusPending = false;
    bool m_observingRate = false;
    bool m_scrubbing = false;
    float m_playRateToRestore = 0;
    QString m_metadataLookupTitle;
    DocumentMetadata *m_metadata = nullptr;
    QMetaObject::Connection m_statusConnection;
    QMetaObject::Connection m_rateConnection;
};
