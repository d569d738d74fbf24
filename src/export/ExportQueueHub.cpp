/*
 * Runs export jobs one at a time, from a waiting item to a finished, failed or cancelled one.
 * exportItem() checks the job, claims its output file and either has the subtitles rendered, after
 * which it is run again for the same item, or starts ffmpeg. The end of the ffmpeg run leads to
 * processFinished() and then to tagging on a worker thread, while a failure or cancel goes to
 * endCurrentJob(). These paths end in moveOn(), which starts the next waiting item. m_current
 * names the job they all act on, so it must stay set until moveOn().
 */
#include "export/ExportQueueHub.h"

#include "export/ExportQueueItem.h"
#include "export/ExportSpace.h"
#include "export/ExportTagging.h"
#include "export/FfmpegArguments.h"
#include "export/SubtitleOverlayRenderer.h"
#include "platform/mp4/MP4File.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/system/Logging.h"
#include "platform/system/Notifications.h"
#include "platform/system/ScratchFolder.h"
#include "platform/system/Workspace.h"
#include "subtitles/Formatting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ExportQueueHub", text);
}

// Creates `path` as a new, empty file and returns it open (-1 on failure); fails when
// anything is there already, so an existing file is never overwritten.
int createOutputExclusively(const QString &path, Error *error)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the test and the creation one step, so no other program can slip a file in
    // between, and it refuses a symbolic link too. O_CLOEXEC keeps the descriptor out of the
    // ffmpeg process.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        return fd;
    // Saved at once: the calls below may change errno.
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
    // Device and inode together identify a file, and the open descriptor keeps the inode from
    // being given to a new file even if the name is deleted. lstat() doesn't follow links, so a
    // link put at the path fails the regular-file test.
    struct stat here {}, own {};
    return fd >= 0 && ::fstat(fd, &own) == 0 && ::lstat(QFile::encodeName(path).constData(), &here) == 0
        && S_ISREG(here.st_mode) && here.st_dev == own.st_dev && here.st_ino == own.st_ino;
}

Error exportError(int code, const QString &description)
{
    return Error::make(Error::appDomain(), code, description);
}

} // namespace

ExportQueueHub &ExportQueueHub::sharedInstance()
{
    // Allocated and not deleted, so the hub is still there while static objects are destroyed at
    // exit.
    static ExportQueueHub *hub = new ExportQueueHub();
    return *hub;
}

ExportQueueHub::ExportQueueHub() : m_runner(new FfmpegRunner(this))
{
    connect(m_runner, &FfmpegRunner::logMessage, this, [this](const QString &text) {
        if (m_current)
            m_current->m_exportLog += text;
    });
    connect(m_runner, &FfmpegRunner::statisticsReported, this,
            [this](const FfmpegRunner::Statistics &s) { processProgressed(s); });
    connect(m_runner, &FfmpegRunner::finished, this, &ExportQueueHub::processFinished);
}

void ExportQueueHub::addItem(ExportQueueItem *item)
{
    if (!item || m_items.contains(item))
        return;
    // The hub becomes the owner. Starting comes after the list change is announced, since
    // exportItem() can fail the job and emit itemFinished before it returns.
    item->setParent(this);
    Q_EMIT itemsAboutToChange();
    m_items.append(item);
    Q_EMIT itemsChanged();
    if (!isBusy())
        exportItem(item);
}

void ExportQueueHub::checkQueueForWaitingItems()
{
    for (ExportQueueItem *item : std::as_const(m_items)) {
        if (item->waiting()) {
            // Returning right after matters: a job that fails its first checks comes back here
            // through moveOn() and starts the next one before this call returns. Such an item has
            // left the waiting state, so it isn't picked twice.
            exportItem(item);
            return;
        }
    }
}

void ExportQueueHub::deleteItem(ExportQueueItem *item)
{
    if (!item || !m_items.contains(item))
        return;
    // A job in progress is only asked to cancel and stays in the list, since its renderer, ffmpeg
    // run or tagging has yet to report its end.
    if (item->complete() || item->waiting()) {
        Q_EMIT itemsAboutToChange();
        m_items.removeAll(item);
        Q_EMIT itemsChanged();
        item->deleteLater();
    } else {
        item->setWantsToCancelExport(true);
    }
}

