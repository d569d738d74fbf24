#pragma once
// The player view: plays an FFAsset with libmpv inside a widget (OpenGL render API in a
// QOpenGLWidget; the software render API where no GL context exists). libmpv's own subtitle
// display, configuration files, scripts and network helpers are off: subtitles are drawn by
// our own layer from the asset's current track. Main thread only.
#include <QOpenGLWidget>

#include <memory>

class FFAsset;

// Keeps the subtitles in step with the movie, shifted by a manual offset.
class FFSyncLayer {
public:
    double manualTimeOffset() const { return m_offset; }
    void setManualTimeOffset(double seconds) { m_offset = seconds; }

private:
    double m_offset = 0;
};

class FFPlayerLayerView : public QOpenGLWidget {
    Q_OBJECT
    Q_PROPERTY(float rate READ rate WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)

public:
    explicit FFPlayerLayerView(QWidget *parent = nullptr);
    ~FFPlayerLayerView() override;

    FFAsset *asset() const;
    // Loads the asset's file into the player (paused at the start). Does not take ownership.
    void setAsset(FFAsset *asset);

    void play();
    void pause();
    void togglePlayPause();
    float rate() const; // 0 paused, 1 playing (or the set rate)
    void setRate(float rate);

    double currentTime() const; // seconds
    double duration() const;
    void seekToTime(double seconds);        // exact
    void previewSeekToTime(double seconds); // fast (keyframe) while scrubbing
    void stepForward();                     // one frame, pauses
    void stepBackward();                    // one frame, pauses
    void skipBack15Seconds();
    void gotoBeginning();
    void gotoChapter(int index);

    // Switches the playing audio stream to the asset's current audio track.
    void updateCurrentAudioTrack();
    float volume() const; // 0..1
    void setVolume(float volume);

    // Subtitle drawing settings.
    void setUseRelativeFontSize(bool on);
    bool useRelativeFontSize() const;
    bool useTitleSafeArea() const;
    void setUseTitleSafeArea(bool on);
    double titleSafeAreaVerticalSpacingPercent() const;   // 0.05
    double titleSafeAreaHorizontalSpacingPercent() const; // 0.02
    FFSyncLayer *syncLayer();
    // Rebuilds the drawn subtitles from the current track's style.
    void setupSubtitleLayer();
    void flushRenderQueue();

    // The last rendered picture (tests, thumbnails).
    QImage grabPicture();

Q_SIGNALS:
    void rateChanged(float rate);
    void currentTimeChanged(double seconds);
    void fileLoaded();
    void playbackError(const QString &message);

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
