#include "ui/document/FFPlayerLayerView.h"

#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitlePlacement.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/reelcore/SubtitlePictureSource.h"
#include "platform/system/Logging.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

QByteArray forcedRenderer() { return qgetenv("LUMIVANE_VIDEO_RENDERER").toLower(); }

QByteArray currentGLRenderer()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return {};
    const auto *text = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    return text ? QByteArray(text) : QByteArray();
}

// The OpenGL surface: a child filling the view, handing its context's calls to the view.
class GLSurface : public QOpenGLWidget {
public:
    GLSurface(QWidget *parent, std::function<void()> init, std::function<void()> paint)
        : QOpenGLWidget(parent)
        , m_init(std::move(init))
        , m_paint(std::move(paint))
    {
    }

protected:
    void initializeGL() override { m_init(); }
    void paintGL() override { m_paint(); }

private:
    std::function<void()> m_init;
    std::function<void()> m_paint;
};

// Over the OpenGL surface: a transparent child drawing the subtitles, composed over the
// picture by the widget system.
class SubtitleOverlay : public QWidget {
public:
    SubtitleOverlay(QWidget *parent, std::function<void(QPainter &)> draw)
        : QWidget(parent)
        , m_draw(std::move(draw))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_draw(painter);
    }

private:
    std::function<void(QPainter &)> m_draw;
};

} // namespace

struct FFPlayerLayerView::Private {
    FFPlayerLayerView *q = nullptr;
    FFPlayerSession *session = nullptr;
    QPointer<QOpenGLWidget> surface; // OpenGL only
    QPointer<QWidget> overlay; // OpenGL only: the subtitles over the surface
    QMetaObject::Connection contextGone;
    QImage picture; // last picture of the software renderer
    // While paused, the software picture is drawn again a moment after the time moves: a
    // frame the player gave up waiting for (it waits about 0.2 s for the renderer) is made
    // current without another frame notice.
    QTimer settle;

    // The document the subtitles are placed and timed by; none: the defaults below.
    const Document *document = nullptr;
    QList<QMetaObject::Connection> documentConnections;
    bool relativeFontSize = false;

    // The document's placement values as one drawing reads them. The drawings kept below
    // remember the values they were made with, so a change redraws them even without a notice.
    struct Placement {
        bool useTitleSafeArea = false;
        double vertical = Document::defaultTitleSafeAreaVerticalSpacingPercent;
        double horizontal = Document::defaultTitleSafeAreaHorizontalSpacingPercent;
        std::optional<QSizeF> forcedSize;
        bool operator==(const Placement &other) const = default;
    };
    Placement placement() const;
    double offset() const { return document ? document->subtitlesTimeOffset() : 0.0; }

    // The subtitle layer: on between setupSubtitleLayer and removeSubtitleLayer. The image
    // of the cue on screen is laid out once and kept until the cue, the picture's size or
    // the drawing settings (generation) change.
    bool subtitleLayerOn = false;
    quint64 generation = 0;
    struct CueImage {
        FFSubtitleItemPtr cue;
        QSize pictureSize;
        quint64 generation = 0;
        Placement placement;
        QImage image; // the painted part of the cue, device pixels
        QPoint topLeft; // its place on the picture, device pixels
    } cueImage;
    const FFSubtitleItem *drawnCue = nullptr; // the cue of the last drawing, null: none
    int layoutCount = 0;

    // A track that is not text cues (a styled script, bitmap pictures) is drawn from its
    // picture source, made for the track and the drawing settings (generation) it was made
    // with. The pictures of the last drawing are kept with their time and size: they are asked
    // for again only when the source changes between that time and the current one.
    struct Pictures {
        std::unique_ptr<SubtitlePictureSource> source;
        bool made = false; // also when the track has none: not asked for again at every tick
        const FFSubtitleTrack *track = nullptr;
        quint64 generation = 0;
        Placement placement;
        bool drawn = false;
        double time = 0; // track time of the drawing
        QSize pictureSize;
        QList<PlacedSubtitleImage> images;
    } pictures;

    FFSubtitleTrackPtr currentTrack() const;
    // The current track's picture source; null for a text track (or none).
    SubtitlePictureSource *pictureSource();
    // True when the pictures drawn at track time `from` may differ from those at `to`.
    bool picturesChangeBetween(double from, double to);
    void drawPictures(QPainter &painter, const QRect &video);
    FFSubtitleItemPtr dueCue(double seconds) const;
    QRect videoRectInPixels() const;
    void layOutCue(const FFSubtitleItemPtr &cue, const QSize &pictureSize, const Placement &placement);
    void timeChanged();
    void redraw();

