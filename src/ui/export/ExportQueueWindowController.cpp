/*
 * Keeps the one export queue window in step with the hub's job list and holds back quitting until
 * running exports have stopped. A change of the list runs reloadRows(), which matches rows to jobs
 * and ends in updateSummary(); a change inside a row goes straight to updateSummary(), which sets
 * the title, the Clear button and the launcher entry. Geometry and visibility pass through
 * Settings, so releaseShared() has to save before it deletes. confirmQuit() asks, cancelAllThen()
 * cancels and waits, and m_quitAlert and m_quitting keep a second request from starting this
 * again.
 */
#include "ui/export/ExportQueueWindowController.h"

#include "export/ExportQueueHub.h"
#include "export/ExportQueueItem.h"
#include "platform/system/LauncherEntry.h"
#include "settings/Settings.h"
#include "ui/export/ExportQueueRowView.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

ExportQueueWindowController *&sharedPointer()
{
    static ExportQueueWindowController *shared = nullptr;
    return shared;
}

bool isRunning(const ExportQueueItem *item) { return !item->waiting() && !item->complete(); }

} // namespace

QString ExportQueueSummary::text() const
{
    if (!busy)
        return ExportQueueWindowController::tr("Export Queue");
    // int() cuts the fraction off rather than rounding, so 0.999 shows as 99 %.
    return ExportQueueWindowController::tr("Exporting %1 of %2 — %3 %")
        .arg(position)
        .arg(count)
        .arg(qBound(0, int(fraction * 100), 100));
}

ExportQueueSummary summarizeExportQueue(const QList<ExportQueueItem *> &items)
{
    ExportQueueSummary summary;
    summary.count = int(items.size());
    double done = 0;
    for (int i = 0; i < items.size(); ++i) {
        const ExportQueueItem *item = items.at(i);
        if (item->complete()) {
            done += 1;
            continue;
        }
        ++summary.unfinished;
        // Only the first running job gives the position and adds progress. Example: job 1 ended,
        // job 2 exporting at 0.5, job 3 waiting: done is 1.5, the fraction 0.5, and the title
        // reads "Exporting 2 of 3 — 50 %".
        if (isRunning(item) && !summary.busy) {
            summary.busy = true;
            summary.position = i + 1;
            // The overlay's progress is not the export's: the job counts from its ffmpeg run,
            // and while tagging (its bar then shows activity) the ffmpeg run is done.
            if (item->state() == ExportQueueItem::State::Exporting)
                done += qBound(0.0, item->progress(), 1.0);
            else if (item->state() == ExportQueueItem::State::Postprocessing)
                done += 1;
        }
    }
    summary.fraction = summary.count > 0 ? done / summary.count : 0;
    return summary;
}

ExportQueueWindowController &ExportQueueWindowController::sharedWindowController()
{
    ExportQueueWindowController *&shared = sharedPointer();
    if (!shared)
        shared = new ExportQueueWindowController;
    return *shared;
}

bool ExportQueueWindowController::hasSharedWindowController() { return sharedPointer() != nullptr; }

void ExportQueueWindowController::releaseShared()
{
    ExportQueueWindowController *&shared = sharedPointer();
    if (!shared)
        return;
    // Saved while the window still exists and isVisible() still tells whether it was open; the
    // null afterwards lets a later sharedWindowController() make a new one.
    shared->saveWindowState();
    delete shared;
    shared = nullptr;
}

void ExportQueueWindowController::restoreWindowAtLaunch()
{
    if (Settings::instance().boolValue(SettingsKeys::exportQueueWindowVisible))
        sharedWindowController().show();
}

