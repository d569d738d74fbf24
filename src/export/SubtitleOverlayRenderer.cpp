#include "export/SubtitleOverlayRenderer.h"

#include "export/OverlayMovieWriter.h"
#include "platform/system/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>

namespace {

qint64 toMilliseconds(double seconds) { return std::llround(seconds * 1000.0); }

// How long the transparent frame closing a movie that ends on a drawn one lasts.
constexpr double kClosingBlankSeconds = 0.1;

Error rendererError(int code, const QString &description, const QString &path = {})
{
    return Error::make(Error::appDomain(), code, description, {}, path);
}

} // namespace

// One rendering: the coordinator thread makes the frame source and writes the timeline in
// order while worker threads draw and encode frames ahead of it, at most `window` frames
// ahead. The source, the entries and the band are set by the coordinator before the workers
// start and only read after; the fields below the mutex are guarded by it.
struct SubtitleOverlayRenderer::Run {
    Request request;
    int width = 0;
    int height = 0;
    std::unique_ptr<OverlayFrameSource> source;
    QList<OverlayFrameSource::Entry> entries;
    QList<int> drawnEntries; // indexes of the entries drawn (not blank, at least 1 ms), in order
    int bandTop = 0; // picture rows left out at the top of every frame
    QList<OverlaySpan> shownSpans; // written by the coordinator, read after it ends

    std::atomic_bool cancelled{false};
    std::mutex mutex;
    std::condition_variable changed;
    size_t nextDrawn = 0; // next position in drawnEntries to draw
    size_t pending = 0; // drawn or being drawn, not yet written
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
    : OverlayRendering(parent)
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

bool SubtitleOverlayRenderer::isRunning() const { return bool(m_run); }

void SubtitleOverlayRenderer::cancel()
{
    if (!m_run)
        return;
    m_run->cancel();
}

void SubtitleOverlayRenderer::start(const Request &request)
{
    auto postFailure = [this](const Error &error) {
        QMetaObject::invokeMethod(
            this, [this, error] { Q_EMIT finished(false, error); }, Qt::QueuedConnection);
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
        postFailure(rendererError(
            ErrorInvalidSize,
            tr("The subtitles can't be rendered at a size of %1 x %2 pixels.").arg(run->width).arg(run->height)));
        return;
    }

    QFile::remove(request.outputPath);
    QDir().mkpath(QFileInfo(request.outputPath).absolutePath());

    m_run = run;
    m_shownSpans.reset();
    run->coordinator = std::thread([this, run] {
        // A pipe whose reader has gone answers this thread's writes with an error, not a signal.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // Everything the thread needs lives in `run`; results reach the renderer only
        // through queued calls, which Qt drops when the renderer is gone.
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
                if (ok) {
                    m_shownSpans = run->shownSpans;
                    Q_EMIT progressChanged(1.0f);
                }
                Q_EMIT finished(ok, error);
            },
            Qt::QueuedConnection);
    });
}

