#include "export/ExportQueueItem.h"

#include "export/ExportSpace.h"
#include "export/ExportTagging.h"
#include "export/FfmpegArguments.h"
#include "export/SubtitleOverlayRenderer.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/Logging.h"
#include "platform/system/Notifications.h"
#include "platform/system/ScratchFolder.h"
#include "platform/system/Workspace.h"
#include "subtitles/Formatting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The job's own texts (the members' tr() has the same context).
QString tr(const char *text) { return QCoreApplication::translate("ExportQueueItem", text); }

// Creates `path` as a new, empty file and returns it open (-1 on failure); fails when
// anything is there already, so an existing file is never overwritten.
int createOutputExclusively(const QString &path, Error *error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        return fd;
    const int err = errno;
    const QString name = QFileInfo(path).fileName();
    if (err == EEXIST) {
        *error = Error::make(Error::appDomain(), 102,
                             tr("Export failed: \u201c%1\u201d already exists and was left untouched.").arg(name),
                             QString(), path);
    } else {
        *error = Error::make(Error::appDomain(), 103,
                             tr("Export failed: the folder \u201c%1\u201d can't be written to (%2).")
                                 .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()),
                                      QString::fromLocal8Bit(std::strerror(err))),
                             QString(), path);
    }
    return -1;
}

// Whether the file at `path` is still the one open as `fd` (not one that another program put
// in its place meanwhile).
bool isOwnOutput(const QString &path, int fd)
{
    struct stat here {
    }, own{};
    return fd >= 0 && ::fstat(fd, &own) == 0 && ::lstat(QFile::encodeName(path).constData(), &here) == 0
        && S_ISREG(here.st_mode) && here.st_dev == own.st_dev && here.st_ino == own.st_ino;
}

Error exportError(int code, const QString &description) { return Error::make(Error::appDomain(), code, description); }

} // namespace

ExportQueueItem::Flags ExportQueueItem::flagsForState(State state, bool postprocessed)
{
    switch (state) {
    case State::Waiting: return {true, false, false, false, false};
    case State::Checking: return {false, false, false, false, false};
    case State::Rendering: return {false, true, false, false, false};
    case State::Exporting: return {false, false, true, false, false};
    case State::Postprocessing: return {false, false, true, false, true};
    case State::Completed: return {false, false, true, true, postprocessed};
    case State::Cancelled:
    case State::Failed: break;
    }
    return {false, false, true, true, false};
}

ExportQueueItem::ExportQueueItem(QObject *parent)
    : ExportQueueItem(ExportSnapshot(), QString(), parent)
{
}

ExportQueueItem::ExportQueueItem(ExportSnapshot snapshot, const QString &outfilePath, QObject *parent)
    : QObject(parent)
    , m_snapshot(std::move(snapshot))
    , m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_outfilePath(outfilePath)
    , m_progressInfo(QCoreApplication::translate("ExportQueueItem", "Waiting..."))
{
    if (m_snapshot.subtitlesLanguageCode.isEmpty() && m_snapshot.asset && m_snapshot.asset->currentSubtitleTrack())
        m_snapshot.subtitlesLanguageCode = m_snapshot.asset->currentSubtitleTrack()->languageCode();
}

ExportQueueItem::~ExportQueueItem()
{
    // The tagging worker writes through this job's output file and reports to it.
    if (m_tagging) {
        m_tagging->wait();
        delete m_tagging;
    }
    closeOutputFile();
}

void ExportQueueItem::closeOutputFile()
{
    if (m_outputFd >= 0)
        ::close(m_outputFd);
    m_outputFd = -1;
}

template <typename F> void ExportQueueItem::onMainThread(F &&f)
{
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    QPointer<ExportQueueItem> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, f = std::forward<F>(f)]() mutable {
            if (self)
                f();
        },
        Qt::QueuedConnection);
}

#define LV_SETTER(name, member, type)                                                                                  \
    void ExportQueueItem::name(type value)                                                                             \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT itemChanged();                                                                                          \
    }

LV_SETTER(setProgressTitle, m_progressTitle, const QString &)
LV_SETTER(setProgressInfo, m_progressInfo, const QString &)
LV_SETTER(setProgress, m_progress, double)
LV_SETTER(setWantsToCancelExport, m_wantsToCancelExport, bool)
LV_SETTER(setExportFPS, m_exportFPS, quint64)
LV_SETTER(setLogPath, m_logPath, const QString &)
#undef LV_SETTER

