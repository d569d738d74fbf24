#include "export/ExportQueueHub.h"

#include "export/ExportQueueItem.h"
#include "export/FfmpegArguments.h"

#include <QFileInfo>

ExportQueueHub &ExportQueueHub::sharedInstance()
{
    static ExportQueueHub *hub = new ExportQueueHub();
    return *hub;
}

ExportQueueHub::ExportQueueHub() = default;

void ExportQueueHub::addItem(ExportQueueItem *item)
{
    if (!item || m_items.contains(item))
        return;
    item->setParent(this);
    connect(item, &ExportQueueItem::ended, this, [this, item] { itemEnded(item); });
    connect(item, &ExportQueueItem::removalRequested, this, [this, item] { removeItem(item); });
    Q_EMIT itemsAboutToChange();
    m_items.append(item);
    Q_EMIT itemsChanged();
    if (!isBusy())
        startItem(item);
}

void ExportQueueHub::startItem(ExportQueueItem *item)
{
    // Current before it starts: a job that ends at once is already the one that ends.
    m_current = item;
    item->start(m_work);
}

void ExportQueueHub::checkQueueForWaitingItems()
{
    if (isBusy())
        return;
    for (ExportQueueItem *item : std::as_const(m_items)) {
        if (item->waiting()) {
            startItem(item);
            return;
        }
    }
}

void ExportQueueHub::itemEnded(ExportQueueItem *item)
{
    if (item != m_current)
        return;
    m_current = nullptr;
    Q_EMIT itemFinished(item);
    checkQueueForWaitingItems();
    if (!m_current)
        Q_EMIT queueIdle();
}

void ExportQueueHub::deleteItem(ExportQueueItem *item)
{
    if (!item || !m_items.contains(item))
        return;
    if (item->complete() || item->waiting())
        removeItem(item);
    else
        item->askToCancel();
}

void ExportQueueHub::removeItem(ExportQueueItem *item)
{
    if (!m_items.contains(item) || !(item->complete() || item->waiting()))
        return;
    Q_EMIT itemsAboutToChange();
    m_items.removeAll(item);
    Q_EMIT itemsChanged();
    item->deleteLater();
}

void ExportQueueHub::clearCompleteItems()
{
    QList<ExportQueueItem *> kept;
    QList<ExportQueueItem *> dropped;
    for (ExportQueueItem *item : std::as_const(m_items)) {
        if (item->complete()) {
            item->releaseAsset();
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
        if (!item->complete() && QFileInfo(item->outfilePath()).absoluteFilePath() == wanted)
            return true;
    }
    return false;
}

FfmpegArgumentsInput ExportQueueHub::argumentsInputForItem(const ExportQueueItem *item, bool overlayExists)
{
    return item->argumentsInput(item->overlayPath(), overlayExists);
}

void ExportQueueHub::stopAllNow()
{
    for (ExportQueueItem *item : QList<ExportQueueItem *>(m_items)) {
        if (item->waiting())
            deleteItem(item);
    }
    if (ExportQueueItem *item = m_current)
        item->stopNow();
}