ExportQueueWindowController::ExportQueueWindowController(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ExportQueueWindow"));
    setAttribute(Qt::WA_QuitOnClose, false);

    auto *rowsHolder = new QWidget;
    m_rowsLayout = new QVBoxLayout(rowsHolder);
    m_rowsLayout->setContentsMargins(6, 6, 6, 6);
    m_rowsLayout->setSpacing(6);
    m_emptyLabel = new QLabel(tr("No exports"), rowsHolder);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setEnabled(false);
    // reloadRows() inserts rows from index 0, so this label and the stretch are pushed down behind
    // them.
    m_rowsLayout->addWidget(m_emptyLabel);
    m_rowsLayout->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(rowsHolder);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    m_clearButton = new QPushButton(tr("Clear"), this);
    m_clearButton->setAccessibleName(tr("Clear"));
    m_clearButton->setToolTip(tr("Remove every ended export from the list"));
    connect(m_clearButton, &QPushButton::clicked, this, [] { ExportQueueHub::sharedInstance().clearCompleteItems(); });

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_clearButton);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->addWidget(scroll, 1);
    auto *bottomMargins = new QWidget(this);
    bottomMargins->setLayout(bottom);
    bottom->setContentsMargins(8, 0, 8, 0);
    column->addWidget(bottomMargins);

    const QByteArray geometry = Settings::instance().dataValue(SettingsKeys::exportQueueWindowGeometry);
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(520, 380);

    ExportQueueHub &hub = ExportQueueHub::sharedInstance();
    connect(&hub, &ExportQueueHub::itemsChanged, this, &ExportQueueWindowController::reloadRows);
    // The signal reports later changes only; jobs already queued need this first fill.
    reloadRows();
}

void ExportQueueWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
}

void ExportQueueWindowController::saveWindowState() const
{
    Settings &settings = Settings::instance();
    settings.setValue(SettingsKeys::exportQueueWindowGeometry, saveGeometry());
    settings.setValue(SettingsKeys::exportQueueWindowVisible, isVisible());
}

void ExportQueueWindowController::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    Settings &settings = Settings::instance();
    settings.setValue(SettingsKeys::exportQueueWindowGeometry, saveGeometry());
    // Written as false outright: during the close event isVisible() is still true, so
    // saveWindowState() would record an open window.
    settings.setValue(SettingsKeys::exportQueueWindowVisible, false);
    Q_EMIT closedByUser();
}

QList<ExportQueueRowView *> ExportQueueWindowController::rows() const
{
    QList<ExportQueueRowView *> ordered;
    // m_rows is a hash without order, so the hub's list sets the order; a job that has no row is
    // left out.
    for (ExportQueueItem *item : ExportQueueHub::sharedInstance().exportQueueItemsArray()) {
        if (ExportQueueRowView *row = m_rows.value(item))
            ordered.append(row);
    }
    return ordered;
}

ExportQueueRowView *ExportQueueWindowController::rowFor(const ExportQueueItem *item) const
{
    return m_rows.value(item);
}

