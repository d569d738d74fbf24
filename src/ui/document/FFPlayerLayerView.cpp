#include "platform/reelcore/FFPlayerLayerView.h"

#include "platform/reelcore/FFAsset.h"
#include "platform/system/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <atomic>
#include <clocale>
#include <functional>
#include <optional>

namespace {

bool openGLUsable()
{
    const QByteArray forced = qgetenv("LUMIVANE_VIDEO_RENDERER").toLower();
    if (forced == "sw")
        return false;
    if (forced == "gl")
        return true;
    // The offscreen and minimal platforms have no context a widget could show.
    static const bool usable = [] {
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
        context.doneCurrent();
        return true;
    }();
    return usable;
}

void *glProcAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

QVariant variantFromNode(const mpv_node &node)
{
    switch (node.format) {
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return bool(node.u.flag);
    case MPV_FORMAT_INT64:
        return qlonglong(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node.u.list->num; ++i)
            list << variantFromNode(node.u.list->values[i]);
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node.u.list->num; ++i)
            map.insert(QString::fromUtf8(node.u.list->keys[i]), variantFromNode(node.u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

// The OpenGL surface: a child filling the view, handing its context's calls to the view.
class GLSurface : public QOpenGLWidget {
public:
    GLSurface(QWidget *parent, std::function<void()> init, std::function<void()> paint)
        : QOpenGLWidget(parent), m_init(std::move(init)), m_paint(std::move(paint))
    {
    }

protected:
    void initializeGL() override { m_init(); }
    void paintGL() override { m_paint(); }

private:
    std::function<void()> m_init;
    std::function<void()> m_paint;
};

} // namespace

struct FFPlayerLayerView::Private {
    FFPlayerLayerView *q = nullptr;
    mpv_handle *mpv = nullptr;
    mpv_render_context *render = nullptr;
    bool openGL = false;
    QOpenGLWidget *surface = nullptr; // OpenGL only
    QMetaObject::Connection contextGone;
    QImage picture; // last picture of the software renderer

    QPointer<FFAsset> asset;
    bool fileLoaded = false;
    bool loadPending = false; // OpenGL: waiting for the surface's context
    QString lastPlayerError;  // the player's last error line, for playbackError
    std::optional<double> pendingSeek;
    double lastPreview = -1;

    bool paused = true;
    double speed = 1;
    float rate = 0;
    double time = 0;
    float volume = 1; // without an asset

    bool relativeFontSize = false;
    bool useTitleSafeArea = false;
    double titleSafeVertical = 0.05;
    double titleSafeHorizontal = 0.02;
    FFSyncLayer syncLayer;

    std::atomic<bool> eventsQueued{false};
    std::atomic<bool> frameQueued{false};

    void createPlayer();
    void createRenderContext();
    void freeRenderContext();
    void loadFile();
    void handleEvents();
    void handleFrame();
    void initializeGL() { q->initializeGL(); }
    void paintGL() { q->paintGL(); }
    void renderSoftware(bool force);
    void setRateState(bool paused, double speed);
    void applyVolume();
    void command(std::initializer_list<QByteArray> args);
    bool setFlag(const char *name, bool value);
    int mpvAudioId(const FFAudioTrack &track) const;

    static void onWakeup(void *ctx)
    {
        auto *self = static_cast<Private *>(ctx);
        if (!self->eventsQueued.exchange(true))
            QMetaObject::invokeMethod(self->q, [self] { self->handleEvents(); }, Qt::QueuedConnection);
    }
    static void onFrame(void *ctx)
    {
        auto *self = static_cast<Private *>(ctx);
        if (!self->frameQueued.exchange(true))
            QMetaObject::invokeMethod(self->q, [self] { self->handleFrame(); }, Qt::QueuedConnection);
    }
};

void FFPlayerLayerView::Private::createPlayer()
{
    // libmpv refuses to start under a locale whose decimal separator is not a point.
    std::setlocale(LC_NUMERIC, "C");
    mpv = mpv_create();
    if (!mpv) {
        qCWarning(lcReelcore, "Failed to create the movie player");
        return;
    }
    auto option = [this](const char *name, const QByteArray &value) {
        const int err = mpv_set_option_string(mpv, name, value.constData());
        if (err < 0)
            qCWarning(lcReelcore, "Player option %s=%s refused: %s", name, value.constData(), mpv_error_string(err));
    };
    // Only what this view asks for: no user configuration, scripts, on-screen controller,
    // key bindings, terminal, web helpers, or subtitles of the player's own.
    option("config", "no");
    option("load-scripts", "no");
    option("osc", "no");
    option("ytdl", "no");
    option("sid", "no");
    option("sub-auto", "no");
    option("input-default-bindings", "no");
    option("input-vo-keyboard", "no");
    option("terminal", "no");
    option("osd-level", "0");
    option("vo", "libmpv");
    option("idle", "yes");
    option("keep-open", "yes"); // stop on the last frame, paused, instead of unloading
    option("pause", "yes");
    option("hr-seek", "yes");
    option("gpu-hwdec-interop", "no"); // decoding is in software; no interop to probe
    option("audio-client-name", "Lumivane");
    const QByteArray audioOutput = qgetenv("LUMIVANE_AUDIO_OUTPUT");
    if (!audioOutput.isEmpty())
        option("ao", audioOutput);
    mpv_request_log_messages(mpv, "warn");

    const int err = mpv_initialize(mpv);
    if (err < 0) {
        qCWarning(lcReelcore, "Failed to start the movie player: %s", mpv_error_string(err));
        mpv_terminate_destroy(mpv);
        mpv = nullptr;
        return;
    }
    mpv_observe_property(mpv, 0, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, 0, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, 0, "speed", MPV_FORMAT_DOUBLE);
    mpv_set_wakeup_callback(mpv, &Private::onWakeup, this);
}

void FFPlayerLayerView::Private::createRenderContext()
{
    if (!mpv || render)
        return;
    int err = 0;
    if (openGL) {
        mpv_opengl_init_params gl{&glProcAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        err = mpv_render_context_create(&render, mpv, params);
    } else {
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        err = mpv_render_context_create(&render, mpv, params);
    }
    if (err < 0) {
        qCWarning(lcReelcore, "Failed to create the player's renderer: %s", mpv_error_string(err));
        render = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(render, &Private::onFrame, this);
    if (fileLoaded) {
        // The surface's context was replaced (the view moved to another window): start the
        // video chain again on the new one.
        mpv_set_property_string(mpv, "vid", "no");
        mpv_set_property_string(mpv, "vid", "auto");
    }
    if (loadPending)
        loadFile();
}

void FFPlayerLayerView::Private::freeRenderContext()
{
    if (!render)
        return;
    mpv_render_context_set_update_callback(render, nullptr, nullptr);
    mpv_render_context_free(render);
    render = nullptr;
}

void FFPlayerLayerView::Private::command(std::initializer_list<QByteArray> args)
{
    if (!mpv)
        return;
    std::vector<const char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(a.constData());
    argv.push_back(nullptr);
    const int err = mpv_command(mpv, argv.data());
    if (err < 0)
        qCInfo(lcReelcore, "Player command %s failed: %s", argv.front(), mpv_error_string(err));
}

bool FFPlayerLayerView::Private::setFlag(const char *name, bool value)
{
    if (!mpv)
        return false;
    int flag = value ? 1 : 0;
    return mpv_set_property(mpv, name, MPV_FORMAT_FLAG, &flag) >= 0;
}

int FFPlayerLayerView::Private::mpvAudioId(const FFAudioTrack &track) const
{
    // The player numbers tracks per type from 1; "ff-index" names the container's stream.
    if (fileLoaded) {
        mpv_node node;
        if (mpv_get_property(mpv, "track-list", MPV_FORMAT_NODE, &node) >= 0) {
            const QVariantList tracks = variantFromNode(node).toList();
            mpv_free_node_contents(&node);
            for (const QVariant &v : tracks) {
                const QVariantMap t = v.toMap();
                if (t.value(QStringLiteral("type")).toString() == QLatin1String("audio")
                    && t.contains(QStringLiteral("ff-index"))
                    && t.value(QStringLiteral("ff-index")).toInt() == track.streamIndex)
                    return t.value(QStringLiteral("id")).toInt();
            }
        }
    }
    // Else the position among the audio streams, which the player keeps in container order.
    int ordinal = 0;
    if (asset) {
        for (const FFAudioTrackPtr &t : asset->audioTracks()) {
            if (t->streamIndex < track.streamIndex)
                ++ordinal;
        }
    }
    return ordinal + 1;
}

void FFPlayerLayerView::Private::loadFile()
{
    loadPending = false;
    if (!mpv || !asset)
        return;
    if (openGL && !render) {
        // libmpv's video output fails without a render context, and the surface has one only
        // once it is first shown: initializeGL loads the file then.
        loadPending = true;
        return;
    }
    lastPlayerError.clear();
    // An absolute path is never taken for a protocol or an option.
    const QString path = QFileInfo(asset->filePath()).absoluteFilePath();
    if (const FFAudioTrackPtr audio = asset->currentAudioTrack()) {
        int64_t aid = mpvAudioId(*audio);
        mpv_set_property(mpv, "aid", MPV_FORMAT_INT64, &aid);
    } else {
        mpv_set_property_string(mpv, "aid", "auto");
    }
    applyVolume();
    command({"loadfile", QFile::encodeName(path), "replace"});
}

void FFPlayerLayerView::Private::setRateState(bool nowPaused, double nowSpeed)
{
    paused = nowPaused;
    speed = nowSpeed;
    const float newRate = paused ? 0.0f : float(speed);
    if (newRate != rate) {
        rate = newRate;
        Q_EMIT q->rateChanged(rate);
    }
}

void FFPlayerLayerView::Private::applyVolume()
{
    if (!mpv)
        return;
    double v = (asset ? asset->volume() : volume) * 100.0;
    mpv_set_property(mpv, "volume", MPV_FORMAT_DOUBLE, &v);
}

void FFPlayerLayerView::Private::handleEvents()
{
    eventsQueued = false;
    while (mpv) {
        mpv_event *event = mpv_wait_event(mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto *prop = static_cast<mpv_event_property *>(event->data);
            const QByteArray name(prop->name);
            if (name == "time-pos" && prop->format == MPV_FORMAT_DOUBLE) {
                time = *static_cast<double *>(prop->data);
                Q_EMIT q->currentTimeChanged(time);
            } else if (name == "pause" && prop->format == MPV_FORMAT_FLAG) {
                setRateState(*static_cast<int *>(prop->data) != 0, speed);
            } else if (name == "speed" && prop->format == MPV_FORMAT_DOUBLE) {
                setRateState(paused, *static_cast<double *>(prop->data));
            }
            break;
        }
        case MPV_EVENT_FILE_LOADED: {
            fileLoaded = true;
            q->updateCurrentAudioTrack(); // the stream-index map is known only now
            applyVolume();
            if (pendingSeek) {
                const double t = *pendingSeek;
                pendingSeek.reset();
                q->seekToTime(t);
            }
            Q_EMIT q->fileLoaded();
            break;
        }
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                fileLoaded = false;
                QString detail = lastPlayerError;
                if (detail.isEmpty() && end->error != MPV_ERROR_GENERIC)
                    detail = QString::fromUtf8(mpv_error_string(end->error));
                const QString message = detail.isEmpty()
                    ? FFPlayerLayerView::tr("The movie couldn’t be played.")
                    : FFPlayerLayerView::tr("The movie couldn’t be played: %1").arg(detail);
                qCWarning(lcReelcore, "%s", qPrintable(message));
                Q_EMIT q->playbackError(message);
            }
            break;
        }
        case MPV_EVENT_LOG_MESSAGE: {
            const auto *msg = static_cast<mpv_event_log_message *>(event->data);
            const QByteArray text = QByteArray(msg->text).trimmed();
            if (msg->log_level <= MPV_LOG_LEVEL_ERROR) {
                lastPlayerError = QString::fromUtf8(text);
                qCWarning(lcReelcore, "player: [%s] %s", msg->prefix, text.constData());
            } else {
                qCInfo(lcReelcore, "player: [%s] %s", msg->prefix, text.constData());
            }
            break;
        }
        default:
            break;
        }
    }
}

void FFPlayerLayerView::Private::handleFrame()
{
    frameQueued = false;
    if (!render)
        return;
    if (openGL) {
        if (surface)
            surface->update(); // paintGL renders
        return;
    }
    renderSoftware(false);
}

void FFPlayerLayerView::Private::renderSoftware(bool force)
{
    if (!render || openGL)
        return;
    const uint64_t flags = mpv_render_context_update(render);
    if (!(flags & MPV_RENDER_UPDATE_FRAME) && !force)
        return;
    // Drawn at the size shown, or at the movie's own size while the view is hidden.
    QSize size;
    if (q->isVisible() && !q->size().isEmpty()) {
        size = q->size() * q->devicePixelRatioF();
    } else if (asset && asset->naturalSize().isValid() && !asset->naturalSize().isEmpty()) {
        size = asset->naturalSize().toSize();
    } else {
        size = QSize(320, 240);
    }
    QImage image(size, QImage::Format_RGBX8888);
    image.fill(Qt::black);
    int sz[2] = {size.width(), size.height()};
    size_t stride = size_t(image.bytesPerLine());
    char format[] = "rgb0";
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, sz},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const int err = mpv_render_context_render(render, params);
    if (err < 0) {
        qCInfo(lcReelcore, "Software rendering failed: %s", mpv_error_string(err));
        return;
    }
    picture = image;
    q->update();
}

FFPlayerLayerView::FFPlayerLayerView(QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->openGL = openGLUsable();
    setMinimumSize(16, 16);
    d->createPlayer();
    if (d->openGL) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        Private *p = d.get();
        d->surface = new GLSurface(this, [p] { p->initializeGL(); }, [p] { p->paintGL(); });
        layout->addWidget(d->surface);
    } else {
        setAttribute(Qt::WA_OpaquePaintEvent);
        d->createRenderContext();
    }
    qCInfo(lcReelcore, "Player view renders with %s", d->openGL ? "OpenGL" : "the software renderer");
}

