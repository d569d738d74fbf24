/*
 * Re-times a subtitle track's cues to the movie's speech without blocking the main thread.
 * synchronize() gathers what the job needs on the main thread, runs retimeSubtitles in the global
 * thread pool, and posts progress and the result back through qApp. The shared flag m_cancelled
 * does two jobs: being set at all means a run is on, and its value tells the worker to stop. A
 * result is applied only if its run is still the current one, was not cancelled, and the document
 * still holds the track with the same cues. revert() goes straight to the document, with no
 * worker.
 */
#include "ui/document/SubtitleSyncController.h"

#include "document/Document.h"
#include "subtitles/retiming/SubtitleRetiming.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/widgets/QVDiscreetAlertView.h"

#include <QApplication>
#include <QMenu>
#include <QProgressDialog>
#include <QThreadPool>

#include <algorithm>

SubtitleSyncController::SubtitleSyncController(Document *document, DocumentWindow *window, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_window(window)
{
}

SubtitleSyncController::~SubtitleSyncController()
{
    // The worker is not waited for: it holds its own share of the flag, and its final call finds
    // `self` null and returns.
    if (m_cancelled)
        *m_cancelled = true;
    // The sheet is a child of the window, which may have deleted it already; the QPointer is then
    // null and this does nothing.
    delete m_progress.data();
}

// There is one flag for the whole controller, so a run on one track makes this false for the
// others too.
bool SubtitleSyncController::canSynchronize(const FFSubtitleTrackPtr &track) const
{
    // A styled script is drawn from its own events, which re-timed cues would leave behind.
    return track && track->kind() == SubtitleKind::TextCues && !track->subtitlesArray().isEmpty() && !isRunning()
        && m_document;
}

void SubtitleSyncController::addActions(QMenu *menu, const FFSubtitleTrackPtr &track)
{
    QPointer<SubtitleSyncController> self(this);
    QAction *synchronize = menu->addAction(tr("Synchronize with Audio"));
    synchronize->setObjectName(QStringLiteral("synchronizeWithAudioAction"));
    synchronize->setEnabled(canSynchronize(track));
    connect(synchronize, &QAction::triggered, this, [self, track] {
        if (self)
            self->synchronize(track);
    });
    Document *doc = m_document.data();
    if (doc && doc->canRevertSynchronization(track)) {
        QAction *revert = menu->addAction(tr("Revert Synchronization"));
        revert->setObjectName(QStringLiteral("revertSynchronizationAction"));
        connect(revert, &QAction::triggered, this, [self, track] {
            if (self)
                self->revert(track);
        });
    }
}

void SubtitleSyncController::synchronize(const FFSubtitleTrackPtr &track)
{
    if (!canSynchronize(track))
        return;
    Document *doc = m_document;
    FFAsset *asset = doc->asset();
    const QString moviePath = doc->fileURL();
    const int audioStream = asset && asset->currentAudioTrack() ? asset->currentAudioTrack()->streamIndex : -1;
    // The worker's own copy: the track may change or go while it runs. The cues are aligned
    // where the window shows them, the subtitle offset added: a track put in step by hand
    // stays as it is, and the result is shown in step with the offset still set.
    const double offset = doc->subtitlesTimeOffset();
    QList<FFSubtitleItemPtr> cues;
    // Copies the cues themselves, not just their pointers, so the shift leaves the track's own
    // times alone. With an offset of 2 s, a cue at 10-12 s goes to the worker as 12-14 s; if it is
    // aligned to 13-15 s, it comes back as 11-13 s.
    for (const FFSubtitleItemPtr &c : track->subtitlesArray()) {
        auto shown = std::make_shared<FFSubtitleItem>(*c);
        shown->begin_time += offset;
        shown->end_time += offset;
        cues.append(shown);
    }
    // The final step compares the track's cues with this list to see whether they were replaced
    // meanwhile.
    const QList<FFSubtitleItemPtr> original = track->subtitlesArray();

    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_cancelled = cancelled;
    m_progress = new QProgressDialog(tr("Synchronizing the subtitles with the movie's speech..."), tr("Cancel"), 0, 100,
                                     m_window);
    m_progress->setObjectName(QStringLiteral("synchronizationProgress"));
    m_progress->setWindowTitle(tr("Synchronize with Audio"));
    m_progress->setAccessibleName(m_progress->windowTitle());
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(0);
    // With auto-close and auto-reset on, reaching 100 would hide the sheet while the worker may
    // still be busy; the final step removes it instead.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setValue(0);
    // Only raises the flag: isRunning() stays true until the worker has returned and the final
    // step has run, so no second run starts in between.
    connect(m_progress, &QProgressDialog::canceled, this, [cancelled] { *cancelled = true; });
    m_progress->show();

    QPointer<SubtitleSyncController> self(this);
    QPointer<QProgressDialog> progress = m_progress;
    QThreadPool::globalInstance()->start(
        [self, progress, track, original, moviePath, audioStream, cues, offset, cancelled] {
            RetimingOptions options;
            options.audioStreamIndex = audioStream;
            // A bare pointer; the worker's lambda holds `cancelled` for the whole call and so
            // keeps the flag alive.
            options.cancelled = cancelled.get();
            auto lastPercent = std::make_shared<int>(-1);
            options.progress = [progress, lastPercent](double share) {
                // Shares of 0.374 and 0.379 both give 37, and the second posts nothing, so the
                // main thread's queue is not flooded.
                const int percent = std::clamp(int(share * 100), 0, 100);
                if (percent == *lastPercent)
                    return;
                *lastPercent = percent;
                QMetaObject::invokeMethod(
                    qApp,
                    [progress, percent] {
                        // Steps still queued when the sheet is cancelled or deleted arrive
                        // afterwards and must be ignored.
                        if (progress && !progress->wasCanceled())
                            progress->setValue(percent);
                    },
                    Qt::QueuedConnection);
            };
            auto result = std::make_shared<RetimingResult>();
            Error error;
            // The checks on the times as the file has them (cues all at 0 are no longer so once
            // moved by the offset).
            error = retimingInputError(original, 0);
            // An input error leaves retimeSubtitles uncalled and goes to the final step as the
            // failure.
            const bool ok = error.isNull() && retimeSubtitles(moviePath, cues, options, result.get(), &error);
            for (FFSubtitleItemPtr &c : result->subtitles) {
                // With an offset of 2 s, an aligned cue at 1.5-3 s would begin at -0.5 s: it
                // becomes 0-1 s. The end is held against the corrected begin, so a cue cannot end
                // before it starts.
                c->begin_time = std::max(0.0, c->begin_time - offset);
                c->end_time = std::max(c->begin_time, c->end_time - offset);
            }
            QMetaObject::invokeMethod(
                qApp,
                [self, track, original, ok, result, error, cancelled] {
                    // Compares the pointers, not the values: each run has a flag of its own, which
                    // identifies it.
                    if (!self || self->m_cancelled != cancelled)
                        return;
                    // Cleared before `finished` is emitted, so a receiver already sees isRunning()
                    // as false and can start another run.
                    self->m_cancelled.reset();
                    if (self->m_progress)
                        self->m_progress->deleteLater();
                    Document *doc = self->m_document.data();
                    // The track still held, with the cues the worker started from (not removed, not
                    // read again meanwhile). A cancel wins over a result that came back meanwhile.
                    const FFSubtitleTrackPtr held = doc ? doc->heldVersionOf(track) : nullptr;
                    const bool current = held && held->subtitlesArray() == original;
                    if (!ok || *cancelled || !current) {
                        // Only a real failure is presented; a cancel, or a track that changed or
                        // went away, ends with an empty message.
                        const bool quiet = *cancelled || error.code == RetimingCancelled || !current;
                        if (!quiet)
                            DocumentController::sharedDocumentController().presentError(error, self->m_window);
                        Q_EMIT self->finished(false, quiet ? QString() : error.localizedDescription());
                        return;
                    }
                    // Cues already in step leave the track untouched: the summary is still shown,
                    // but `finished` reports no change.
                    if (!result->alreadyInStep)
                        doc->synchronizeSubtitleTrack(held, result->subtitles);
                    self->showAlert(result->summary);
                    Q_EMIT self->finished(!result->alreadyInStep, result->summary);
                },
                Qt::QueuedConnection);
        });
}

void SubtitleSyncController::revert(const FFSubtitleTrackPtr &track)
{
    Document *doc = m_document.data();
    if (!doc || !doc->canRevertSynchronization(track))
        return;
    doc->revertSynchronization(track);
    showAlert(tr("Synchronization reverted"));
}

void SubtitleSyncController::showAlert(const QString &text)
{
    FFPlayerLayerView *view = m_window ? m_window->playerView() : nullptr;
    DocumentWindow *window = m_window.data();
    if (!view || !window)
        return;
    // In a window narrower than the maximum plus the inset, the alert shrinks with the window.
    const double maxWidth = std::min(SubtitleTracksController::alertMaximumWidth,
                                     static_cast<double>(window->width() - SubtitleTracksController::alertWindowInset));
    QVDiscreetAlertView::showDiscreetAlertWithText(text, view, maxWidth, QVDiscreetAlertView::displayTimeMs);
}