void ExportQueueWindowController::reloadRows()
{
    const QList<ExportQueueItem *> &items = ExportQueueHub::sharedInstance().exportQueueItemsArray();
    // Rows of jobs that left the list.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // The key is compared as an address and not dereferenced, since the job may already be
        // deleted. The cast only matches the list's element type.
        if (!items.contains(const_cast<ExportQueueItem *>(it.key()))) {
            // Later: the row's own button may be what removed its job.
            it.value()->hide();
            it.value()->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // New rows, then every row in list order above the stretch.
    for (ExportQueueItem *item : items) {
        if (m_rows.contains(item))
            continue;
        // Made without a parent; insertWidget() below gives it to the widget that holds the
        // layout.
        auto *row = new ExportQueueRowView(item);
        connect(row, &ExportQueueRowView::rowChanged, this, &ExportQueueWindowController::updateSummary);
        m_rows.insert(item, row);
    }
    int index = 0;
    for (ExportQueueItem *item : items) {
        ExportQueueRowView *row = m_rows.value(item);
        // Taking each row out and putting it back at a rising index makes the layout follow the
        // list even after a reorder: two jobs end up at 0 and 1, the empty label at 2, the stretch
        // at 3.
        m_rowsLayout->removeWidget(row);
        m_rowsLayout->insertWidget(index++, row);
    }
    m_emptyLabel->setVisible(items.isEmpty());
    // Rows join the focus chain as they are made, after the window's Clear: it goes last.
    if (!items.isEmpty())
        QWidget::setTabOrder(m_rows.value(items.last())->clearButton(), m_clearButton);
    updateSummary();
}

void ExportQueueWindowController::updateSummary()
{
    const QList<ExportQueueItem *> &items = ExportQueueHub::sharedInstance().exportQueueItemsArray();
    m_summary = summarizeExportQueue(items);
    setWindowTitle(m_summary.text());
    bool anyEnded = false;
    for (const ExportQueueItem *item : items)
        anyEnded = anyEnded || item->complete();
    m_clearButton->setEnabled(anyEnded);
    LauncherEntry::update(m_summary.fraction, m_summary.unfinished, m_summary.busy);
    Q_EMIT summaryChanged();
}

void ExportQueueWindowController::confirmQuit(std::function<void()> proceed)
{
    if (!ExportQueueHub::sharedInstance().isBusy()) {
        proceed();
        return;
    }
    // Comes before the check below, so a repeated quit request brings the open question back to
    // the front.
    showWindow();
    if (m_quitAlert || m_quitting)
        return; // already asking, or already stopping the exports
    auto *alert = new QMessageBox(this);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(tr("Quit"));
    alert->setText(tr("Are you sure you want to stop existing operations and quit?"));
    alert->setInformativeText(tr("If you choose to quit, any progress on running operations will be lost."));
    QPushButton *dontQuit = alert->addButton(tr("Don't Quit"), QMessageBox::RejectRole);
    QPushButton *quit = alert->addButton(tr("Quit"), QMessageBox::AcceptRole);
    dontQuit->setAccessibleName(dontQuit->text());
    quit->setAccessibleName(quit->text());
    alert->setDefaultButton(dontQuit);
    alert->setEscapeButton(dontQuit);
    alert->setWindowModality(Qt::WindowModal);
    m_quitAlert = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert, quit, proceed = std::move(proceed)]() mutable {
        // The buttons are custom, so the answer is read from the clicked button, not from the code
        // of finished().
        const bool quitting = alert->clickedButton() == quit;
        // Cleared by hand, because deleteLater() keeps the alert alive for a while and the
        // QPointer would still block a new question.
        m_quitAlert = nullptr;
        alert->deleteLater();
        if (quitting)
            cancelAllThen(std::move(proceed));
    });
    // The connection to finished() is already in place, so the presenter may answer at once.
    // open() does not block: confirmQuit() returns before the user has chosen.
    if (m_quitAlertPresenter)
        m_quitAlertPresenter(alert);
    else
        alert->open();
}

void ExportQueueWindowController::cancelAllThen(std::function<void()> proceed)
{
    // Set before any job is cancelled, so confirmQuit() shows no second alert while jobs wind
    // down.
    m_quitting = true;
    ExportQueueHub &hub = ExportQueueHub::sharedInstance();
    // Waiting jobs first, so that none starts when the running one ends.
    const QList<ExportQueueItem *> items = hub.exportQueueItemsArray();
    for (ExportQueueItem *item : items) {
        if (item->waiting())
            item->cancelExport();
    }
    for (ExportQueueItem *item : hub.exportQueueItemsArray()) {
        if (!item->complete() && !item->waiting())
            item->cancelExport();
    }
    // Holds when the cancels took effect at once or the exports ended while the alert was open;
    // waiting for itemFinished could then last forever.
    if (!hub.isBusy()) {
        m_quitting = false;
        proceed();
        return;
    }
    // The slot must disconnect itself, but its connection exists only once connect() has returned;
    // the shared holder carries it into the lambda.
    auto done = std::make_shared<QMetaObject::Connection>();
    *done = connect(&hub, &ExportQueueHub::itemFinished, this, [this, done, proceed = std::move(proceed)] {
        ExportQueueHub &hub = ExportQueueHub::sharedInstance();
        if (hub.isBusy())
            return;
        // Without this, a job that finishes later would call proceed() again.
        disconnect(*done);
        // Reset before proceed(), so that the callback finds quitting() false and no member is
        // touched after it.
        m_quitting = false;
        proceed();
    });
}
