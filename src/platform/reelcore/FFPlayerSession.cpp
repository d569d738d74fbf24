#include "platform/reelcore/FFPlayerSession.h"

#include "platform/reelcore/FFAsset.h"
#include "platform/system/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QPointer>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <optional>
#include <utility>
#include <vector>

namespace {

void *glProcAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

QVariant variantFromNode(const mpv_node &node)
{
    switch (node.format) {
    case MPV_FORMAT_STRING: return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG: return bool(node.u.flag);
    case MPV_FORMAT_INT64: return qlonglong(node.u.int64);
    case MPV_FORMAT_DOUBLE: return node.u.double_;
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
    default: return {};
    }
}

// A player command's arguments as the player takes them: a list ending with a null.
std::vector<const char *> commandArguments(std::initializer_list<QByteArray> args)
{
    std::vector<const char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(a.constData());
    argv.push_back(nullptr);
    return argv;
}

} // namespace

struct FFPlayerSession::Private {
    FFPlayerSession *q = nullptr;
    mpv_handle *mpv = nullptr;
    mpv_render_context *render = nullptr;
    Renderer renderer = Renderer::None;

    QPointer<FFAsset> asset;
    bool fileLoaded = false;
    bool loadPending = false; // waiting for a renderer
    QString lastPlayerError; // the player's last error line, for playbackError
    std::optional<double> pendingSeek;
    double lastPreview = -1;
    // A seek asked of the player that has not landed yet. A frame step asked meanwhile would be
    // used up by the seek's own landing frame, and a step back would replace the seek, so steps
    // wait for the landing: positive forward, negative back.
    //
    // The player says "playback restarted" both when a file starts and when a seek lands, and
    // says nothing of which one it is. Seeks go to it as asynchronous commands: it answers each
    // in the order of its events, once the seek is queued, so a restart that comes before the
    // answer to the latest seek is an earlier one's (the file's start, or a seek since replaced),
    // and one after it is that seek's landing.
    bool seekLanding = false;
    quint64 seekReplies = 0; // reply numbers given to seek commands so far
    quint64 latestSeek = 0; // the latest seek's
    bool latestSeekAnswered = false;
    int stepsAfterLanding = 0;

    bool paused = true;
    double speed = 1;
    float rate = 0;
    double time = 0;
    float volume = 1; // without an asset

    std::atomic<bool> eventsQueued{false};
    std::atomic<bool> frameQueued{false};

    void createPlayer();
    bool createRenderContext(Renderer kind);
    void loadFile();
    void handleEvents();
    void setRateState(bool paused, double speed);
    void applyVolume();
    bool command(std::initializer_list<QByteArray> args);
    void seekCommand(std::initializer_list<QByteArray> args);
    void step(int direction);
    void seekLanded();
    bool setFlag(const char *name, bool value);
    int mpvAudioId(int streamIndex) const;
    // The player's time of movie time 0. The player counts most files from their start time,
    // but an MP4 from its container time 0, so that one starting hours in would read hours.
    double origin = 0;
    double movieTime(double playerTime) const { return std::max(0.0, playerTime - origin); }
    QByteArray playerTime(double seconds) const { return QByteArray::number(seconds + origin, 'f', 6); }

    static void onWakeup(void *ctx)
    {
        auto *self = static_cast<Private *>(ctx);
        if (!self->eventsQueued.exchange(true))
            QMetaObject::invokeMethod(
                self->q, [self] { self->handleEvents(); }, Qt::QueuedConnection);
    }
    static void onFrame(void *ctx)
    {
        auto *self = static_cast<Private *>(ctx);
        if (!self->frameQueued.exchange(true)) {
            QMetaObject::invokeMethod(
                self->q,
                [self] {
                    self->frameQueued = false;
                    Q_EMIT self->q->frameReady();
                },
                Qt::QueuedConnection);
        }
    }
};

void FFPlayerSession::Private::createPlayer()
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
    // Only what this player asks for: no user configuration, scripts, on-screen controller,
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

bool FFPlayerSession::Private::createRenderContext(Renderer kind)
{
    if (!mpv || render)
        return false;
    int err = 0;
    if (kind == Renderer::OpenGL) {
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
        return false;
    }
    renderer = kind;
    mpv_render_context_set_update_callback(render, &Private::onFrame, this);
    if (fileLoaded) {
        // The renderer was replaced (a new OpenGL context): start the video chain again on it.
        mpv_set_property_string(mpv, "vid", "no");
        mpv_set_property_string(mpv, "vid", "auto");
    }
    if (loadPending)
        loadFile();
    return true;
}