void ExportQueueItem::setProgressImage(const QImage &image)
{
    m_progressImage = image;
    Q_EMIT itemChanged();
}

QString ExportQueueItem::overlayPath() const
{
    return ScratchFolder::path() + QLatin1Char('/') + m_uuid + QStringLiteral(".ap4h");
}

QString ExportQueueItem::exportLogFileName(const QDateTime &end)
{
    return QStringLiteral("Export Log %1.txt").arg(end.toString(QStringLiteral("yyyy-MM-dd_H-mm-ss")));
}

FfmpegArgumentsInput ExportQueueItem::argumentsInput(const QString &overlayPath, bool overlayExists) const
{
    FfmpegArgumentsInput in;
    in.ffmpegArguments = m_snapshot.preset ? m_snapshot.preset->ffmpegArguments : QString();
    in.infilePath = m_snapshot.moviePath;
    in.outfilePath = m_outfilePath;
    in.overlayPath = overlayPath;
    in.forcedSize = m_snapshot.forcedSizeValue;
    in.overlayExists = overlayExists;
    in.subtitlesTimeOffset = m_snapshot.subtitlesTimeOffset;
    if (const FFAsset *asset = m_snapshot.asset.get()) {
        in.naturalSize = asset->naturalSize();
        in.hasCurrentSubtitleTrack = asset->currentSubtitleTrack() != nullptr;
        in.audioTrackCount = int(asset->audioTracks().size());
        in.hasCurrentAudioTrack = asset->currentAudioTrack() != nullptr;
    }
    return in;
}

void ExportQueueItem::releaseAsset() { m_snapshot.asset.reset(); }

bool ExportQueueItem::running() const
{
    return m_state == State::Checking || m_state == State::Rendering || m_state == State::Exporting
        || m_state == State::Postprocessing;
}

void ExportQueueItem::askToCancel() { setWantsToCancelExport(true); }

void ExportQueueItem::cancelExport()
{
    if (rendering() || exporting()) {
        setWantsToCancelExport(true);
        if (m_overlayRendering)
            m_overlayRendering->cancel();
        if (m_ffmpeg)
            m_ffmpeg->cancel();
    } else {
        clear();
    }
}

void ExportQueueItem::clear()
{
    if (complete() || waiting())
        Q_EMIT removalRequested();
    else
        setWantsToCancelExport(true);
}

void ExportQueueItem::stopNow()
{
    if (!running())
        return;
    setWantsToCancelExport(true);
    if (m_overlayRendering)
        m_overlayRendering->cancel();
    // Ends the run at once; its end report cancels the job.
    if (m_ffmpeg)
        m_ffmpeg->stopNow();
    // Checking, Rendering, or a run that had ended: nothing else will end the job now.
    if (running() && m_state != State::Postprocessing)
        end(Outcome::Cancelled);
}

void ExportQueueItem::revealInFinder() const { Workspace::revealFile(m_outfilePath); }

void ExportQueueItem::revealLogInFinder() const { Workspace::revealFile(m_logPath); }

QString ExportQueueItem::progressText(double p, double elapsedSeconds, quint64 fps)
{
    const float pf = float(p);
    const float remaining = float(elapsedSeconds / double(pf) * double(1 - pf));
    const QString remainingText = durationStringWithFractions(double(remaining));
    const int percent = int(p * 100);
    // Less than a second left (or nothing known yet) is no remainder to tell: "Remaining: 0 seconds." read badly.
    if (!(remaining >= 1.0f)) {
        if (fps != 0)
            return QCoreApplication::translate("ExportQueueItem", "Completed: %1%, Speed: %2 fps.")
                .arg(percent)
                .arg(fps);
        return QCoreApplication::translate("ExportQueueItem", "Completed: %1%.").arg(percent);
    }
    if (fps != 0) {
        return QCoreApplication::translate("ExportQueueItem", "Completed: %1%, Speed: %2 fps, Remaining: %3.")
            .arg(percent)
            .arg(fps)
            .arg(remainingText);
    }
    return QCoreApplication::translate("ExportQueueItem", "Completed: %1%, Remaining: %2.")
        .arg(percent)
        .arg(remainingText);
}