    void initializeGL();
    void paintGL();
    void useSoftwareRenderer();
    void frameReady();
    // Draws the player's current frame (a notice without a new frame still asks for one).
    void renderSoftware();
};

void FFPlayerLayerView::Private::initializeGL()
{
    if (!surface)
        return;
    const QByteArray renderer = currentGLRenderer();
    if (FFPlayerSession::isSoftwareRasterizer(renderer) && forcedRenderer() != "gl") {
        // The context turned out to run on the CPU: leave it, once its set-up has returned.
        qCInfo(lcReelcore, "OpenGL renders on the CPU (%s): using the software renderer", renderer.constData());
        QTimer::singleShot(0, q, [this] { useSoftwareRenderer(); });
        return;
    }
    QOpenGLWidget *gl = surface;
    QObject::disconnect(contextGone);
    contextGone = QObject::connect(
        gl->context(), &QOpenGLContext::aboutToBeDestroyed, q,
        [this, gl] {
            gl->makeCurrent();
            session->freeRenderer();
            gl->doneCurrent();
        },
        Qt::DirectConnection);
    session->createOpenGLRenderer();
}

void FFPlayerLayerView::Private::paintGL()
{
    if (!surface || session->renderer() != FFPlayerSession::Renderer::OpenGL)
        return;
    const QSize size = surface->size() * surface->devicePixelRatioF();
    session->renderOpenGL(int(surface->defaultFramebufferObject()), size, true);
}

FFPlayerLayerView::Private::Placement FFPlayerLayerView::Private::placement() const
{
    Placement values;
    if (document) {
        values.useTitleSafeArea = document->useTitleSafeArea();
        values.vertical = document->titleSafeAreaVerticalSpacingPercent();
        values.horizontal = document->titleSafeAreaHorizontalSpacingPercent();
        values.forcedSize = document->forcedSizeValue();
    }
    return values;
}

FFSubtitleTrackPtr FFPlayerLayerView::Private::currentTrack() const
{
    const FFAsset *asset = session->asset();
    return asset ? asset->currentSubtitleTrack() : nullptr;
}

SubtitlePictureSource *FFPlayerLayerView::Private::pictureSource()
{
    const FFSubtitleTrackPtr track = currentTrack();
    if (!track || track->kind() == SubtitleKind::TextCues) {
        pictures = {};
        return nullptr;
    }
    const Placement values = placement();
    if (!pictures.made || pictures.track != track.get() || pictures.generation != generation
        || pictures.placement != values) {
        SubtitlePictureOptions options;
        options.useTitleSafeArea = values.useTitleSafeArea;
        options.leftRightSpacingPercent = values.horizontal;
        options.bottomSpacingPercent = values.vertical;
        // A forced size pads the movie's picture: pictures keep to the movie inside it.
        if (values.forcedSize && session->asset())
            options.moviePictureSize = session->asset()->naturalSize();
        pictures = {};
        pictures.source = makeSubtitlePictureSource(*track, options);
        pictures.made = true;
        pictures.track = track.get();
        pictures.generation = generation;
        pictures.placement = values;
    }
    return pictures.source.get();
}

bool FFPlayerLayerView::Private::picturesChangeBetween(double from, double to)
{
    SubtitlePictureSource *source = pictureSource();
    if (!source)
        return false;
    if (from > to)
        std::swap(from, to);
    constexpr double frameStep = 1.0 / 60;
    // Times in (from, to]: the drawing at `from` holds up to the first of them. Change times
    // are whole milliseconds: the end reaches one further so that a change at `to` itself
    // counts (a frame landing on a line's start drew nothing until the next change).
    for (double t : source->changeTimes(from, to + 0.001, frameStep)) {
        if (t > from)
            return true;
    }
    return false;
}

void FFPlayerLayerView::Private::drawPictures(QPainter &painter, const QRect &video)
{
    SubtitlePictureSource *source = pictureSource();
    if (!source)
        return;
    const double t = session->reportedTime() - offset();
    if (!pictures.drawn || pictures.pictureSize != video.size() || picturesChangeBetween(pictures.time, t)) {
        pictures.images = source->picturesAt(t, video.size());
        pictures.pictureSize = video.size();
        ++layoutCount;
    }
    pictures.drawn = true;
    pictures.time = t;
    const qreal dpr = q->devicePixelRatioF();
    for (const PlacedSubtitleImage &placed : std::as_const(pictures.images)) {
        const QRectF target(QPointF(video.topLeft() + placed.position) / dpr, QSizeF(placed.image.size()) / dpr);
        painter.drawImage(target, placed.image);
    }
}

