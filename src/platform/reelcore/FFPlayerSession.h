#pragma once
// One libmpv player playing an FFAsset, without any widget: options, events, properties,
// tracks, transport, volume, and the render API. Whoever shows the pictures picks one
// renderer: the software renderer hands out QImage frames (renderSoftwareFrame), the OpenGL
// renderer draws into a frame buffer of the caller's current context (renderOpenGL). The
// file loads once a renderer exists, as libmpv's video output needs one. libmpv's own
// subtitle display, configuration files, scripts and network helpers are off. Main thread
// only: libmpv's events and frame notices are handed to the main thread. The environment
// variable LUMIVANE_AUDIO_OUTPUT picks libmpv's audio output ("null" in tests).
#include <QImage>
#include <QObject>
#include <QSize>
#include <QVariant>

#include <memory>

class FFAsset;

class FFPlayerSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(float rate READ rate WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)

public:
    enum class Renderer { None, Software, OpenGL };

    explicit FFPlayerSession(QObject *parent = nullptr);
    ~FFPlayerSession() override;

    FFAsset *asset() const;
    // Loads the asset's file (paused at the start) once a renderer exists. Does not take
    // ownership; an asset that goes away leaves the player idle.
    void setAsset(FFAsset *asset);
    bool isFileLoaded() const;

    void play();
    void pause();
    void togglePlayPause();
    float rate() const; // 0 paused, 1 playing (or the set rate)
    void setRate(float rate);

    // Times are seconds of movie, from the asset's start time (FFAsset::startTime).
    double currentTime() const; // asks the player, so it may wait on it
    // The time of the player's last time notice: never waits (drawing, event handlers).
    double reportedTime() const;
    double duration() const;
    void seekToTime(double seconds); // exact
    void previewSeekToTime(double seconds); // fast (keyframe) while scrubbing
    void scrubDidEnd(); // lands exactly on the last preview time
    // A seek has been asked and has not landed on its frame yet. The time reads as its target
    // meanwhile; steps asked meanwhile start from the frame it lands on.
    bool isSeeking() const;
    void stepForward(); // one frame, pauses
    void stepBackward(); // one frame, pauses
    void skipBack15Seconds();
    void gotoBeginning();
    void gotoChapter(int index);

    // Switches the playing audio stream to the asset's current audio track.
    void updateCurrentAudioTrack();
    float volume() const; // 0..1, the asset's when there is one
    void setVolume(float volume);

    // A property of the player ("aid", "current-tracks/audio", ...) as a QVariant (maps and
    // lists for structured values); invalid when it has none. Diagnostics, tests.
    QVariant playerProperty(const QString &name) const;

    // The renderer. Creating one replaces none: free the current one first.
    Renderer renderer() const;
    bool createSoftwareRenderer();
    // Needs the OpenGL context that will draw to be current; so does freeRenderer for it.
    bool createOpenGLRenderer();
    void freeRenderer();

    // Software renderer: the current frame at `size`, or a null image when no new frame has
    // arrived since the last one and `force` is false.
    QImage renderSoftwareFrame(QSize size, bool force);
    // OpenGL renderer: draws into frame buffer `fbo` of the current context.
    void renderOpenGL(int fbo, QSize size, bool flipY);

    // True for the GL_RENDERER text of a rasteriser that runs on the CPU (llvmpipe, softpipe,
    // the "Software Rasterizer"): libmpv's software renderer costs far less there.
    static bool isSoftwareRasterizer(const QByteArray &glRenderer);

Q_SIGNALS:
    void rateChanged(float rate);
    void currentTimeChanged(double seconds);
    void fileLoaded();
    void playbackError(const QString &message);
    // A new frame waits for the renderer (delivered on the main thread).
    void frameReady();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