void ExportQueueItem::updateProgress(double p)
{
    // ffmpeg's output time runs past the movie's duration when the container states too short
    // a one (joined recordings): the text would read more than 100 per cent.
    p = std::clamp(p, 0.0, 1.0);
    onMainThread([this, p] {
        const double elapsed
            = m_exportStartDate.isValid() ? m_exportStartDate.msecsTo(QDateTime::currentDateTime()) / 1000.0 : 0;
        setProgressInfo(progressText(p, elapsed, m_exportFPS));
        setProgress(p);
    });
}

void ExportQueueItem::progressChanged(double p)
{
    onMainThread([this, p] { setProgress(p); });
}

void ExportQueueItem::showStage(State state, const QString &info, double progress)
{
    const bool moved = m_state != state;
    m_progressInfo = info;
    m_progress = progress;
    m_state = state;
    if (state == State::Postprocessing)
        m_postprocessed = true;
    Q_EMIT itemChanged();
    if (moved)
        Q_EMIT stateChanged(state);
}

void ExportQueueItem::endIn(State state, const QString &info) { showStage(state, info, 1); }

void ExportQueueItem::finishProgress()
{
    onMainThread([this] {
        const double elapsed
            = m_exportStartDate.isValid() ? m_exportStartDate.msecsTo(QDateTime::currentDateTime()) / 1000.0 : 0;
        endIn(State::Completed,
              QCoreApplication::translate("ExportQueueItem", "Completed in %1")
                  .arg(durationStringWithFractions(double(float(elapsed)))));
    });
}

void ExportQueueItem::cancelProgress()
{
    onMainThread([this] { endIn(State::Cancelled, QCoreApplication::translate("ExportQueueItem", "Cancelled")); });
}

void ExportQueueItem::errorProgress(const Error &error)
{
    onMainThread([this, error] { endIn(State::Failed, error.localizedDescription()); });
}

// ---------- The steps ----------

void ExportQueueItem::start(const ExportJobWork &work)
{
    if (m_state != State::Waiting)
        return;
    m_work = work;
    m_exportLog.clear();
    showStage(State::Checking, m_progressInfo, m_progress);
    if (m_state == State::Checking) // an observer may have stopped the job
        check();
}

void ExportQueueItem::check()
{
    const ExportPreset *preset = m_snapshot.preset.get();
    if (!preset || preset->ffmpegArguments.isEmpty()) {
        end(Outcome::Failed, exportError(104, tr("Export failed: the preset has no ffmpeg arguments.")));
        return;
    }
    // A movie deleted or moved while its job waited: said before any subtitles are rendered.
    if (endIfMovieIsGone())
        return;
    const FFAsset *asset = m_snapshot.asset.get();
    if (!asset || !asset->hasVideo() || asset->naturalSize().toSize().isEmpty()) {
        end(Outcome::Failed,
            exportError(105,
                        tr("Export failed: \u201c%1\u201d has no video to export.")
                            .arg(QFileInfo(m_snapshot.moviePath).fileName())));
        return;
    }
    // The subtitles to burn in, copied now: the overlay step draws these copies, whatever the
    // document does to its track meanwhile. ffmpeg shifts the overlay by the offset, and an
    // overlay frame that starts after the movie's end lengthens the output with a frozen
    // picture: the overlay covers the track's times that land within the movie, no more and
    // no less. ffmpeg can't read an overlay without frames, so one shifted past the end keeps
    // a millisecond.
    const double covered = std::max(0.001, asset->duration() - overlayTimeShift(m_snapshot.subtitlesTimeOffset));
    m_overlay = ExportOverlay::take(asset->currentSubtitleTrack().get(), m_snapshot, covered, asset->frameRate());

    FfmpegArgumentsInput in = argumentsInput(overlayPath(), false);
    in.hasCurrentSubtitleTrack = !m_overlay.isEmpty();
    const FfmpegArgumentsResult args = buildFfmpegArguments(in);
    if (m_wantsToCancelExport) {
        end(Outcome::Cancelled);
        return;
    }
    if (std::optional<Error> lacking = checkFreeSpace(args)) {
        end(Outcome::Failed, *lacking);
        return;
    }
    // The output name is taken before the overlay is rendered: a folder that can't be written
    // to fails the job at once, and nothing else can take the name meanwhile.
    Error error;
    m_outputFd = createOutputExclusively(m_outfilePath, &error);
    if (!hasOutputFile()) {
        end(Outcome::Failed, error);
        return;
    }
    if (args.needsOverlay) {
        prepareOverlay(args.renderSize);
        return;
    }
    runFfmpeg();
}