FFPlayerLayerView::~FFPlayerLayerView()
{
    disconnect(d->contextGone); // the surface outlives this body
    if (d->mpv)
        mpv_set_wakeup_callback(d->mpv, nullptr, nullptr);
    if (d->render) {
        if (d->surface)
            d->surface->makeCurrent();
        d->freeRenderContext();
        if (d->surface)
            d->surface->doneCurrent();
    }
    if (d->mpv)
        mpv_terminate_destroy(d->mpv);
}

FFAsset *FFPlayerLayerView::asset() const { return d->asset; }

void FFPlayerLayerView::setAsset(FFAsset *asset)
{
    if (asset == d->asset)
        return;
    if (d->asset)
        disconnect(d->asset, nullptr, this, nullptr);
    d->asset = asset;
    d->fileLoaded = false;
    d->pendingSeek.reset();
    d->lastPreview = -1;
    d->time = 0;
    d->setFlag("pause", true);
    d->setRateState(true, d->speed);
    if (!asset) {
        d->loadPending = false;
        d->command({"stop"});
        return;
    }
    connect(asset, &FFAsset::currentAudioTrackChanged, this, &FFPlayerLayerView::updateCurrentAudioTrack);
    connect(asset, &FFAsset::volumeChanged, this, [this] { d->applyVolume(); });
    connect(asset, &FFAsset::currentSubtitleTrackChanged, this, &FFPlayerLayerView::setupSubtitleLayer);
    connect(asset, &FFAsset::subtitleTracksChanged, this, &FFPlayerLayerView::setupSubtitleLayer);
    connect(asset, &QObject::destroyed, this, [this] {
        d->fileLoaded = false;
        d->loadPending = false;
        d->command({"stop"});
    });
    d->loadFile();
}

