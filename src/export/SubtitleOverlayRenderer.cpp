#include "export/SubtitleOverlayRenderer.h"

#include "export/OverlayMovieWriter.h"
#include "platform/reelcore/FFSubtitlePlacement.h"
#include "platform/system/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

qint64 toMilliseconds(double seconds)
{
    return std::llround(seconds * 1000.0);
}

Error rendererError(int code, const QString &description, const QString &path = {})
{
    return Error::make(Error::appDomain(), code, description, {}, path);
}

} // namespace

// One rendering: the coordinator thread writes the timeline in order while worker threads
// draw and encode cue frames ahead of it, at most `window` frames ahead.
struct SubtitleOverlayRenderer::Run {
    Request request;
    QRectF area;
    bool languageRightToLeft = false;
    int width = 0;
    int height = 0;
    QList<TimelineEntry> entries;
    QList<int> cueEntries;       // indexes of the cue entries lasting at least 1 ms, in order
    QList<LayerTree> layers;     // the layer tree of each of them
    int bandTop = 0;             // picture rows left out at the top of every frame

    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable changed;
    size_t nextCue = 0;          // next position in cueEntries to draw
    size_t pending = 0;          // drawn or being drawn, not yet written
    std::map<int, OverlayPacket> ready; // by entry index; null: no frame for it
    QString workerError;

    std::thread coordinator;

    // Under the mutex, so a thread between testing its wait condition and sleeping can't miss it.
    void cancel()
    {
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
    }
};

SubtitleOverlayRenderer::SubtitleOverlayRenderer(QObject *parent)
    : QObject(parent)
{
}

SubtitleOverlayRenderer::~SubtitleOverlayRenderer()
{
    if (m_run) {
        m_run->cancel();
        if (m_run->coordinator.joinable())
            m_run->coordinator.join();
        QFile::remove(m_run->request.outputPath);
    }
}

bool SubtitleOverlayRenderer::isRunning() const
{
    return bool(m_run);
}

void SubtitleOverlayRenderer::cancel()
{
    if (!m_run)
        return;
    m_run->cancel();
}

QRectF SubtitleOverlayRenderer::textArea(const QSizeF &renderSize, bool useTitleSafeArea,
                                        double leftRightSpacingPercent, double bottomSpacingPercent)
{
    return FFSubtitlePlacement::textArea(renderSize, useTitleSafeArea, leftRightSpacingPercent, bottomSpacingPercent);
}

QList<SubtitleOverlayRenderer::TimelineEntry>
SubtitleOverlayRenderer::overlayTimeline(const QList<FFSubtitleItemPtr> &cues, double duration)
{
    QList<TimelineEntry> entries;
    double lastEnd = 0;
    for (const FFSubtitleItemPtr &cue : cues) {
        if (!cue)
            continue;
        if (cue->begin_time > duration)
            break;
        if (lastEnd > cue->begin_time)
            qCInfo(lcExport) << "overlap";
        const double gap = cue->begin_time - lastEnd;
        if (gap > 0)
            entries.append({nullptr, lastEnd, gap});
        entries.append({cue, cue->begin_time, cue->end_time - cue->begin_time});
        lastEnd = cue->end_time;
    }
    if (duration > lastEnd)
        entries.append({nullptr, lastEnd, duration - lastEnd});
    return entries;
}

bool SubtitleOverlayRenderer::languageIsRightToLeft(const QString &languageCode)
{
    return FFSubtitlePlacement::languageIsRightToLeft(languageCode);
}

SubtitleOverlayRenderer::LayerTree
SubtitleOverlayRenderer::layerForRenderingSubtitleItem(const FFSubtitleItem &cue, const QRectF &maxBounds,
                                                      const FFSubtitleStyle &style, const QSizeF &videoSize,
                                                      bool useTitleSafeArea, bool languageRightToLeft)
{
    LayerTree tree;
    tree.bounds = videoSize;
    tree.beginTime = cue.begin_time;
    tree.duration = cue.end_time - cue.begin_time;
    tree.textLayer = FFSubtitlePlacement::textLayerForSubtitleItem(cue, maxBounds, style, videoSize, useTitleSafeArea,
                                                                   languageRightToLeft);
    return tree;
}

std::optional<SubtitleOverlayRenderer::Frame> SubtitleOverlayRenderer::getGapSampleBufferWithSize(const QSizeF &size)
{
    const int w = int(size.width());
    const int h = int(size.height());
    if (w <= 0 || h <= 0)
        return std::nullopt;
    Frame frame;
    frame.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    if (frame.image.isNull())
        return std::nullopt;
    frame.image.fill(0);
    return frame;
}

int SubtitleOverlayRenderer::subtitleBandTop(const QList<LayerTree> &layers, int height)
{
    double top = height;
    for (const LayerTree &layer : layers)
        top = std::min(top, layer.textLayer.paintedRectFromTop(height).top());
    // On the encoder's 16-row macroblock grid of the whole picture, so the band's blocks
    // are coded exactly as the same blocks of a full-size frame would be.
    const int kBlockRows = 16;
    int row = std::min(int(std::floor(std::max(0.0, top))), height - kBlockRows);
    row = std::max(0, row - (row % kBlockRows));
    return row;
}