void ExportQueueHub::clearCompleteItems()
{
    QList<ExportQueueItem *> kept;
    QList<ExportQueueItem *> dropped;
    for (ExportQueueItem *item : std::as_const(m_items)) {
        if (item->complete()) {
            // Lets go of the movie now, since deleteLater() keeps the item itself until control
            // returns to the event loop.
            item->m_snapshot.asset.reset();
            dropped.append(item);
        } else {
            kept.append(item);
        }
    }
    Q_EMIT itemsAboutToChange();
    m_items = kept;
    Q_EMIT itemsChanged();
    for (ExportQueueItem *item : std::as_const(dropped))
        item->deleteLater();
}

bool ExportQueueHub::isOutputPathQueued(const QString &path) const
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (const ExportQueueItem *item : m_items) {
        // Paths are compared as absolute text, so "out.mp4" with /home/a as working directory
        // matches "/home/a/out.mp4", but a symbolic link to the same file doesn't. Finished items
        // no longer hold their path.
        if (!item->complete() && QFileInfo(item->outfilePath()).absoluteFilePath() == wanted)
            return true;
    }
    return false;
}

QString ExportQueueHub::overlayPathForItem(const ExportQueueItem *item)
{
    // Within the scratch folder the name depends on the uuid alone, so both passes of exportItem()
    // and the clean-up arrive at the same file.
    return ScratchFolder::path() + QLatin1Char('/') + item->uuid() + QStringLiteral(".ap4h");
}

QString ExportQueueHub::exportLogFileName(const QDateTime &end)
{
    // The hour has no leading zero, while minutes and seconds do: 09:07:02 ends the name with
    // "_9-07-02.txt".
    return QStringLiteral("Export Log %1.txt").arg(end.toString(QStringLiteral("yyyy-MM-dd_H-mm-ss")));
}

FfmpegArgumentsInput ExportQueueHub::argumentsInputForItem(const ExportQueueItem *item, bool overlayExists)
{
    return item->argumentsInput(overlayPathForItem(item), overlayExists);
}

void ExportQueueHub::exportItem(ExportQueueItem *item)
{
    if (!item)
        return;
    // The overlay file tells the passes apart: absent on the first, present when the renderer has
    // finished and its handler calls this again.
    const bool overlayExists = QFileInfo::exists(overlayPathForItem(item));
    // Set before the checks, because endCurrentJob() works on m_current and would have no job to
    // end without it.
    m_current = item;
    item->setState(ExportQueueItem::State::Starting);
    item->m_exportLog.clear();

    const ExportPreset *preset = item->snapshot().preset.get();
    if (!preset || preset->ffmpegArguments.isEmpty()) {
        endCurrentJob(Outcome::Failed, exportError(104, tr("Export failed: the preset has no ffmpeg arguments.")));
        return;
    }
    // A movie deleted or moved while its job waited: said before any subtitles are rendered.
    if (!QFileInfo::exists(item->snapshot().moviePath)) {
        endCurrentJob(Outcome::Failed,
                      exportError(111, tr("Export failed: the movie \u201c%1\u201d is no longer there.")
                                           .arg(QDir::toNativeSeparators(item->snapshot().moviePath))));
        return;
    }
    const FFAsset *asset = item->snapshot().asset.get();
    if (!asset || !asset->hasVideo() || asset->naturalSize().toSize().isEmpty()) {
        endCurrentJob(Outcome::Failed,
                      exportError(105, tr("Export failed: \u201c%1\u201d has no video to export.")
                                           .arg(QFileInfo(item->snapshot().moviePath).fileName())));
        return;
    }

    const FfmpegArgumentsResult args = buildFfmpegArguments(argumentsInputForItem(item, overlayExists));
    if (item->wantsToCancelExport()) {
        endCurrentJob(Outcome::Cancelled);
        return;
    }
    // The first pass checks the room for the overlay and the output; the restart after the
    // overlay finds it checked.
    if (!overlayExists && !item->hasOutputFile()) {
        if (std::optional<Error> lacking = checkFreeSpaceForItem(item, args)) {
            endCurrentJob(Outcome::Failed, *lacking);
            return;
        }
    }
    // The output name is taken before the overlay is rendered: a folder that can't be written
    // to fails the job at once, and nothing else can take the name meanwhile.
    if (!item->hasOutputFile()) {
        Error error;
        // The descriptor stays open on the item until the job ends; isOwnOutput() needs it to
        // recognise the file.
        item->m_outputFd = createOutputExclusively(item->outfilePath(), &error);
        if (!item->hasOutputFile()) {
            endCurrentJob(Outcome::Failed, error);
            return;
        }
    }
    if (args.needsOverlay) {
        if (args.renderSize.isEmpty()) {
            endCurrentJob(Outcome::Failed,
                          exportError(106, tr("Export failed: the output picture has no size (%1x%2).")
                                               .arg(args.renderSize.width())
                                               .arg(args.renderSize.height())));
            return;
        }
        renderSubtitleFileWithSize(args.renderSize);
        return;
    }

    // ffmpeg writes over whatever is at the path: it must still be the file this job made.
    if (!isOwnOutput(item->outfilePath(), item->m_outputFd)) {
        // Closed before ending, so that endCurrentJob() has no output of this job to remove.
        item->closeOutputFile();
        endCurrentJob(Outcome::Failed,
                      exportError(112, tr("Export failed: another file took the place of \u201c%1\u201d and was left untouched.")
                                           .arg(QFileInfo(item->outfilePath()).fileName())));
        return;
    }
    // The output file exists now (this job made it): ffmpeg must be allowed to write into it.
    QStringList arguments = args.arguments;
    if (!arguments.contains(QStringLiteral("-y")))
        arguments.prepend(QStringLiteral("-y"));
    // Before start(), so that a run ending at once can't have its final state overwritten, or the
    // power hold taken again after its release.
    processStarted();
    m_runner->start(arguments);
}