void FFPlayerLayerView::play()
{
    if (!d->mpv)
        return;
    if (d->fileLoaded) {
        int eof = 0;
        if (mpv_get_property(d->mpv, "eof-reached", MPV_FORMAT_FLAG, &eof) >= 0 && eof)
            seekToTime(0); // playing a finished movie starts it again
    }
    if (d->setFlag("pause", false))
        d->setRateState(false, d->speed);
}

void FFPlayerLayerView::pause()
{
    if (d->setFlag("pause", true))
        d->setRateState(true, d->speed);
}

void FFPlayerLayerView::togglePlayPause()
{
    if (rate() > 0)
        pause();
    else
        play();
}

float FFPlayerLayerView::rate() const { return d->rate; }

void FFPlayerLayerView::setRate(float rate)
{
    if (rate <= 0) {
        pause();
        return;
    }
    double speed = rate;
    if (d->mpv && mpv_set_property(d->mpv, "speed", MPV_FORMAT_DOUBLE, &speed) >= 0)
        d->speed = speed;
    play();
}

double FFPlayerLayerView::currentTime() const
{
    if (!d->fileLoaded)
        return d->pendingSeek.value_or(d->time);
    double t = 0;
    // While a seek is under way the player answers with its target.
    if (mpv_get_property(d->mpv, "time-pos", MPV_FORMAT_DOUBLE, &t) >= 0)
        return t;
    return d->time;
}

