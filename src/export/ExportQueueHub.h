#pragma once
// The application-wide export queue: an ordered, observable list of jobs worked on strictly
// one at a time. It renders a job's subtitle overlay, runs ffmpeg, saves the log, tags MP4
// output in the background and moves on to the next waiting job. One per process; the list
// and the current job are touched on the main thread only.
#include "platform/system/Error.h"
#include "platform/system/FfmpegRunner.h"
#include "platform/system/PowerAssertion.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>
#include <optional>

#include "export/SubtitleOverlayRenderer.h"

class ExportQueueItem;
class MP4File;
struct FfmpegArgumentsInput;
struct FfmpegArgumentsResult;

class ExportQueueHub : public QObject {
    Q_OBJECT
public:
    static ExportQueueHub &sharedInstance();

    const QList<ExportQueueItem *> &exportQueueItemsArray() const { return m_items; }
    ExportQueueItem *currentExportQueueItem() const { return m_current; }
    SubtitleOverlayRenderer *assetWriter() const { return m_assetWriter; }
    FfmpegRunner &runner() { return *m_runner; }

    // Takes ownership of `item`, appends it and starts it when the queue is idle.
    void addItem(ExportQueueItem *item);
    bool isBusy() const { return m_current != nullptr; }
    void checkQueueForWaitingItems();
    // Complete or waiting: removed (and deleted later); otherwise only flagged for cancel.
    void deleteItem(ExportQueueItem *item);
    void clearCompleteItems();

    // True when a job in the list that has not ended writes to `path`.
    bool isOutputPathQueued(const QString &path) const;
    // scratch folder / uuid.ap4h
    static QString overlayPathForItem(const ExportQueueItem *item);
    // "Export Log yyyy-MM-dd_H-mm-ss.txt" for `end`, local time.
    static QString exportLogFileName(const QDateTime &end);

    // What the argument builder needs from a job, read from its asset now.
    static FfmpegArgumentsInput argumentsInputForItem(const ExportQueueItem *item, bool overlayExists);

    // Stops whatever the job is doing right now (overlay rendering or the ffmpeg run).
    void cancelRunningWork(ExportQueueItem *item);
    // Quitting: waiting jobs are dropped and the running one is stopped and cleaned up (its
    // output and overlay removed) before this returns, without the event loop.
    void stopAllNow();

Q_SIGNALS:
    // Around every change of exportQueueItemsArray.
    void itemsAboutToChange();
    void itemsChanged();
    // A job reached Completed, Cancelled or Failed (after its state was set).
    void itemFinished(ExportQueueItem *item);
    // Nothing runs and no job waits.
    void queueIdle();

private:
    ExportQueueHub();

    // The steps of a job, in order. exportItem starts (or restarts, after its overlay is
    // rendered) `item`, which becomes the current job.
    void exportItem(ExportQueueItem *item);
    void renderSubtitleFileWithSize(const QSize &size);
    void processStarted();
    void processProgressed(const std::optional<FfmpegRunner::Statistics> &statistics);
    void processFinished(int resultCode);
    void cleanUpTemporaryFilesForCurrentExportQueueItem();
    void postProcessFile(std::unique_ptr<MP4File> file);
    void notifyAboutFinishedItem();

    enum class Outcome { Completed, Cancelled, Failed };
    // Ends the current job: saves its log, removes its overlay (and, unless Completed, the
    // output this job created), sets its end state and starts the next waiting one.
    void endCurrentJob(Outcome outcome, const Error &error = Error());
    void saveLog(ExportQueueItem *item);
    // An error when the scratch folder or the export folder lacks the room the job needs.
    static std::optional<Error> checkFreeSpaceForItem(const ExportQueueItem *item, const FfmpegArgumentsResult &args);
    void moveOn();

    QList<ExportQueueItem *> m_items;
    QPointer<ExportQueueItem> m_current;
    QPointer<SubtitleOverlayRenderer> m_assetWriter;
    FfmpegRunner *m_runner = nullptr;
    PowerAssertion m_powerAssertion;
};