std::optional<Error> ExportQueueHub::checkFreeSpaceForItem(const ExportQueueItem *item, const FfmpegArgumentsResult &args)
{
    const ExportSnapshot &s = item->snapshot();
    qint64 overlayBytes = 0;
    if (args.needsOverlay && s.asset && s.asset->currentSubtitleTrack()) {
        const FFSubtitleTrackPtr track = s.asset->currentSubtitleTrack();
        const FFSubtitleStyleConstPtr style = track->subtitleStyle();
        overlayBytes = estimatedOverlayBytes(track->subtitlesArray(), s.asset->duration(), args.renderSize,
                                             style ? style->scaleFactor() : 0.05);
    }
    // Width and height are chosen separately: outW 1920, outH 800, padW 0 and padH 1080 give
    // 1920x1080.
    const QSize outputSize(args.padW > 0 ? args.padW : args.outW, args.padH > 0 ? args.padH : args.outH);
    const qint64 outputBytes = estimatedOutputBytes(s.preset ? s.preset->ffmpegArguments : QString(), outputSize,
                                                    s.asset ? s.asset->duration() : 0, QFileInfo(s.moviePath).size());
    qCInfo(lcExport, "Room needed: overlay %lld bytes, output %lld bytes", qlonglong(overlayBytes), qlonglong(outputBytes));
    return checkFreeSpace(ScratchFolder::path(), overlayBytes, QFileInfo(item->outfilePath()).absolutePath(), outputBytes);
}

void ExportQueueHub::renderSubtitleFileWithSize(const QSize &size)
{
    // The callbacks below run later, when the item may have been deleted; the QPointer is null
    // then.
    QPointer<ExportQueueItem> item = m_current.data();
    if (!item)
        return;
    const QString overlayPath = overlayPathForItem(item);
    if (ScratchFolder::ensure().isEmpty()) {
        endCurrentJob(Outcome::Failed, exportError(107, tr("Export failed: the scratch folder \u201c%1\u201d can't be created, "
                                                                 "or isn't a private folder of yours.")
                                                                  .arg(QDir::toNativeSeparators(ScratchFolder::path()))));
        return;
    }
    // The end of the rendering is judged partly by this file's existence, so a leftover mustn't
    // pass for the new one.
    QFile::remove(overlayPath);
    item->showStage(ExportQueueItem::State::Rendering, tr("Rendering Subtitles..."), 0);
    const SubtitleOverlayRenderer::Request request = item->overlayRequest(QSizeF(size), overlayPath);

    // Frees the previous job's renderer. One that is still winding down after a cancel is left
    // alone, as a child of the hub.
    if (m_assetWriter && !m_assetWriter->isRunning())
        m_assetWriter->deleteLater();
    auto *writer = new SubtitleOverlayRenderer(this);
    m_assetWriter = writer;
    connect(writer, &SubtitleOverlayRenderer::progressChanged, this, [item](float p) {
        if (item && item->rendering())
            item->setProgress(double(p));
    });
    connect(writer, &SubtitleOverlayRenderer::finished, this, [this, item, overlayPath](bool ok, const Error &error) {
        // Reports of a job that has already ended, such as one stopped by stopAllNow(), must not
        // touch the job that is current now.
        if (!item || m_current != item)
            return;
        qCInfo(lcExport, "assetWriter finished writing...");
        // Asked before ok, as a cancelled rendering also reports failure.
        if (item->wantsToCancelExport()) {
            endCurrentJob(Outcome::Cancelled);
            return;
        }
        if (!ok || !QFileInfo::exists(overlayPath)) {
            const QString why = error.localizedDescription();
            endCurrentJob(Outcome::Failed,
                          exportError(108, why.isEmpty() ? tr("Export failed: the subtitles could not be rendered.")
                                                         : tr("Export failed: %1").arg(why)));
            return;
        }
        item->setProgress(1);
        exportItem(item);
    });
    writer->start(request);
}