FFSubtitleItemPtr FFPlayerLayerView::Private::dueCue(double seconds) const
{
    const FFSubtitleTrackPtr track = currentTrack();
    // Bitmap tracks and styled scripts in the file's styles are drawn from their pictures,
    // never as plain text; a styled script in the library style is drawn from its cues.
    if (!track || track->kind() == SubtitleKind::BitmapPictures)
        return nullptr;
    if (track->kind() == SubtitleKind::StyledScript && track->useFileStyles() && track->styledScript())
        return nullptr;
    const double t = seconds - offset();
    const QList<FFSubtitleItemPtr> &cues = track->subtitlesArray();
    // The last cue begun by t that has not ended; of overlapping cues the later one shows,
    // as in the exported overlay.
    auto it = std::upper_bound(cues.begin(), cues.end(), t,
                               [](double time, const FFSubtitleItemPtr &cue) { return cue && time < cue->begin_time; });
    for (int back = 0; it != cues.begin() && back < 16; ++back) {
        --it;
        if (*it && t < (*it)->end_time)
            return *it;
    }
    return nullptr;
}

QRect FFPlayerLayerView::Private::videoRectInPixels() const
{
    const QSize area = (QSizeF(q->size()) * q->devicePixelRatioF()).toSize();
    const FFAsset *asset = session->asset();
    const std::optional<QSizeF> forcedSize = document ? document->forcedSizeValue() : std::nullopt;
    const QSizeF frame = forcedSize ? *forcedSize : asset ? asset->naturalSize() : QSizeF();
    if (area.isEmpty() || !asset || !frame.isValid() || frame.isEmpty())
        return {};
    const QSize picture = frame.scaled(QSizeF(area), Qt::KeepAspectRatio).toSize();
    return QRect(QPoint((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2), picture);
}

void FFPlayerLayerView::Private::layOutCue(const FFSubtitleItemPtr &cue, const QSize &pictureSize,
                                           const Placement &placement)
{
    const FFSubtitleTrackPtr track = session->asset()->currentSubtitleTrack();
    const FFSubtitleStyleConstPtr trackStyle = track ? track->subtitleStyle() : FFSubtitleStyle::defaultSubtitleStyle();
    FFSubtitleStyle style = *trackStyle;
    const double H = pictureSize.height();
    if (!relativeFontSize && H > 0) {
        // Sizes in pixels: undo the scaling to the picture's height.
        const double unscale = style.fontSize / (style.scaleFactor() * H);
        style.fontSize *= unscale;
        style.cornerRadius *= unscale;
        style.shadowRadius *= unscale;
        style.shadowOffset *= unscale;
    }
    const QSizeF size(pictureSize);
    const QRectF area
        = FFSubtitlePlacement::textArea(size, placement.useTitleSafeArea, placement.horizontal, placement.vertical);
    const FFTextLayer layer = FFSubtitlePlacement::textLayerForSubtitleItem(
        *cue, area, style, size, placement.useTitleSafeArea,
        FFSubtitlePlacement::languageIsRightToLeft(track ? track->languageCode() : QString()));
    const QRect painted = layer.paintedRectFromTop(H).toAlignedRect() & QRect(QPoint(0, 0), pictureSize);

    cueImage.cue = cue;
    cueImage.pictureSize = pictureSize;
    cueImage.generation = generation;
    cueImage.placement = placement;
    cueImage.topLeft = painted.topLeft();
    cueImage.image = QImage();
    ++layoutCount;
    if (painted.isEmpty())
        return;
    QImage image(painted.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    {
        QPainter painter(&image);
        painter.translate(-painted.topLeft());
        layer.render(painter, H);
    }
    cueImage.image = std::move(image);
}

void FFPlayerLayerView::Private::timeChanged()
{
    if (!surface && session->rate() == 0)
        settle.start();
    if (!subtitleLayerOn)
        return;
    const double t = session->reportedTime();
    if (dueCue(t).get() != drawnCue || (pictures.drawn && picturesChangeBetween(pictures.time, t - offset())))
        redraw();
    else if (!pictures.drawn && pictureSource())
        redraw();
}

void FFPlayerLayerView::Private::redraw()
{
    if (overlay)
        overlay->update();
    else
        q->update();
}

void FFPlayerLayerView::Private::useSoftwareRenderer()
{
    QObject::disconnect(contextGone);
    if (surface) {
        if (session->renderer() == FFPlayerSession::Renderer::OpenGL) {
            surface->makeCurrent();
            session->freeRenderer();
            surface->doneCurrent();
        }
        delete surface.data();
    }
    delete overlay.data();
    q->setAttribute(Qt::WA_OpaquePaintEvent);
    session->createSoftwareRenderer();
    renderSoftware();
}

void FFPlayerLayerView::Private::frameReady()
{
    if (surface)
        surface->update(); // paintGL renders
    else
        renderSoftware();
}

void FFPlayerLayerView::Private::renderSoftware()
{
    if (session->renderer() != FFPlayerSession::Renderer::Software)
        return;
    // Drawn at the size shown, or at the movie's own size while the view is hidden.
    QSize size;
    const FFAsset *asset = session->asset();
    if (q->isVisible() && !q->size().isEmpty())
        size = q->size() * q->devicePixelRatioF();
    else if (asset && asset->naturalSize().isValid() && !asset->naturalSize().isEmpty())
        size = asset->naturalSize().toSize();
    else
        size = QSize(320, 240);
    QImage image = session->renderSoftwareFrame(size, true);
    if (image.isNull())
        return;
    picture = std::move(image);
    q->update();
}

bool FFPlayerLayerView::openGLPreferred()
{
    const QByteArray forced = forcedRenderer();
    if (forced == "sw")
        return false;
    if (forced == "gl")
        return true;
    static const bool preferred = [] {
        // The offscreen and minimal platforms have no context a widget could show.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return false;
        QOpenGLContext context;
        if (!context.create())
            return false;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface))
            return false;
        const QByteArray renderer = currentGLRenderer();
        context.doneCurrent();
        if (FFPlayerSession::isSoftwareRasterizer(renderer)) {
            qCInfo(lcReelcore, "OpenGL renders on the CPU (%s): using the software renderer", renderer.constData());
            return false;
        }
        return true;
    }();
    return preferred;
}

