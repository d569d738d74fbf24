#pragma once
// The application-wide export queue: an ordered, observable list of jobs worked on strictly
// one at a time. It starts the first waiting job when it is idle and the next one when a job
// ends; each job does its own steps (ExportQueueItem). One per process; the list and the
// current job are touched on the main thread only.
#include "export/ExportJobWork.h"

#include <QList>
#include <QObject>
#include <QPointer>

class ExportQueueItem;
struct FfmpegArgumentsInput;

class ExportQueueHub : public QObject {
    Q_OBJECT
public:
    static ExportQueueHub &sharedInstance();

    const QList<ExportQueueItem *> &exportQueueItemsArray() const { return m_items; }
    ExportQueueItem *currentExportQueueItem() const { return m_current; }

    // Takes ownership of `item`, appends it and starts it when the queue is idle.
    void addItem(ExportQueueItem *item);
    bool isBusy() const { return m_current != nullptr; }
    // Starts the first waiting job when none runs.
    void checkQueueForWaitingItems();
    // Complete or waiting: removed (and deleted later); otherwise only asked to cancel.
    void deleteItem(ExportQueueItem *item);
    void clearCompleteItems();

    // True when a job in the list that has not ended writes to `path`.
    bool isOutputPathQueued(const QString &path) const;

    // What the argument builder needs from a job, read from its asset now.
    static FfmpegArgumentsInput argumentsInputForItem(const ExportQueueItem *item, bool overlayExists);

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

    void startItem(ExportQueueItem *item);
    void itemEnded(ExportQueueItem *item);
    void removeItem(ExportQueueItem *item);

    QList<ExportQueueItem *> m_items;
    QPointer<ExportQueueItem> m_current;
    ExportJobWork m_work = ExportJobWork::standard();
};
