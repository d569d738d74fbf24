#pragma once
// Playback of one movie window: the transport and its commands, the time controls of the
// window's control bar and of the full-screen panel (scrubbing, the refresh while playing),
// the audio track and volume, the display kept awake while a movie plays, and the position
// the movie resumes at. Made by the window's controller once the window exists; main thread.
#include "platform/reelcore/FFAudioTrack.h"

#include <QObject>
#include <QPointer>

class Document;
class DocumentWindow;
class FFPlayerLayerView;
class FullScreenControlPanel;
class QAbstractSlider;
class QTimer;
class SubtitleTracksController;

class DocumentPlayback : public QObject {
    Q_OBJECT

public:
    static constexpr int refreshIntervalMs = 100;

    DocumentPlayback(Document *document, DocumentWindow *window, FullScreenControlPanel *panel,
                     QObject *parent = nullptr);
    ~DocumentPlayback() override;

    // Follows the player once it has the movie: the play/pause buttons and the refresh.
    void attachPlayer();
    // Lets go of the player (the window closes): the refresh stops.
    void detachPlayer();
    // Between attachPlayer() and detachPlayer().
    bool hasPlayer() const { return m_attached; }

    void play();
    void pause();
    void togglePlayPause();

    double currentTime() const;
    // Shows the picture at `seconds` (a scrub); the time labels follow.
    void setCurrentTime(double seconds);
    double duration() const;

    // The refresh timer (0.1 s) of the time controls; runs while the movie plays.
    void addTimeObserverToPlayer();
    void removeTimeObserverFromPlayer();
    bool timeObserverRunning() const { return m_scrubberTimer != nullptr; }
    // The time controls and the play/pause buttons as the player stands now.
    void syncScrubber();
    void refreshControls();

    // Playback commands (menus, keys, buttons); each refreshes the time controls.
    void gotoBeginning();
    void skipBack15Seconds();
    void stepForward();
    void stepBackward();
    void gotoChapter(int index);
    // Plays `track` from the same time; playback resumes 0.5 s later if it was running.
    void changeAudioTrack(const FFAudioTrackPtr &track);
    // One step of the scroll wheel over the window (Qt's vertical delta) when
    // `mouseScrollToControlVolume` is set.
    void scrollWheelAction(int verticalDelta);
    void changeVolume(float delta);

    // Seeks to where the movie was left and brings back its subtitle track (and its offset
    // when the user asked for that); the track stays unless the user picks, adds or edits one.
    void restorePlaybackPosition(SubtitleTracksController *tracks);
    void rememberPlaybackPosition();

    // True while some document's movie plays and the display is kept awake.
    static bool displaySleepInhibited();

private:
    FFPlayerLayerView *playerView() const;
    bool hasMovie() const;
    void keepDisplayAwake(bool playing);
    void rateDidChange(float rate);
    void updatePlayPauseButton(float rate);
    void updateTimeLabels(double current, double total);
    void beginScrubbing(QAbstractSlider *slider);
    void endScrubbing();
    void sliderActionTriggered(int action);

    Document *m_document = nullptr;
    QPointer<DocumentWindow> m_window;
    QPointer<FullScreenControlPanel> m_panel;
    QTimer *m_scrubberTimer = nullptr;
    QMetaObject::Connection m_rateConnection;
    bool m_attached = false;
    bool m_scrubbing = false;
    float m_playRateToRestore = 0;
    QString m_resumeSubtitleTrackKey;
};