double FFPlayerLayerView::duration() const
{
    if (d->asset)
        return d->asset->duration();
    double t = 0;
    if (d->mpv && mpv_get_property(d->mpv, "duration", MPV_FORMAT_DOUBLE, &t) >= 0)
        return t;
    return 0;
}

void FFPlayerLayerView::seekToTime(double seconds)
{
    const double end = duration();
    seconds = std::max(0.0, end > 0 ? std::min(seconds, end) : seconds);
    d->lastPreview = -1;
    d->time = seconds;
    if (!d->fileLoaded) {
        if (d->asset)
            d->pendingSeek = seconds;
        return;
    }
    d->command({"seek", QByteArray::number(seconds, 'f', 6), "absolute+exact"});
}

void FFPlayerLayerView::previewSeekToTime(double seconds)
{
    const double end = duration();
    seconds = std::max(0.0, end > 0 ? std::min(seconds, end) : seconds);
    d->time = seconds;
    if (!d->fileLoaded) {
        if (d->asset)
            d->pendingSeek = seconds;
        return;
    }
    d->lastPreview = seconds;
    d->command({"seek", QByteArray::number(seconds, 'f', 6), "absolute+keyframes"});
}

void FFPlayerLayerView::scrubDidEnd()
{
    if (d->lastPreview >= 0)
        seekToTime(d->lastPreview);
}