void ExportQueueHub::processStarted()
{
    m_powerAssertion.hold(tr("Lumivane is exporting"));
    if (!m_current)
        return;
    // The ffmpeg run counts from nothing; the finished overlay's full bar is not its progress,
    // and "Waiting..." or "Rendering Subtitles..." is not what it does until its first report.
    m_current->m_exportStartDate = QDateTime::currentDateTime();
    m_current->showStage(ExportQueueItem::State::Exporting, tr("Exporting..."), 0);
}

void ExportQueueHub::processProgressed(const std::optional<FfmpegRunner::Statistics> &statistics)
{
    ExportQueueItem *item = m_current;
    if (!item)
        return;
    const double duration = item->snapshot().asset ? item->snapshot().asset->duration() : 0;
    if (!statistics)
        return;
    // Clamped first, as converting a negative float to an unsigned type is undefined.
    item->setExportFPS(quint64(std::max(0.0f, statistics->fps)));
    if (statistics->outTimeMs > 0) {
        // In milliseconds, like outTimeMs: a 90 s movie gives 90000, so 45000 written is half. An
        // unknown length, 0, goes to the other branch.
        const qint64 total = qint64(float(duration) * 1000);
        if (total > 0) {
            item->updateProgress(double(statistics->outTimeMs) / double(total));
        } else {
            // A movie of unknown length (a recording streamed to disk): no fraction, but how
            // much has been exported so far.
            item->setProgressInfo(tr("Exported so far: %1.").arg(durationStringWithFractions(statistics->outTimeMs / 1000.0)));
        }
    }
}

void ExportQueueHub::processFinished(int resultCode)
{
    m_powerAssertion.release();
    ExportQueueItem *item = m_current;
    if (!item)
        return;
    // Tested before the result code, since a cancelled run ends with a non-zero one and would
    // count as failed.
    if (item->wantsToCancelExport()) {
        endCurrentJob(Outcome::Cancelled);
        return;
    }
    if (resultCode != 0) {
        const QString line = m_runner->lastErrorLine();
        endCurrentJob(Outcome::Failed, exportError(109, line.isEmpty() ? tr("Export failed")
                                                                       : tr("Export failed: %1").arg(line)));
        return;
    }

    saveLog(item);
    cleanUpTemporaryFilesForCurrentExportQueueItem();

    Error openError;
    std::unique_ptr<MP4File> file = MP4File::initWithFilePath(item->outfilePath(), &openError);
    if (file) {
        file->setDelegate(item);
        postProcessFile(std::move(file));
        return;
    }
    notifyAboutFinishedItem();
    item->finishProgress();
    moveOn();
}

void ExportQueueHub::cleanUpTemporaryFilesForCurrentExportQueueItem()
{
    if (m_current)
        QFile::remove(overlayPathForItem(m_current));
}