std::optional<SubtitleOverlayRenderer::Frame>
SubtitleOverlayRenderer::sampleBufferForLayer(const LayerTree &layer, const QSizeF &size, int cropTop)
{
    cropTop = std::max(0, cropTop);
    std::optional<Frame> frame = getGapSampleBufferWithSize(QSizeF(size.width(), int(size.height()) - cropTop));
    if (!frame) {
        qCWarning(lcExport) << "CGBitmapContextCreate failed";
        qCWarning(lcExport, "Video size: %f x %f", size.width(), size.height());
        const qint64 row = qint64(std::max(0.0, size.width())) * 4;
        qCWarning(lcExport, "bytesPerRow: %lld, totalBytes %lld", row, row * qint64(std::max(0.0, size.height())));
        return std::nullopt;
    }
    {
        QPainter painter(&frame->image);
        painter.translate(0, -cropTop);
        layer.textLayer.render(painter, int(size.height()));
    }
    frame->presentationTimeMs = toMilliseconds(layer.beginTime);
    frame->durationMs = toMilliseconds(layer.duration);
    return frame;
}

void SubtitleOverlayRenderer::start(const Request &request)
{
    auto postFailure = [this](const Error &error) {
        QMetaObject::invokeMethod(this, [this, error] { Q_EMIT finished(false, error); }, Qt::QueuedConnection);
    };
    if (m_run) {
        postFailure(rendererError(ErrorWriterFailed, tr("Subtitles are already being rendered.")));
        return;
    }

    auto run = std::make_shared<Run>();
    run->request = request;
    run->width = int(request.renderSize.width());
    run->height = int(request.renderSize.height());
    if (run->width <= 0 || run->height <= 0) {
        postFailure(rendererError(ErrorInvalidSize,
                                  tr("The subtitles can't be rendered at a size of %1 x %2 pixels.")
                                      .arg(run->width)
                                      .arg(run->height)));
        return;
    }
    if (!run->request.style)
        run->request.style = request.track ? request.track->subtitleStyle()->copy()
                                           : FFSubtitleStyle::defaultSubtitleStyle();
    run->area = textArea(request.renderSize, request.useTitleSafeArea, request.subtitlesLeftRightSpacingPercent,
                         request.subtitlesBottomSpacingPercent);
    run->languageRightToLeft = languageIsRightToLeft(request.subtitlesLanguageCode);

    QFile::remove(request.outputPath);
    QDir().mkpath(QFileInfo(request.outputPath).absolutePath());

    m_run = run;
    run->coordinator = std::thread([this, run] {
        // Everything the thread needs lives in `run`; results reach the renderer only
        // through queued calls, which Qt drops when the renderer is gone.
        const QList<FFSubtitleItemPtr> cues = run->request.track ? run->request.track->subtitlesArray()
                                                                 : QList<FFSubtitleItemPtr>();
        run->entries = overlayTimeline(cues, run->request.duration);
        for (int i = 0; i < run->entries.size(); ++i) {
            if (!run->entries[i].isGap() && toMilliseconds(run->entries[i].duration) > 0)
                run->cueEntries.push_back(i);
        }
        Error error;
        const bool ok = render(*run, &error);
        if (!ok)
            QFile::remove(run->request.outputPath);
        QMetaObject::invokeMethod(
            this,
            [this, run, ok, error] {
                if (run->coordinator.joinable())
                    run->coordinator.join();
                if (m_run == run)
                    m_run.reset();
                if (ok)
                    Q_EMIT progressChanged(1.0f);
                Q_EMIT finished(ok, error);
            },
            Qt::QueuedConnection);
    });
}