void FFPlayerLayerView::stepForward()
{
    if (!d->fileLoaded)
        return;
    d->command({"frame-step"});
    d->setRateState(true, d->speed); // stepping leaves the movie paused
}

void FFPlayerLayerView::stepBackward()
{
    if (!d->fileLoaded)
        return;
    d->command({"frame-back-step"});
    d->setRateState(true, d->speed);
}

void FFPlayerLayerView::skipBack15Seconds() { seekToTime(std::max(0.0, currentTime() - 15.0)); }

void FFPlayerLayerView::gotoBeginning() { seekToTime(0); }

void FFPlayerLayerView::gotoChapter(int index)
{
    if (!d->asset)
        return;
    const QList<FFChapter> chapters = d->asset->chaptersArray();
    if (index < 0 || index >= chapters.size())
        return;
    seekToTime(chapters.at(index).beginTime);
}

void FFPlayerLayerView::updateCurrentAudioTrack()
{
    if (!d->mpv || !d->asset)
        return;
    const FFAudioTrackPtr track = d->asset->currentAudioTrack();
    if (!track) {
        mpv_set_property_string(d->mpv, "aid", d->asset->audioTracks().isEmpty() ? "no" : "auto");
        return;
    }
    int64_t id = d->mpvAudioId(*track);
    int64_t current = -1;
    if (mpv_get_property(d->mpv, "aid", MPV_FORMAT_INT64, &current) >= 0 && current == id)
        return;
    const int err = mpv_set_property(d->mpv, "aid", MPV_FORMAT_INT64, &id);
    if (err < 0)
        qCWarning(lcReelcore, "Failed to switch to audio stream %d: %s", track->streamIndex, mpv_error_string(err));
}