bool FFPlayerSession::Private::command(std::initializer_list<QByteArray> args)
{
    if (!mpv)
        return false;
    std::vector<const char *> argv = commandArguments(args);
    const int err = mpv_command(mpv, argv.data());
    if (err < 0)
        qCInfo(lcReelcore, "Player command %s failed: %s", argv.front(), mpv_error_string(err));
    return err >= 0;
}

void FFPlayerSession::Private::seekCommand(std::initializer_list<QByteArray> args)
{
    if (!mpv)
        return;
    std::vector<const char *> argv = commandArguments(args);
    const int err = mpv_command_async(mpv, ++seekReplies, argv.data());
    if (err < 0) {
        qCInfo(lcReelcore, "Player command %s failed: %s", argv.front(), mpv_error_string(err));
        return;
    }
    latestSeek = seekReplies;
    latestSeekAnswered = false;
    seekLanding = true;
}

void FFPlayerSession::Private::step(int direction)
{
    if (seekLanding) {
        stepsAfterLanding += direction;
        return;
    }
    if (direction > 0)
        command({"frame-step"});
    else
        seekCommand({"frame-back-step"});
}

void FFPlayerSession::Private::seekLanded()
{
    seekLanding = false;
    // Forward steps queue up in the player; a step back is a seek of its own, so step() puts
    // the ones after it back to wait for its landing in turn.
    const int steps = std::exchange(stepsAfterLanding, 0);
    for (int i = 0; i < std::abs(steps); ++i)
        step(steps > 0 ? 1 : -1);
}

bool FFPlayerSession::Private::setFlag(const char *name, bool value)
{
    if (!mpv)
        return false;
    int flag = value ? 1 : 0;
    return mpv_set_property(mpv, name, MPV_FORMAT_FLAG, &flag) >= 0;
}

int FFPlayerSession::Private::mpvAudioId(int streamIndex) const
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
                    && t.value(QStringLiteral("ff-index")).toInt() == streamIndex)
                    return t.value(QStringLiteral("id")).toInt();
            }
        }
    }
    // Else the position among the audio streams, which the player keeps in container order.
    int ordinal = 0;
    if (asset) {
        for (const FFAudioTrackPtr &t : asset->audioTracks()) {
            if (t->streamIndex < streamIndex)
                ++ordinal;
        }
    }
    return ordinal + 1;
}

void FFPlayerSession::Private::loadFile()
{
    loadPending = false;
    if (!mpv || !asset)
        return;
    if (!render) {
        // libmpv's video output fails without a render context: the file loads once one exists.
        loadPending = true;
        return;
    }
    lastPlayerError.clear();
    // An absolute path is never taken for a protocol or an option.
    const QString path = QFileInfo(asset->filePath()).absoluteFilePath();
    if (const FFAudioTrackPtr audio = asset->currentAudioTrack()) {
        int64_t aid = mpvAudioId(audio->streamIndex);
        mpv_set_property(mpv, "aid", MPV_FORMAT_INT64, &aid);
    } else {
        mpv_set_property_string(mpv, "aid", "auto");
    }
    applyVolume();
    command({"loadfile", QFile::encodeName(path), "replace"});
}

void FFPlayerSession::Private::setRateState(bool nowPaused, double nowSpeed)
{
    paused = nowPaused;
    speed = nowSpeed;
    const float newRate = paused ? 0.0f : float(speed);
    if (newRate != rate) {
        rate = newRate;
        Q_EMIT q->rateChanged(rate);
    }
}

void FFPlayerSession::Private::applyVolume()
{
    if (!mpv)
        return;
    double v = (asset ? asset->volume() : volume) * 100.0;
    mpv_set_property(mpv, "volume", MPV_FORMAT_DOUBLE, &v);
}