FFPlayerLayerView::FFPlayerLayerView(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    d->session = new FFPlayerSession(this);
    connect(d->session, &FFPlayerSession::frameReady, this, [this] { d->frameReady(); });
    connect(d->session, &FFPlayerSession::currentTimeChanged, this, [this] { d->timeChanged(); });
    d->settle.setSingleShot(true);
    d->settle.setInterval(300);
    connect(&d->settle, &QTimer::timeout, this, [this] { d->renderSoftware(); });
    setMinimumSize(16, 16);
    const bool openGL = openGLPreferred();
    if (openGL) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        Private *p = d.get();
        d->surface = new GLSurface(
            this, [p] { p->initializeGL(); }, [p] { p->paintGL(); });
        layout->addWidget(d->surface);
        d->overlay = new SubtitleOverlay(this, [this](QPainter &painter) { drawSubtitles(painter); });
        d->overlay->setGeometry(rect());
        d->overlay->raise();
    } else {
        setAttribute(Qt::WA_OpaquePaintEvent);
        d->session->createSoftwareRenderer();
    }
    qCInfo(lcReelcore, "Player view renders with %s", openGL ? "OpenGL" : "the software renderer");
}

FFPlayerLayerView::~FFPlayerLayerView()
{
    disconnect(d->contextGone); // the surface outlives this body
    if (d->session->renderer() == FFPlayerSession::Renderer::OpenGL && d->surface) {
        d->surface->makeCurrent();
        d->session->freeRenderer();
        d->surface->doneCurrent();
    }
    // The player goes with the view, not later with the QObject children: its threads and
    // buffers are released here.
    delete d->session;
    d->session = nullptr;
}

FFPlayerSession *FFPlayerLayerView::session() const { return d->session; }

FFAsset *FFPlayerLayerView::asset() const { return d->session->asset(); }

void FFPlayerLayerView::setAsset(FFAsset *asset)
{
    if (asset == d->session->asset())
        return;
    if (FFAsset *previous = d->session->asset())
        disconnect(previous, nullptr, this, nullptr);
    d->session->setAsset(asset);
    if (!asset)
        return;
    connect(asset, &FFAsset::currentSubtitleTrackChanged, this, &FFPlayerLayerView::setupSubtitleLayer);
    connect(asset, &FFAsset::subtitleTracksChanged, this, &FFPlayerLayerView::setupSubtitleLayer);
}

