#pragma once
// The player view: shows an FFPlayerSession's pictures in a widget, through OpenGL (the
// session's OpenGL renderer in a QOpenGLWidget child) or through the session's software
// renderer, painted by the view itself. The software renderer is used where no GL context
// exists (a QOpenGLWidget must not even be created there, as showing its window would fail)
// and where the context is a rasteriser running on the CPU, which costs several times the
// software renderer's time. LUMIVANE_VIDEO_RENDERER ("gl" or "sw") overrides the choice.
// Subtitles are drawn by our own layer from the asset's current track, placed and timed by the
// document's values (offset, title-safe area, forced size), read whenever they are drawn; the
// document's change notices redraw them. Main thread only.
#include "platform/reelcore/FFPlayerSession.h"

#include <QColor>
#include <QImage>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Document;
class FFAsset;
class QPainter;

class FFPlayerLayerView : public QWidget {
    Q_OBJECT

public:
    explicit FFPlayerLayerView(QWidget *parent = nullptr);
    ~FFPlayerLayerView() override;

    // The player behind the view: transport, times, volume and its notices are the session's.
    FFPlayerSession *session() const;

    FFAsset *asset() const;
    // Loads the asset's file into the player (paused at the start). Does not take ownership.
    // With OpenGL the file loads once the view has been shown (its context exists then).
    void setAsset(FFAsset *asset);

    // The document whose subtitle offset, title-safe values and forced size the subtitles are
    // drawn with, and whose notices (those values, styles, cue times) redraw them; its asset is
    // loaded as by setAsset. Not owned; it outlives the view. Without one the subtitles are
    // drawn unshifted, without the title-safe area, on the movie's own frame.
    void setDocument(const Document *document);
    const Document *document() const;

    // Subtitle drawing settings. With a relative font size the subtitles are laid out on the
    // picture as shown, exactly as the exported overlay of that size lays them out; without
    // it the style's sizes are taken as pixels of the view.
    void setUseRelativeFontSize(bool on);
    bool useRelativeFontSize() const;
    // The document's values as the subtitles are drawn with them now.
    double subtitlesTimeOffset() const; // positive: the subtitles come later
    bool useTitleSafeArea() const;
    double titleSafeAreaVerticalSpacingPercent() const; // 0.05
    double titleSafeAreaHorizontalSpacingPercent() const; // 0.02
    // The frame the subtitles are placed on: a forced size (the movie's picture is letterboxed
    // into it, as the export pads it) or, when none, the movie's own size.
    std::optional<QSizeF> forcedSize() const;
    // Draws the asset's current track over the picture, rebuilt from the track's style.
    void setupSubtitleLayer();
    // Draws no subtitles until the next setupSubtitleLayer.
    void removeSubtitleLayer();
    bool hasSubtitleLayer() const;
    // That frame's rectangle in the view (letterboxed into the view).
    QRectF videoRect() const;
    // Draws the subtitle due at the player's current time (if any) onto `painter`, whose device
    // is the view (logical pixels).
    void drawSubtitles(QPainter &painter);
    // Drawing statistics: cue images laid out so far.
    int subtitleLayoutCount() const;

    // The last rendered picture (tests, thumbnails).
    QImage grabPicture();
    // True when pictures are drawn through OpenGL, false with the software renderer.
    bool usesOpenGL() const;

    // Whether a view made now would draw through OpenGL: LUMIVANE_VIDEO_RENDERER when set,
    // else a context can be made on this platform and its renderer is not a rasteriser
    // running on the CPU. Probed once.
    static bool openGLPreferred();

protected:
    // The software renderer's pictures.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