float FFPlayerLayerView::volume() const { return d->asset ? d->asset->volume() : d->volume; }

void FFPlayerLayerView::setVolume(float volume)
{
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (d->asset) {
        d->asset->setVolume(volume); // applied through the asset's volumeChanged
        return;
    }
    d->volume = volume;
    d->applyVolume();
}

void FFPlayerLayerView::setUseRelativeFontSize(bool on) { d->relativeFontSize = on; }
bool FFPlayerLayerView::useRelativeFontSize() const { return d->relativeFontSize; }
bool FFPlayerLayerView::useTitleSafeArea() const { return d->useTitleSafeArea; }
void FFPlayerLayerView::setUseTitleSafeArea(bool on) { d->useTitleSafeArea = on; }
double FFPlayerLayerView::titleSafeAreaVerticalSpacingPercent() const { return d->titleSafeVertical; }
double FFPlayerLayerView::titleSafeAreaHorizontalSpacingPercent() const { return d->titleSafeHorizontal; }
void FFPlayerLayerView::setTitleSafeAreaVerticalSpacingPercent(double fraction) { d->titleSafeVertical = fraction; }
void FFPlayerLayerView::setTitleSafeAreaHorizontalSpacingPercent(double fraction) { d->titleSafeHorizontal = fraction; }
FFSyncLayer *FFPlayerLayerView::syncLayer() { return &d->syncLayer; }

void FFPlayerLayerView::setupSubtitleLayer()
{
    // Subtitles are drawn over the picture by the subtitle layer; until it exists a redraw
    // is all there is to do.
    update();
    if (d->surface)
        d->surface->update();
}

void FFPlayerLayerView::flushRenderQueue()
{
    // Nothing is queued for drawing ahead of time: frames are rendered as they arrive.
}

QImage FFPlayerLayerView::grabPicture()
{
    if (d->surface)
        return d->render ? d->surface->grabFramebuffer() : QImage();
    if (d->picture.isNull())
        d->renderSoftware(true);
    return d->picture;
}

bool FFPlayerLayerView::usesOpenGL() const { return d->openGL; }

QVariant FFPlayerLayerView::playerProperty(const QString &name) const
{
    if (!d->mpv)
        return {};
    mpv_node node;
    if (mpv_get_property(d->mpv, name.toUtf8().constData(), MPV_FORMAT_NODE, &node) < 0)
        return {};
    QVariant value = variantFromNode(node);
    mpv_free_node_contents(&node);
    return value;
}

void FFPlayerLayerView::initializeGL()
{
    if (!d->surface)
        return;
    QOpenGLWidget *surface = d->surface;
    disconnect(d->contextGone);
    d->contextGone = connect(surface->context(), &QOpenGLContext::aboutToBeDestroyed, this, [this, surface] {
        surface->makeCurrent();
        d->freeRenderContext();
        surface->doneCurrent();
    }, Qt::DirectConnection);
    d->createRenderContext();
}

void FFPlayerLayerView::paintGL()
{
    if (!d->render || !d->surface)
        return;
    const qreal ratio = d->surface->devicePixelRatioF();
    mpv_opengl_fbo fbo{int(d->surface->defaultFramebufferObject()), int(d->surface->width() * ratio),
                       int(d->surface->height() * ratio), 0};
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(d->render, params);
}

void FFPlayerLayerView::resizeGL(int, int)
{
    // The frame buffer size is taken at each paint.
}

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
}

void FFPlayerLayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!d->surface)
        d->renderSoftware(true);
}
