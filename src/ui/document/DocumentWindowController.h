#pragma once
// The window of one document: owns the Document model and its DocumentWindow and wires the
// window's controls to the model and the player. Its work is split by what it does: the window
// and player set-up (DocumentWindowController.cpp), playback (DocumentWindowPlayback.cpp),
// sizing and full screen (DocumentWindowSizing.cpp), the window's menus and controls
// (DocumentWindowMenus.cpp). Made and owned by the DocumentController; main thread only.
#include "export/ExportPreset.h"
#include "platform/reelcore/FFAudioTrack.h"
#include "platform/system/Error.h"
#include "ui/document/PlaybackMenus.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class Document;
class DocumentWindow;
class ExportQueueItem;
class FFPlayerLayerView;
class FullScreenControlPanel;
class FullScreenMouseRest;
class QTimer;
class TitleSafeAreaPreview;
class ToolsPopover;
class VolumePopover;
class SubtitleTracksController;

class DocumentWindowController : public QObject, public DocumentWindowCommands {
    Q_OBJECT

public:
    static constexpr int refreshIntervalMs = 100;
    static constexpr int cascadeOffset = 24;

    // Takes ownership of `document`, which has read its file.
    explicit DocumentWindowController(Document *document, QObject *parent = nullptr);
    ~DocumentWindowController() override;

    Document *document() const { return m_document; }
    DocumentWindow *docWindow() const { return m_window; }
    FFPlayerLayerView *playerView() const;

    // Makes the window and runs its set-up. Called once, after opening.
    void makeWindow();
    void showWindow();
    // Closes the window; the controller then lets go of the document.
    void close();

    bool inFullscreenMode() const { return m_inFullscreenMode; }
    bool restoredState() const { return m_restoredState; }
    void setRestoredState(bool restored) { m_restoredState = restored; }
    // Subtitle files, the track chooser and the Subtitles menu of the window.
    SubtitleTracksController *subtitleTracks() const { return m_subtitleTracks; }
    // True once player set-up has run.
    bool playerIsSetUp() const { return m_playerIsSetUp; }

    // Runs when the asset is ready: hands it to the player view and wires the controls.
    void setupPlayerView();
    // Sizes the window to the picture (at least 420 wide) within the screen; centres it when
    // `sender` is the controller itself and `centerNewWindows` is set.
    void setNormalSize(QObject *sender) override;

    void play();
    void pause();
    void togglePlayPause() override;

    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;

    // The refresh timer (0.1 s) of the time controls; runs while the movie plays.
    void addTimeObserverToPlayer();
    void removeTimeObserverFromPlayer();
    bool timeObserverRunning() const { return m_scrubberTimer != nullptr; }
    void syncScrubber();

    // Playback commands (menus, keys, buttons); each refreshes the time controls.
    void gotoBeginning() override;
    void skipBack15Seconds() override;
    void stepForward() override;
    void stepBackward() override;
    void gotoChapter(int index) override;
    // Plays `track` from the same time; playback resumes 0.5 s later if it was running.
    void changeAudioTrack(const FFAudioTrackPtr &track);
    // One step of the scroll wheel over the window (Qt's vertical delta) when
    // `mouseScrollToControlVolume` is set.
    void scrollWheelAction(int verticalDelta);
    void changeVolume(float delta) override;
    void toggleToolsPopover(QWidget *sender = nullptr) override;
    void closeToolsPopover();
    void resetToolsPopover() override;
    void toggleVolumePopover(QWidget *sender = nullptr) override;
    ToolsPopover *toolsPopover() const;
    VolumePopover *volumePopover() const;
    // Shown over the picture while the tools popover is open.
    TitleSafeAreaPreview *titleSafeAreaPreview() const;
    // Queues the export of the document with `preset` (the export pop-up and menu); an output
    // name that can't be found is presented on the window. The job, or null.
    ExportQueueItem *exportWithPreset(const ExportPresetPtr &preset);
    // True while some document's movie plays and the display is kept awake.
    static bool displaySleepInhibited();

    // Sizing and full screen.
    void forceAspectRatio(int tag) override;
    // The outer size the window takes when dragged to `proposed` (outer size).
    QSize windowWillResize(QSize proposed) const;
    void toggleFullScreen() override;
    void enterFullScreen();
    void exitFullScreen();
    FullScreenControlPanel *hudPanel() const { return m_hudPanel; }
    FullScreenMouseRest *mouseRest() const { return m_mouseRest; }

Q_SIGNALS:
    void fullScreenChanged(bool inFullscreenMode);
    // The window closed; the controller and its document are about to go away.
    void windowClosed(DocumentWindowController *controller);
    // Player set-up has run.
    void playerSetUpFinished();
    // The window became the active window.
    void windowActivated(DocumentWindowController *controller);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installPlaybackControls();
    bool handleKey(class QKeyEvent *event);
    void applyLiveResize();
    void keepDisplayAwake(bool playing);
    void restorePlaybackPosition();
    void rememberPlaybackPosition();
    void observeAssetStatus(int status);
    void windowControllerDidLoadNib();
    void placeWindow();
    void windowWillClose();
    void filesDropped(const QStringList &paths);
    void presentError(const Error &error);
    void rateDidChange(float rate);
    void updatePlayPauseButton(float rate);
    void updateTimeLabels(double current, double total);
    void beginScrubbing();
    void endScrubbing();
    void sliderActionTriggered(int action);

    Document *m_document = nullptr;
    QPointer<DocumentWindow> m_window;
    QTimer *m_scrubberTimer = nullptr;
    SubtitleTracksController *m_subtitleTracks = nullptr;
    bool m_inFullscreenMode = false;
    bool m_restoredState = false;
    bool m_playerIsSetUp = false;
    bool m_statusPending = false;
    bool m_scrubbing = false;
    bool m_closed = false;
    float m_playRateToRestore = 0;
    QMetaObject::Connection m_rateConnection;
    QPointer<ToolsPopover> m_toolsPopover;
    QPointer<VolumePopover> m_volumePopover;
    QPointer<TitleSafeAreaPreview> m_titleSafeAreaPreview;
    FullScreenControlPanel *m_hudPanel = nullptr;
    FullScreenMouseRest *m_mouseRest = nullptr;
    // Menu-bar commands the window holds while full screen hides the menu bar, so that their
    // keys keep working.
    QList<QPointer<class QAction>> m_fullScreenShortcuts;
    QString m_resumeSubtitleTrackKey;
    bool m_liveResizePending = false;
    bool m_keepWindowSize = false;
};