void FFPlayerSession::Private::handleEvents()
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
                time = movieTime(*static_cast<double *>(prop->data));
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
            double playerStart = 0;
            origin = 0;
            if (asset && mpv_get_property(mpv, "demuxer-start-time", MPV_FORMAT_DOUBLE, &playerStart) >= 0)
                origin = asset->startTime() - playerStart;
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
        case MPV_EVENT_COMMAND_REPLY:
            if (event->reply_userdata == latestSeek) {
                latestSeekAnswered = true;
                if (event->error < 0 && seekLanding) {
                    // Refused: no landing will come.
                    qCInfo(lcReelcore, "Seek refused: %s", mpv_error_string(event->error));
                    seekLanded();
                }
            }
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            // The file's start or a seek's landing (see seekLanding). When the renderer was slow
            // to take the new frame, the player has already made it current without asking
            // again: draw once more.
            if (seekLanding && latestSeekAnswered)
                seekLanded();
            Q_EMIT q->frameReady();
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                fileLoaded = false;
                QString detail = lastPlayerError;
                if (detail.isEmpty() && end->error != MPV_ERROR_GENERIC)
                    detail = QString::fromUtf8(mpv_error_string(end->error));
                const QString message = detail.isEmpty()
                    ? FFPlayerSession::tr("The movie couldn’t be played.")
                    : FFPlayerSession::tr("The movie couldn’t be played: %1").arg(detail);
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
        default: break;
        }
    }
}

FFPlayerSession::FFPlayerSession(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    d->createPlayer();
}

FFPlayerSession::~FFPlayerSession()
{
    if (d->mpv)
        mpv_set_wakeup_callback(d->mpv, nullptr, nullptr);
    // An OpenGL renderer must have been freed by its owner, with its context current; one
    // left here is freed without it.
    freeRenderer();
    if (d->mpv) {
        mpv_terminate_destroy(d->mpv);
#if defined(__GLIBC__)
        // The player's threads decoded into heaps of their own (one arena per thread), which
        // keep what they freed: the decoders' frames and packet queues, a hundred MB and more
        // for a large movie. Hand it back now that every one of those threads has ended.
        malloc_trim(0);
#endif
    }
}

FFAsset *FFPlayerSession::asset() const { return d->asset; }
bool FFPlayerSession::isFileLoaded() const { return d->fileLoaded; }

void FFPlayerSession::setAsset(FFAsset *asset)
{
    if (asset == d->asset)
        return;
    if (d->asset)
        disconnect(d->asset, nullptr, this, nullptr);
    d->asset = asset;
    d->fileLoaded = false;
    d->pendingSeek.reset();
    d->seekLanding = false;
    d->stepsAfterLanding = 0;
    d->lastPreview = -1;
    d->time = 0;
    d->origin = 0;
    d->setFlag("pause", true);
    d->setRateState(true, d->speed);
    if (!asset) {
        d->loadPending = false;
        d->command({"stop"});
        return;
    }
    connect(asset, &FFAsset::currentAudioTrackChanged, this, &FFPlayerSession::updateCurrentAudioTrack);
    connect(asset, &FFAsset::volumeChanged, this, [this] { d->applyVolume(); });
    connect(asset, &QObject::destroyed, this, [this] {
        d->fileLoaded = false;
        d->loadPending = false;
        d->command({"stop"});
    });
    d->loadFile();
}

void FFPlayerSession::play()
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

void FFPlayerSession::pause()
{
    if (d->setFlag("pause", true))
        d->setRateState(true, d->speed);
}

void FFPlayerSession::togglePlayPause()
{
    if (rate() > 0)
        pause();
    else
        play();
}

float FFPlayerSession::rate() const { return d->rate; }

void FFPlayerSession::setRate(float rate)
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

double FFPlayerSession::currentTime() const
{
    if (!d->fileLoaded)
        return d->pendingSeek.value_or(d->time);
    double t = 0;
    // While a seek is under way the player answers with its target.
    if (mpv_get_property(d->mpv, "time-pos", MPV_FORMAT_DOUBLE, &t) >= 0)
        return d->movieTime(t);
    return d->time;
}

double FFPlayerSession::reportedTime() const { return d->fileLoaded ? d->time : d->pendingSeek.value_or(d->time); }

double FFPlayerSession::duration() const
{
    if (d->asset)
        return d->asset->duration();
    double t = 0;
    if (d->mpv && mpv_get_property(d->mpv, "duration", MPV_FORMAT_DOUBLE, &t) >= 0)
        return t;
    return 0;
}

void FFPlayerSession::seekToTime(double seconds)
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
    d->seekCommand({"seek", d->playerTime(seconds), "absolute+exact"});
}

void FFPlayerSession::previewSeekToTime(double seconds)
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
    d->seekCommand({"seek", d->playerTime(seconds), "absolute+keyframes"});
}

void FFPlayerSession::scrubDidEnd()
{
    if (d->lastPreview >= 0)
        seekToTime(d->lastPreview);
}

