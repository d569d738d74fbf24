#pragma once
// "Synchronize with Audio" for one document window: the re-timing of a subtitle track to the
// movie's speech on a worker thread (with its own copy of the cues), a window-modal progress
// sheet that can cancel it, the result handed to the document as its operation, and the
// summary in the discreet alert; and "Revert Synchronization". Main thread.
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/Error.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <atomic>
#include <memory>

class Document;
class DocumentWindow;
class QMenu;

class SubtitleSyncController : public QObject {
    Q_OBJECT

public:
    // Works on `document`'s tracks and shows its sheet and alerts on `window` (neither owned).
    SubtitleSyncController(Document *document, DocumentWindow *window, QObject *parent = nullptr);
    // Cancels a synchronization still running; its result is then dropped.
    ~SubtitleSyncController() override;

    // A track with cues (not pictures) while no synchronization runs.
    bool canSynchronize(const FFSubtitleTrackPtr &track) const;
    bool isRunning() const { return bool(m_cancelled); }
    // Starts re-timing `track` to the speech of the movie's current audio track. Not waited
    // for: `finished` tells the end.
    void synchronize(const FFSubtitleTrackPtr &track);
    void revert(const FFSubtitleTrackPtr &track);
    // The progress sheet while a synchronization runs; null otherwise.
    QProgressDialog *progressDialog() const { return m_progress; }

    // "Synchronize with Audio" and, after one, "Revert Synchronization" for `track`.
    void addActions(QMenu *menu, const FFSubtitleTrackPtr &track);

Q_SIGNALS:
    // A synchronization ended: `changed` when the track's times were replaced; `message` is
    // what the alert (or the error) said; empty after a cancel.
    void finished(bool changed, const QString &message);

private:
    void showAlert(const QString &text);

    QPointer<Document> m_document;
    QPointer<DocumentWindow> m_window;
    QPointer<QProgressDialog> m_progress;
    std::shared_ptr<std::atomic_bool> m_cancelled; // set while a synchronization runs
};