void ExportQueueHub::postProcessFile(std::unique_ptr<MP4File> file)
{
    QPointer<ExportQueueItem> item = m_current.data();
    if (!item)
        return;
    // The tagging layer reports its own progress from 0; the run's full bar is not its start.
    item->showStage(ExportQueueItem::State::Postprocessing, tr("Postprocessing..."), 0);

    // Copied before the worker starts, so that applyExportTags() gets values of its own instead of
    // reading the item from another thread.
    const ExportTagValues values = ExportTagValues::fromItem(*item);
    // Shared by the worker's function and the queued one, so the file lives until both are done
    // with it.
    std::shared_ptr<MP4File> shared(std::move(file));
    QThread *worker = QThread::create([this, shared, values, item] {
        applyExportTags(*shared, values);
        Error error;
        const bool saved = shared->save(&error);
        if (!saved)
            qCInfo(lcExport, "Failed to save file: %s", qPrintable(error.localizedDescription()));
        // Queued to the hub's thread, where the item and m_current may be used. The delegate is
        // cleared before the item check, since it points at the item and mustn't outlast it.
        QMetaObject::invokeMethod(this, [this, shared, item, saved, error] {
            shared->setDelegate(nullptr);
            if (!item || m_current != item)
                return;
            notifyAboutFinishedItem();
            if (saved)
                item->finishProgress();
            else
                item->errorProgress(error);
            moveOn();
        }, Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowestPriority);
}

void ExportQueueHub::notifyAboutFinishedItem()
{
    if (!m_current)
        return;
    // The path is copied for the Reveal action, which may be chosen after the item is gone. It
    // comes from m_current, so this has to run before moveOn().
    const QString path = m_current->outfilePath();
    Notifications::post(tr("Export Completed"), tr("%1 was exported successfully.").arg(QFileInfo(path).fileName()),
                        tr("Reveal"), [path] { Workspace::revealFile(path); });
}

void ExportQueueHub::cancelRunningWork(ExportQueueItem *item)
{
    // Ends no job itself: the renderer or ffmpeg reports its end, and that handler sees the wish
    // to cancel and ends the job. A waiting item isn't current and is left alone.
    if (!item || item != m_current)
        return;
    if (item->rendering() && m_assetWriter)
        m_assetWriter->cancel();
    m_runner->cancel();
}

void ExportQueueHub::stopAllNow()
{
    // Waiting items go first, or ending the current job would start the next of them. The loop
    // walks a copy because deleteItem() changes m_items.
    for (ExportQueueItem *item : QList<ExportQueueItem *>(m_items)) {
        if (item->waiting())
            deleteItem(item);
    }
    ExportQueueItem *item = m_current;
    if (!item)
        return;
    item->setWantsToCancelExport(true);
    if (m_assetWriter)
        m_assetWriter->cancel();
    // Ends the run at once; its end report cancels the job.
    m_runner->stopNow();
    // Rendering, or between two steps: nothing else will end the job now.
    if (m_current == item && !m_runner->isRunning() && item->state() != ExportQueueItem::State::Postprocessing)
        endCurrentJob(Outcome::Cancelled);
}

void ExportQueueHub::saveLog(ExportQueueItem *item)
{
    // One log per job: a second call finds the path set and leaves the file as it is.
    if (!item->logPath().isEmpty())
        return;
    const QString folder = ScratchFolder::logsFolder();
    if (folder.isEmpty())
        return;
    const QString path = folder + QLatin1Char('/') + exportLogFileName(QDateTime::currentDateTime());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(item->m_exportLog.toUtf8());
        if (!file.commit())
            qCInfo(lcExport, "Failed to save the export log %s", qPrintable(path));
    }
    item->setLogPath(path);
}

void ExportQueueHub::endCurrentJob(Outcome outcome, const Error &error)
{
    m_powerAssertion.release();
    ExportQueueItem *item = m_current;
    if (!item)
        return;
    // Added before saveLog(), so that the log file ends with the reason.
    if (!error.localizedDescription().isEmpty())
        item->m_exportLog += error.localizedDescription() + QLatin1Char('\n');
    saveLog(item);
    cleanUpTemporaryFilesForCurrentExportQueueItem();
    // A failed or cancelled job leaves no partial output, but a file that another program put at
    // the path is kept.
    if (outcome != Outcome::Completed && item->hasOutputFile()) {
        if (isOwnOutput(item->outfilePath(), item->m_outputFd))
            QFile::remove(item->outfilePath());
        item->closeOutputFile();
    }
    switch (outcome) {
    case Outcome::Completed:
        item->finishProgress();
        break;
    case Outcome::Cancelled:
        item->cancelProgress();
        break;
    case Outcome::Failed:
        item->errorProgress(error);
        break;
    }
    moveOn();
}

void ExportQueueHub::moveOn()
{
    ExportQueueItem *ended = m_current;
    // Cleared before itemFinished is emitted, so listeners are told of the end with the job no
    // longer current. A completed output is only closed here, not removed.
    m_current = nullptr;
    if (ended) {
        ended->closeOutputFile();
        Q_EMIT itemFinished(ended);
    }
    checkQueueForWaitingItems();
    if (!m_current)
        Q_EMIT queueIdle();
}