bool SubtitleOverlayRenderer::render(Run &run, Error *error)
{
    const QString &path = run.request.outputPath;
    const QSize pictureSize(run.width, run.height);
    const int ideal = std::max(1, QThread::idealThreadCount());

    auto writerFailed = [&](const QString &message) {
        qCWarning(lcExport).noquote() << "assetWriter.error:" << message;
        *error = rendererError(ErrorWriterFailed, tr("The subtitles could not be rendered: %1").arg(message), path);
        error->userInfo.insert(Error::UnderlyingMessageKey, message);
        return false;
    };
    auto readerGone = [&] {
        *error = rendererError(ErrorReaderGone, tr("The overlay's reader closed it before its end."), path);
        return false;
    };
    auto cancelledError = [&] {
        *error = rendererError(ErrorCancelled, tr("Rendering the subtitles was cancelled."), path);
        return false;
    };

    // The source first (it lays out or draws what it needs): it decides the timeline and the
    // band the frames must cover.
    if (run.request.makeSource)
        run.source = run.request.makeSource(pictureSize, run.cancelled);
    if (run.cancelled)
        return cancelledError();
    if (!run.source)
        return writerFailed(QStringLiteral("No subtitles to render"));
    const OverlayFrameSource &source = *run.source;
    run.entries = source.timeline();
    // The movie ends on a transparent frame: ffmpeg's overlay then needs no last frame held
    // after the movie's end (the graph doesn't hold it, so it never copies the main picture).
    const auto lastTimed
        = std::find_if(run.entries.crbegin(), run.entries.crend(),
                       [](const OverlayFrameSource::Entry &e) { return toMilliseconds(e.duration) > 0; });
    if (lastTimed != run.entries.crend() && !lastTimed->blank)
        run.entries.append({lastTimed->beginTime + lastTimed->duration, kClosingBlankSeconds, true});
    for (int i = 0; i < run.entries.size(); ++i) {
        if (!run.entries[i].blank && toMilliseconds(run.entries[i].duration) > 0)
            run.drawnEntries.push_back(i);
    }
    run.bandTop = run.request.cropToSubtitles ? std::clamp(source.bandTop(pictureSize), 0, run.height - 1) : 0;
    const int entryCount = int(run.entries.size());
    const int frameHeight = run.height - run.bandTop;
    const QSize frameSize(run.width, frameHeight);
    // Each worker holds a frame as drawn, as converted and inside its encoder: about 22 bytes a
    // pixel (45 MB for a whole 1080p picture). Their number keeps within a budget, so that
    // whole-picture frames of a large movie don't multiply; a subtitle band fits eight.
    constexpr qint64 workerFramesBudget = qint64(128) << 20;
    const qint64 workerFrameBytes = std::max<qint64>(1, qint64(run.width) * frameHeight * 22);
    const int workersInBudget = int(std::clamp<qint64>(workerFramesBudget / workerFrameBytes, 1, 8));
    const int workerCount = std::clamp(int(run.drawnEntries.size()), 1, std::min(ideal, workersInBudget));
    const size_t window = size_t(workerCount) * 2;

    // A frame as the encoder takes it; a null image when the source drew none that fits.
    auto drawn = [&source, pictureSize, frameSize, bandTop = run.bandTop](int index) {
        QImage image = source.drawEntry(index, pictureSize, bandTop);
        if (image.isNull())
            return image;
        if (image.size() != frameSize) {
            qCWarning(lcExport, "Overlay frame %d is %dx%d, not %dx%d", index, image.width(), image.height(),
                      frameSize.width(), frameSize.height());
            return QImage();
        }
        if (image.format() != QImage::Format_ARGB32_Premultiplied)
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
        return image;
    };

    // Where the frames draw something: a drawn entry's frame is shown until the next frame
    // written (entries that round to no time are left out). The last timed entry is blank, so
    // every span ends.
    {
        std::optional<qint64> spanBegin;
        for (const OverlayFrameSource::Entry &entry : std::as_const(run.entries)) {
            const qint64 pts = toMilliseconds(entry.beginTime);
            if (toMilliseconds(entry.duration) <= 0)
                continue;
            if (spanBegin)
                run.shownSpans.push_back({*spanBegin, pts});
            spanBegin.reset();
            if (!entry.blank)
                spanBegin = pts;
        }
    }

    QString message;
    // A streamed movie's reader may start once the pipe is there: what it needs to know of the
    // movie is known. It starts while the frames below are set up and the first ones drawn.
    OverlayMovieWriter writer;
    bool piped = false;
    if (run.request.streamed) {
        piped = writer.makePipe(path, &message);
        if (piped) {
            QMetaObject::invokeMethod(
                this,
                [this, spans = run.shownSpans] {
                    m_shownSpans = spans;
                    Q_EMIT streamReady();
                },
                Qt::QueuedConnection);
        } else {
            // A folder that can't hold a pipe (some file systems can't): a file, read when
            // it is finished.
            qCWarning(lcExport).noquote() << message << "- writing the overlay to a file instead";
        }
    }

    // This encoder makes the blank frame and describes the track to the writer.
    std::unique_ptr<OverlayFrameEncoder> gapEncoder
        = OverlayFrameEncoder::create(run.width, frameHeight, ideal, &message);
    if (!gapEncoder)
        return writerFailed(message);
    OverlayPacket gapPacket;
    const auto firstBlank
        = std::find_if(run.entries.cbegin(), run.entries.cend(),
                       [](const OverlayFrameSource::Entry &e) { return e.blank && toMilliseconds(e.duration) > 0; });
    if (firstBlank != run.entries.cend()) {
        QImage gap = drawn(int(firstBlank - run.entries.cbegin()));
        if (gap.isNull())
            return writerFailed(QStringLiteral("No transparent frame for %1x%2").arg(run.width).arg(frameHeight));
        gapPacket = gapEncoder->encode(gap, &message);
        if (!gapPacket)
            return writerFailed(message);
    }

    // Workers draw and encode frames in timeline order, a bounded window ahead. They start
    // before a streamed movie's reader opens the pipe, so that the first frames are ready when
    // it reads.
    const int sliceThreads = std::max(1, ideal / workerCount);
    auto worker = [&run, &drawn, frameHeight, window, sliceThreads] {
        QString workerMessage;
        std::unique_ptr<OverlayFrameEncoder> encoder
            = OverlayFrameEncoder::create(run.width, frameHeight, sliceThreads, &workerMessage);
        for (;;) {
            int entryIndex = -1;
            {
                std::unique_lock lock(run.mutex);
                if (!encoder && run.workerError.isEmpty())
                    run.workerError = workerMessage;
                run.changed.wait(lock, [&] {
                    return run.cancelled || !run.workerError.isEmpty()
                        || run.nextDrawn >= size_t(run.drawnEntries.size()) || run.pending < window;
                });
                if (run.cancelled || !run.workerError.isEmpty() || run.nextDrawn >= size_t(run.drawnEntries.size()))
                    break;
                entryIndex = run.drawnEntries[qsizetype(run.nextDrawn++)];
                ++run.pending;
            }
            OverlayPacket packet;
            QImage image = drawn(entryIndex);
            if (!image.isNull()) {
                packet = encoder->encode(image, &workerMessage);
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
    if (!run.drawnEntries.empty()) {
        for (int i = 0; i < workerCount; ++i)
            workers.emplace_back(worker);
    }
    auto stopWorkers = [&] {
        run.cancel();
        for (std::thread &t : workers)
            t.join();
        workers.clear();
    };

    const bool opened
        = piped ? writer.openStream(*gapEncoder, run.cancelled, &message) : writer.open(path, *gapEncoder, &message);
    if (!opened) {
        const bool cancelled = run.cancelled; // stopping the workers cancels the run
        stopWorkers();
        return cancelled ? cancelledError() : writerFailed(message);
    }
    gapEncoder.reset();

    qint64 lastPts = -1;
    for (int i = 0; i < entryCount; ++i) {
        if (run.cancelled) {
            stopWorkers();
            return cancelledError();
        }
        const OverlayFrameSource::Entry &entry = run.entries[i];
        const qint64 pts = toMilliseconds(entry.beginTime);
        const qint64 duration = toMilliseconds(entry.duration);
        OverlayPacket framePacket;
        const AVPacket *packet = nullptr;
        if (entry.blank) {
            packet = gapPacket.get();
        } else if (duration > 0) {
            std::unique_lock lock(run.mutex);
            run.changed.wait(lock,
                             [&] { return run.cancelled || !run.workerError.isEmpty() || run.ready.count(i) > 0; });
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
            framePacket = std::move(run.ready[i]);
            run.ready.erase(i);
            --run.pending;
            lock.unlock();
            run.changed.notify_all();
            packet = framePacket.get();
        }
        // Frames of zero duration are dropped; a frame that can't go into the movie
        // (times running backwards, a write error) is logged and left out.
        if (packet && duration > 0) {
            const bool ok = pts > lastPts && writer.writePacket(packet, pts, duration, &message);
            if (ok) {
                lastPts = pts;
            } else if (writer.readerGone()) {
                stopWorkers();
                return readerGone();
            } else {
                qCWarning(lcExport, "appendSampleBuffer failed: %d", i);
            }
        }
        const float progress = float(i) / float(entryCount);
        QMetaObject::invokeMethod(
            this, [this, progress] { Q_EMIT progressChanged(progress); }, Qt::QueuedConnection);
    }
    stopWorkers();

    if (!writer.finish(&message))
        return writer.readerGone() ? readerGone() : writerFailed(message);
    qCInfo(lcExport) << "assetWriter finished writing...";
    return true;
}