std::optional<Error> ExportQueueItem::checkFreeSpace(const FfmpegArgumentsResult &args) const
{
    // The overlay is streamed to ffmpeg: only the output takes room.
    const ExportSnapshot &s = m_snapshot;
    const QSize outputSize(args.padW > 0 ? args.padW : args.outW, args.padH > 0 ? args.padH : args.outH);
    const qint64 outputBytes = estimatedOutputBytes(s.preset ? s.preset->ffmpegArguments : QString(), outputSize,
                                                    s.asset ? s.asset->duration() : 0, QFileInfo(s.moviePath).size());
    qCInfo(lcExport, "Room needed: output %lld bytes", qlonglong(outputBytes));
    return ::checkFreeSpace(QFileInfo(m_outfilePath).absolutePath(), outputBytes);
}

void ExportQueueItem::prepareOverlay(const QSize &renderSize)
{
    if (renderSize.isEmpty()) {
        end(Outcome::Failed,
            exportError(106,
                        tr("Export failed: the output picture has no size (%1x%2).")
                            .arg(renderSize.width())
                            .arg(renderSize.height())));
        return;
    }
    if (ScratchFolder::ensure().isEmpty()) {
        end(Outcome::Failed,
            exportError(107,
                        tr("Export failed: the scratch folder \u201c%1\u201d can't be created, "
                           "or isn't a private folder of yours.")
                            .arg(QDir::toNativeSeparators(ScratchFolder::path()))));
        return;
    }
    const QString path = overlayPath();
    QFile::remove(path);
    // Started before the step is shown, so that an observer's cancel finds it running; its
    // reports come on later turns of the event loop.
    OverlayRendering *rendering = m_work.makeOverlayRendering(this);
    m_overlayRendering = rendering;
    connect(rendering, &OverlayRendering::progressChanged, this, [this](float p) {
        if (m_state == State::Rendering)
            setProgress(double(p));
    });
    connect(rendering, &OverlayRendering::streamReady, this, &ExportQueueItem::overlayStreamReady);
    connect(rendering, &OverlayRendering::finished, this, &ExportQueueItem::overlayFinished);
    // ffmpeg reads the overlay as it is drawn: the drawing runs beside the encoding, not before.
    OverlayRenderRequest request = m_overlay.request(QSizeF(renderSize), path);
    request.streamed = true;
    rendering->start(request);
    showStage(State::Rendering, tr("Rendering Subtitles..."), 0);
}

void ExportQueueItem::overlayStreamReady()
{
    if (m_state != State::Rendering || !m_overlayRendering)
        return;
    if (m_wantsToCancelExport) {
        end(Outcome::Cancelled);
        return;
    }
    m_overlayRendered = true;
    m_overlayShownSpans = m_overlayRendering->shownSpans();
    runFfmpeg();
}

void ExportQueueItem::overlayFinished(bool ok, const Error &error)
{
    std::optional<QList<OverlaySpan>> shownSpans;
    if (OverlayRendering *rendering = m_overlayRendering) {
        m_overlayRendering = nullptr;
        if (ok)
            shownSpans = rendering->shownSpans();
        rendering->deleteLater();
    }
    qCInfo(lcExport, "assetWriter finished writing...");
    if (m_state == State::Exporting) {
        // Streamed: ffmpeg has been reading it. A reader that closed the pipe early is ffmpeg
        // ending (its own result tells how); any other failure leaves ffmpeg without its
        // subtitles, so the run is stopped and the job fails with the overlay's error.
        const bool readerGone = error.code == OverlayRendering::ErrorReaderGone;
        const bool ffmpegFailed = m_ffmpegResult && *m_ffmpegResult != 0;
        if (!ok && !readerGone && !ffmpegFailed && !m_wantsToCancelExport) {
            m_overlayFailure = overlayError(error);
            if (m_ffmpeg)
                m_ffmpeg->cancel();
        }
        if (m_ffmpegResult)
            ffmpegEnded(*m_ffmpegResult);
        return;
    }
    if (m_state != State::Rendering)
        return;
    if (m_wantsToCancelExport) {
        end(Outcome::Cancelled);
        return;
    }
    if (!ok || !QFileInfo::exists(overlayPath())) {
        end(Outcome::Failed, overlayError(error));
        return;
    }
    m_overlayRendered = true;
    m_overlayShownSpans = shownSpans;
    setProgress(1);
    runFfmpeg();
}