bool FFPlayerSession::isSeeking() const
{
    if (d->pendingSeek || d->seekLanding)
        return true;
    int seeking = 0;
    return d->fileLoaded && mpv_get_property(d->mpv, "seeking", MPV_FORMAT_FLAG, &seeking) >= 0 && seeking;
}

void FFPlayerSession::stepForward()
{
    if (!d->fileLoaded)
        return;
    d->step(1);
    d->setRateState(true, d->speed); // stepping leaves the movie paused
}

void FFPlayerSession::stepBackward()
{
    if (!d->fileLoaded)
        return;
    d->step(-1);
    d->setRateState(true, d->speed);
}

void FFPlayerSession::skipBack15Seconds() { seekToTime(std::max(0.0, currentTime() - 15.0)); }

void FFPlayerSession::gotoBeginning() { seekToTime(0); }

void FFPlayerSession::gotoChapter(int index)
{
    if (!d->asset)
        return;
    const QList<FFChapter> chapters = d->asset->chaptersArray();
    if (index < 0 || index >= chapters.size())
        return;
    seekToTime(chapters.at(index).beginTime);
}

void FFPlayerSession::updateCurrentAudioTrack()
{
    if (!d->mpv || !d->asset)
        return;
    const FFAudioTrackPtr track = d->asset->currentAudioTrack();
    if (!track) {
        mpv_set_property_string(d->mpv, "aid", d->asset->audioTracks().isEmpty() ? "no" : "auto");
        return;
    }
    int64_t id = d->mpvAudioId(track->streamIndex);
    int64_t current = -1;
    if (mpv_get_property(d->mpv, "aid", MPV_FORMAT_INT64, &current) >= 0 && current == id)
        return;
    const int err = mpv_set_property(d->mpv, "aid", MPV_FORMAT_INT64, &id);
    if (err < 0)
        qCWarning(lcReelcore, "Failed to switch to audio stream %d: %s", track->streamIndex, mpv_error_string(err));
}

float FFPlayerSession::volume() const { return d->asset ? d->asset->volume() : d->volume; }

void FFPlayerSession::setVolume(float volume)
{
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (d->asset) {
        d->asset->setVolume(volume); // applied through the asset's volumeChanged
        return;
    }
    d->volume = volume;
    d->applyVolume();
}

QVariant FFPlayerSession::playerProperty(const QString &name) const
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

FFPlayerSession::Renderer FFPlayerSession::renderer() const { return d->renderer; }

bool FFPlayerSession::createSoftwareRenderer() { return d->createRenderContext(Renderer::Software); }

bool FFPlayerSession::createOpenGLRenderer() { return d->createRenderContext(Renderer::OpenGL); }

void FFPlayerSession::freeRenderer()
{
    if (!d->render)
        return;
    mpv_render_context_set_update_callback(d->render, nullptr, nullptr);
    mpv_render_context_free(d->render);
    d->render = nullptr;
    d->renderer = Renderer::None;
}

QImage FFPlayerSession::renderSoftwareFrame(QSize size, bool force)
{
    if (!d->render || d->renderer != Renderer::Software || size.isEmpty())
        return {};
    const uint64_t flags = mpv_render_context_update(d->render);
    if (!(flags & MPV_RENDER_UPDATE_FRAME) && !force)
        return {};
    QImage image(size, QImage::Format_RGBX8888);
    image.fill(Qt::black);
    int sz[2] = {size.width(), size.height()};
    size_t stride = size_t(image.bytesPerLine());
    char format[] = "rgb0";
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, sz},        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride}, {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const int err = mpv_render_context_render(d->render, params);
    if (err < 0) {
        qCInfo(lcReelcore, "Software rendering failed: %s", mpv_error_string(err));
        return {};
    }
    return image;
}

void FFPlayerSession::renderOpenGL(int fbo, QSize size, bool flipY)
{
    if (!d->render || d->renderer != Renderer::OpenGL)
        return;
    mpv_opengl_fbo target{fbo, size.width(), size.height(), 0};
    int flip = flipY ? 1 : 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flip},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(d->render, params);
}

bool FFPlayerSession::isSoftwareRasterizer(const QByteArray &glRenderer)
{
    const QByteArray r = glRenderer.toLower();
    return r.contains("llvmpipe") || r.contains("softpipe") || r.contains("software rasterizer");
}

// The meta-object code joins this unit rather than the library's shared moc unit, so a program
// that never plays a movie (lumivane-cli) links neither this session nor libmpv.
#include "moc_FFPlayerSession.cpp"
