#pragma once
// Full screen: the floating control panel (play/pause, elapsed time, time slider, remaining
// time, volume, audio and subtitles, leave full screen), dark and translucent over the film,
// centred on the picture at 15 % of its height, and the watch on the
// mouse that hides the panel and the cursor after the mouse has rested for a while and shows
// the panel again on its first movement.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QSlider;
class QToolButton;
class QPropertyAnimation;

class FullScreenControlPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeDurationMs = 500;

    // A panel floating over `documentWindow`.
    explicit FullScreenControlPanel(QWidget *documentWindow);

    QToolButton *playPauseButtonHUD() const { return m_playPause; }
    QLabel *tfElapsedTimeHUD() const { return m_elapsed; }
    QLabel *tfRemainingTimeHUD() const { return m_remaining; }
    QSlider *currentTimeSliderHUD() const { return m_slider; }
    QToolButton *exitFullScreenButton() const { return m_exit; }
    QToolButton *volumeButtonHUD() const { return m_volume; }
    QToolButton *audioAndSubtitlesButtonHUD() const { return m_audioAndSubtitles; }

    // True from showHUD() or fadeIn() until hideHUD(); the panel may still be fading.
    bool isShownState() const { return m_shown; }
    void showHUD();
    void hideHUD();
    void fadeIn();
    // Centres the panel on `playerView`, its bottom edge at 15 % of the picture's height.
    void repositionHUDWindow(QWidget *playerView);
    void setFadeDuration(int ms) { m_fadeDurationMs = ms; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fadeTo(double opacity, bool hideAtEnd);

    QToolButton *m_playPause = nullptr;
    QLabel *m_elapsed = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_remaining = nullptr;
    QToolButton *m_exit = nullptr;
    QToolButton *m_volume = nullptr;
    QToolButton *m_audioAndSubtitles = nullptr;
    QPropertyAnimation *m_fade = nullptr;
    int m_fadeDurationMs = fadeDurationMs;
    bool m_shown = false;
};

// Polls the mouse every 0.25 s while in full screen. When it has not moved since the last tick
// a hide of the cursor and one of the panel are requested `restDelayMs` later (once per rest);
// when it moved, both requests are cancelled and `mouseMoved` tells the window to show the panel.
class FullScreenMouseRest : public QObject {
    Q_OBJECT

public:
    static constexpr int pingIntervalMs = 250;
    static constexpr int defaultRestDelayMs = 3000;

    explicit FullScreenMouseRest(QObject *parent = nullptr);

    // Where the mouse is (global coordinates); QCursor::pos() unless replaced (tests).
    void setMouseLocationSource(std::function<QPoint()> source) { m_source = std::move(source); }
    void setRestDelay(int ms) { m_restDelayMs = ms; }
    int restDelay() const { return m_restDelayMs; }

    void startFullscreenTimer();
    void stopFullscreenTimer();
    bool isRunning() const { return m_timer.isActive(); }
    void fullscreenTimerPing();
    bool hideCursorRequestInstalled() const { return m_hideCursorRequestInstalled; }
    bool hideHUDWindowRequestInstalled() const { return m_hideHUDWindowRequestInstalled; }

Q_SIGNALS:
    void hideCursorRequested();
    void hideHUDRequested();
    void mouseMoved();

private:
    void cancelRequests();

    std::function<QPoint()> m_source;
    QTimer m_timer;
    QTimer m_hideCursorTimer;
    QTimer m_hideHUDTimer;
    QPoint m_mouseLocation;
    int m_restDelayMs = defaultRestDelayMs;
    bool m_hideCursorRequestInstalled = false;
    bool m_hideHUDWindowRequestInstalled = false;
};