Error ExportQueueItem::overlayError(const Error &error)
{
    const QString why = error.localizedDescription();
    return exportError(108,
                       why.isEmpty() ? tr("Export failed: the subtitles could not be rendered.")
                                     : tr("Export failed: %1").arg(why));
}

bool ExportQueueItem::endIfMovieIsGone()
{
    if (QFileInfo::exists(m_snapshot.moviePath))
        return false;
    end(Outcome::Failed,
        exportError(111,
                    tr("Export failed: the movie \u201c%1\u201d is no longer there.")
                        .arg(QDir::toNativeSeparators(m_snapshot.moviePath))));
    return true;
}

void ExportQueueItem::runFfmpeg()
{
    if (m_wantsToCancelExport) {
        end(Outcome::Cancelled);
        return;
    }
    // The movie may have gone while the subtitles rendered.
    if (endIfMovieIsGone())
        return;
    FfmpegArgumentsInput in = argumentsInput(overlayPath(), m_overlayRendered);
    in.hasCurrentSubtitleTrack = !m_overlay.isEmpty();
    in.overlayShownSpans = m_overlayShownSpans;
    const FfmpegArgumentsResult args = buildFfmpegArguments(in);
    // ffmpeg writes over whatever is at the path: it must still be the file this job made.
    if (!isOwnOutput(m_outfilePath, m_outputFd)) {
        closeOutputFile();
        end(Outcome::Failed,
            exportError(112,
                        tr("Export failed: another file took the place of \u201c%1\u201d and was left untouched.")
                            .arg(QFileInfo(m_outfilePath).fileName())));
        return;
    }
    // The output file exists now (this job made it): ffmpeg must be allowed to write into it.
    QStringList arguments = args.arguments;
    if (!arguments.contains(QStringLiteral("-y")))
        arguments.prepend(QStringLiteral("-y"));

    m_powerAssertion.hold(tr("Lumivane is exporting"));
    // The ffmpeg run counts from nothing; the finished overlay's full bar is not its progress,
    // and "Waiting..." or "Rendering Subtitles..." is not what it does until its first report.
    m_exportStartDate = QDateTime::currentDateTime();
    // Started before the step is shown, as the overlay is.
    FfmpegRun *run = m_work.makeFfmpegRun(this);
    m_ffmpeg = run;
    connect(run, &FfmpegRun::logMessage, this, [this](const QString &text) { m_exportLog += text; });
    connect(run, &FfmpegRun::statisticsReported, this, &ExportQueueItem::ffmpegProgressed);
    connect(run, &FfmpegRun::finished, this, &ExportQueueItem::ffmpegFinished);
    run->start(arguments);
    showStage(State::Exporting, tr("Exporting..."), 0);
}

void ExportQueueItem::ffmpegProgressed(const FfmpegRunner::Statistics &statistics)
{
    if (m_state != State::Exporting)
        return;
    const double duration = m_snapshot.asset ? m_snapshot.asset->duration() : 0;
    setExportFPS(quint64(std::max(0.0f, statistics.fps)));
    if (statistics.outTimeMs > 0) {
        const qint64 total = qint64(float(duration) * 1000);
        if (total > 0) {
            updateProgress(double(statistics.outTimeMs) / double(total));
        } else {
            // A movie of unknown length (a recording streamed to disk): no fraction, but how
            // much has been exported so far.
            setProgressInfo(tr("Exported so far: %1.").arg(durationStringWithFractions(statistics.outTimeMs / 1000.0)));
        }
    }
}

void ExportQueueItem::ffmpegFinished(int resultCode)
{
    m_powerAssertion.release();
    m_ffmpegLastLine = m_ffmpeg ? m_ffmpeg->lastErrorLine() : QString();
    if (FfmpegRun *run = m_ffmpeg) {
        m_ffmpeg = nullptr;
        run->deleteLater();
    }
    if (m_state != State::Exporting)
        return;
    // A streamed overlay still being written: its end says whether ffmpeg had all of it.
    // A failed run stops it (it may still wait for its reader).
    if (m_overlayRendering) {
        m_ffmpegResult = resultCode;
        if (resultCode != 0)
            m_overlayRendering->cancel();
        return;
    }
    ffmpegEnded(resultCode);
}