bool SubtitleOverlayRenderer::render(Run &run, Error *error)
{
    const QString &path = run.request.outputPath;
    const QSizeF pictureSize(run.width, run.height);
    const int entryCount = int(run.entries.size());
    const int ideal = std::max(1, QThread::idealThreadCount());
    const int workerCount = std::clamp(int(run.cueEntries.size()), 1, std::min(ideal, 8));
    const size_t window = size_t(workerCount) * 2;

    auto writerFailed = [&](const QString &message) {
        qCWarning(lcExport).noquote() << "assetWriter.error:" << message;
        *error = rendererError(ErrorWriterFailed, tr("The subtitles could not be rendered: %1").arg(message), path);
        error->userInfo.insert(Error::UnderlyingMessageKey, message);
        return false;
    };
    auto cancelledError = [&] {
        *error = rendererError(ErrorCancelled, tr("Rendering the subtitles was cancelled."), path);
        return false;
    };

    // Layout first (cheap, in parallel): it decides the band the frames must cover.
    const FFSubtitleStyle &style = *run.request.style;
    run.layers = QtConcurrent::blockingMapped<QList<LayerTree>>(run.cueEntries, [&run, &style, pictureSize](int i) {
        return layerForRenderingSubtitleItem(*run.entries[i].cue, run.area, style, pictureSize,
                                             run.request.useTitleSafeArea, run.languageRightToLeft);
    });
    if (run.cancelled)
        return cancelledError();
    run.bandTop = run.request.cropToSubtitles ? subtitleBandTop(run.layers, run.height) : 0;
    const int frameHeight = run.height - run.bandTop;

    QString message;
    // This encoder makes the gap frame and describes the track to the writer.
    std::unique_ptr<OverlayFrameEncoder> gapEncoder =
        OverlayFrameEncoder::create(run.width, frameHeight, ideal, &message);
    if (!gapEncoder)
        return writerFailed(message);
    OverlayMovieWriter writer;
    if (!writer.open(path, *gapEncoder, &message))
        return writerFailed(message);

    OverlayPacket gapPacket;
    const bool needsGap = std::any_of(run.entries.cbegin(), run.entries.cend(), [](const TimelineEntry &e) {
        return e.isGap() && toMilliseconds(e.duration) > 0;
    });
    if (needsGap) {
        std::optional<Frame> gap = getGapSampleBufferWithSize(QSizeF(run.width, frameHeight));
        if (!gap)
            return writerFailed(QStringLiteral("No transparent frame for %1x%2").arg(run.width).arg(frameHeight));
        gapPacket = gapEncoder->encode(gap->image, &message);
        if (!gapPacket)
            return writerFailed(message);
    }
    gapEncoder.reset();

    // Workers draw and encode cue frames in timeline order, a bounded window ahead.
    const int sliceThreads = std::max(1, ideal / workerCount);
    auto worker = [&run, pictureSize, frameHeight, window, sliceThreads] {
        QString workerMessage;
        std::unique_ptr<OverlayFrameEncoder> encoder =
            OverlayFrameEncoder::create(run.width, frameHeight, sliceThreads, &workerMessage);
        for (;;) {
            int entryIndex = -1;
            qsizetype cueIndex = -1;
            {
                std::unique_lock lock(run.mutex);
                if (!encoder && run.workerError.isEmpty())
                    run.workerError = workerMessage;
                run.changed.wait(lock, [&] {
                    return run.cancelled || !run.workerError.isEmpty() || run.nextCue >= size_t(run.cueEntries.size()) ||
                           run.pending < window;
                });
                if (run.cancelled || !run.workerError.isEmpty() || run.nextCue >= size_t(run.cueEntries.size()))
                    break;
                cueIndex = qsizetype(run.nextCue++);
                entryIndex = run.cueEntries[cueIndex];
                ++run.pending;
            }
            OverlayPacket packet;
            std::optional<Frame> frame = sampleBufferForLayer(run.layers[cueIndex], pictureSize, run.bandTop);
            if (frame) {
                packet = encoder->encode(frame->image, &workerMessage);
                if (!packet)
                    qCWarning(lcExport).noquote() << workerMessage;
            }
            {
                std::lock_guard lock(run.mutex);
                run.ready[entryIndex] = std::move(packet);
            }
            run.changed.notify_all();
        }
        run.changed.notify_all();
    };
    std::vector<std::thread> workers;
    if (!run.cueEntries.empty()) {
        for (int i = 0; i < workerCount; ++i)
            workers.emplace_back(worker);
    }
    auto stopWorkers = [&] {
        run.cancel();
        for (std::thread &t : workers)
            t.join();
        workers.clear();
    };

    qint64 lastPts = -1;
    for (int i = 0; i < entryCount; ++i) {
        if (run.cancelled) {
            stopWorkers();
            return cancelledError();
        }
        const TimelineEntry &entry = run.entries[i];
        const qint64 pts = toMilliseconds(entry.beginTime);
        const qint64 duration = toMilliseconds(entry.duration);
        OverlayPacket cuePacket;
        const AVPacket *packet = nullptr;
        if (entry.isGap()) {
            packet = gapPacket.get();
        } else if (duration > 0) {
            std::unique_lock lock(run.mutex);
            run.changed.wait(lock, [&] {
                return run.cancelled || !run.workerError.isEmpty() || run.ready.count(i) > 0;
            });
            if (run.cancelled) {
                lock.unlock();
                stopWorkers();
                return cancelledError();
            }
            if (!run.workerError.isEmpty()) {
                const QString workerError = run.workerError;
                lock.unlock();
                stopWorkers();
                return writerFailed(workerError);
            }
            cuePacket = std::move(run.ready[i]);
            run.ready.erase(i);
            --run.pending;
            lock.unlock();
            run.changed.notify_all();
            packet = cuePacket.get();
        }
        // Frames of zero duration are dropped; a frame that can't go into the movie
        // (times running backwards, a write error) is logged and left out.
        if (packet && duration > 0) {
            const bool ok = pts > lastPts && writer.writePacket(packet, pts, duration, &message);
            if (ok)
                lastPts = pts;
            else
                qCWarning(lcExport, "appendSampleBuffer failed: %d", i);
        }
        const float progress = float(i) / float(entryCount);
        QMetaObject::invokeMethod(this, [this, progress] { Q_EMIT progressChanged(progress); }, Qt::QueuedConnection);
    }
    stopWorkers();

    if (!writer.finish(&message))
        return writerFailed(message);
    qCInfo(lcExport) << "assetWriter finished writing...";
    return true;
}