void FFPlayerLayerView::setDocument(const Document *document)
{
    if (document == d->document)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(d->documentConnections))
        disconnect(connection);
    d->documentConnections.clear();
    d->document = document;
    if (document) {
        auto redraw = [this] { d->redraw(); };
        d->documentConnections = {
            connect(document, &Document::subtitlesTimeOffsetChanged, this, redraw),
            connect(document, &Document::titleSafeAreaChanged, this, redraw),
            connect(document, &Document::forcedSizeValueChanged, this, redraw),
            // A track's style or cue times changed in place: lay its subtitles out again.
            connect(document, &Document::subtitleStyleChanged, this, &FFPlayerLayerView::setupSubtitleLayer),
            connect(document, &Document::subtitleTimesChanged, this, &FFPlayerLayerView::setupSubtitleLayer),
            connect(document, &QObject::destroyed, this, [this] { setDocument(nullptr); }),
        };
        setAsset(document->asset());
    }
    d->redraw();
}

const Document *FFPlayerLayerView::document() const { return d->document; }

void FFPlayerLayerView::setUseRelativeFontSize(bool on)
{
    if (d->relativeFontSize == on)
        return;
    d->relativeFontSize = on;
    ++d->generation;
    d->redraw();
}
bool FFPlayerLayerView::useRelativeFontSize() const { return d->relativeFontSize; }
double FFPlayerLayerView::subtitlesTimeOffset() const { return d->offset(); }
bool FFPlayerLayerView::useTitleSafeArea() const { return d->placement().useTitleSafeArea; }
double FFPlayerLayerView::titleSafeAreaVerticalSpacingPercent() const { return d->placement().vertical; }
double FFPlayerLayerView::titleSafeAreaHorizontalSpacingPercent() const { return d->placement().horizontal; }
std::optional<QSizeF> FFPlayerLayerView::forcedSize() const { return d->placement().forcedSize; }

void FFPlayerLayerView::setupSubtitleLayer()
{
    // The track or its style may have changed in place: lay the cue out again.
    d->subtitleLayerOn = true;
    ++d->generation;
    d->redraw();
}

void FFPlayerLayerView::removeSubtitleLayer()
{
    d->subtitleLayerOn = false;
    d->cueImage = {};
    d->drawnCue = nullptr;
    d->pictures = {};
    d->redraw();
}

bool FFPlayerLayerView::hasSubtitleLayer() const { return d->subtitleLayerOn; }

QRectF FFPlayerLayerView::videoRect() const
{
    const QRect pixels = d->videoRectInPixels();
    const qreal dpr = devicePixelRatioF();
    return QRectF(QPointF(pixels.topLeft()) / dpr, QSizeF(pixels.size()) / dpr);
}

void FFPlayerLayerView::drawSubtitles(QPainter &painter)
{
    const QRect video = d->videoRectInPixels();
    if (video.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    if (!d->subtitleLayerOn) {
        d->drawnCue = nullptr;
        return;
    }
    d->drawPictures(painter, video);
    const FFSubtitleItemPtr cue = d->dueCue(d->session->reportedTime());
    d->drawnCue = cue.get();
    if (!cue)
        return;
    Private::CueImage &cached = d->cueImage;
    const Private::Placement placement = d->placement();
    if (cached.cue != cue || cached.pictureSize != video.size() || cached.generation != d->generation
        || cached.placement != placement)
        d->layOutCue(cue, video.size(), placement);
    if (cached.image.isNull())
        return;
    cached.image.setDevicePixelRatio(dpr);
    painter.drawImage(QPointF(video.topLeft() + cached.topLeft) / dpr, cached.image);
}

int FFPlayerLayerView::subtitleLayoutCount() const { return d->layoutCount; }

QImage FFPlayerLayerView::grabPicture()
{
    if (d->surface)
        return d->session->renderer() == FFPlayerSession::Renderer::OpenGL ? d->surface->grabFramebuffer() : QImage();
    if (d->picture.isNull())
        d->renderSoftware();
    return d->picture;
}

bool FFPlayerLayerView::usesOpenGL() const { return d->surface != nullptr; }

void FFPlayerLayerView::paintEvent(QPaintEvent *)
{
    if (d->surface)
        return; // the OpenGL child covers the view
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (d->picture.isNull())
        return;
    QRect target(QPoint(0, 0), d->picture.size().scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    painter.drawImage(target, d->picture);
    drawSubtitles(painter);
}

void FFPlayerLayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (d->overlay)
        d->overlay->setGeometry(rect());
    if (!d->surface)
        d->renderSoftware();
}