void ExportQueueItem::ffmpegEnded(int resultCode)
{
    m_ffmpegResult.reset();
    if (m_overlayFailure) {
        end(Outcome::Failed, *m_overlayFailure);
        return;
    }
    if (m_wantsToCancelExport) {
        end(Outcome::Cancelled);
        return;
    }
    if (resultCode != 0) {
        const QString &lastLine = m_ffmpegLastLine;
        end(Outcome::Failed,
            exportError(109, lastLine.isEmpty() ? tr("Export failed") : tr("Export failed: %1").arg(lastLine)));
        return;
    }
    finish();
}

void ExportQueueItem::finish()
{
    saveLog();
    QFile::remove(overlayPath());

    Error openError;
    std::unique_ptr<MP4File> file = MP4File::initWithFilePath(m_outfilePath, &openError);
    if (!file) {
        end(Outcome::Completed);
        return;
    }
    // The tagging layer reports its own progress from 0; the run's full bar is not its start.
    showStage(State::Postprocessing, tr("Postprocessing..."), 0);
    file->setDelegate(this);
    const ExportTagValues values = ExportTagValues::fromItem(*this);
    // What the worker leaves for this job: written by the worker, read here after it has
    // finished, each under the lock.
    struct Result {
        std::mutex mutex;
        bool saved = false;
        Error error;
    };
    auto result = std::make_shared<Result>();
    std::shared_ptr<MP4File> shared(std::move(file));
    m_tagging = QThread::create([shared, values, result] {
        applyExportTags(*shared, values);
        Error error;
        const bool saved = shared->save(&error);
        std::lock_guard lock(result->mutex);
        result->saved = saved;
        result->error = error;
    });
    connect(m_tagging, &QThread::finished, this, [this, shared, result] {
        bool saved = false;
        Error error;
        {
            std::lock_guard lock(result->mutex);
            saved = result->saved;
            error = result->error;
        }
        shared->setDelegate(nullptr);
        m_tagging->deleteLater();
        m_tagging = nullptr;
        if (!saved)
            qCInfo(lcExport, "Failed to save file: %s", qPrintable(error.localizedDescription()));
        taggingFinished(saved, error);
    });
    m_tagging->start(QThread::LowestPriority);
}

void ExportQueueItem::taggingFinished(bool saved, const Error &error)
{
    if (m_state != State::Postprocessing)
        return;
    if (saved) {
        end(Outcome::Completed);
    } else {
        // The output stays: ffmpeg wrote it whole, only its tags are missing.
        notifyWritten(true);
        m_powerAssertion.release();
        saveLog();
        closeOutputFile();
        errorProgress(error);
        Q_EMIT ended();
    }
}

void ExportQueueItem::end(Outcome outcome, const Error &error)
{
    m_powerAssertion.release();
    // A streamed overlay outliving the run stops (its end report finds the job ended).
    if (m_overlayRendering)
        m_overlayRendering->cancel();
    if (!error.localizedDescription().isEmpty())
        m_exportLog += error.localizedDescription() + QLatin1Char('\n');
    saveLog();
    QFile::remove(overlayPath());
    if (outcome != Outcome::Completed && hasOutputFile()) {
        if (isOwnOutput(m_outfilePath, m_outputFd))
            QFile::remove(m_outfilePath);
    }
    closeOutputFile();
    switch (outcome) {
    case Outcome::Completed:
        notifyWritten(false);
        finishProgress();
        break;
    case Outcome::Cancelled: cancelProgress(); break;
    case Outcome::Failed: errorProgress(error); break;
    }
    Q_EMIT ended();
}

void ExportQueueItem::saveLog()
{
    if (!m_logPath.isEmpty())
        return;
    const QString folder = ScratchFolder::logsFolder();
    if (folder.isEmpty())
        return;
    const QString path = folder + QLatin1Char('/') + exportLogFileName(QDateTime::currentDateTime());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(m_exportLog.toUtf8());
        if (!file.commit())
            qCInfo(lcExport, "Failed to save the export log %s", qPrintable(path));
    }
    setLogPath(path);
}

void ExportQueueItem::notifyWritten(bool tagsNotSaved) const
{
    const QString path = m_outfilePath;
    const QString name = QFileInfo(path).fileName();
    const QString title = tagsNotSaved ? tr("Export Failed") : tr("Export Completed");
    const QString body = tagsNotSaved ? tr("%1 was exported, but its tags could not be saved.").arg(name)
                                      : tr("%1 was exported successfully.").arg(name);
    Notifications::post(title, body, tr("Reveal"), [path] { Workspace::revealFile(path); });
}
