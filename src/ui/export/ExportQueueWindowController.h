#pragma once
// The export queue window: one row per job of the application's export queue, a "Clear"
// button for the ended jobs, and the queue's summary in the title ("Exporting 2 of 3 — 41 %"),
// also shown on the task bar. One per process; its geometry and whether it is open are kept
// in the settings across launches. It also hosts the quit confirmation while exports run.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class ExportQueueItem;
class ExportQueueRowView;
class QLabel;
#include <QMessageBox>
class QPushButton;
class QVBoxLayout;

// The state of the whole queue, from its jobs in list order.
struct ExportQueueSummary {
    bool busy = false; // a job is rendering, exporting or being tagged
    int position = 0; // 1-based place of that job in the list
    int count = 0; // jobs in the list
    int unfinished = 0; // jobs waiting or running
    double fraction = 0; // of all listed jobs: ended ones count whole, the running one by its progress
    QString text() const;
};
ExportQueueSummary summarizeExportQueue(const QList<ExportQueueItem *> &items);

class ExportQueueWindowController : public QWidget {
    Q_OBJECT
public:
    static ExportQueueWindowController &sharedWindowController();
    static bool hasSharedWindowController();
    // Saves the window's state and deletes the shared instance (quitting).
    static void releaseShared();
    // At launch: opens the window when it was open at the last quit.
    static void restoreWindowAtLaunch();

    // Shows the window and brings it to the front.
    void showWindow();
    // Writes the geometry and whether the window is open to the settings.
    void saveWindowState() const;

    QList<ExportQueueRowView *> rows() const;
    ExportQueueRowView *rowFor(const ExportQueueItem *item) const;
    QPushButton *clearButton() const { return m_clearButton; }
    ExportQueueSummary summary() const { return m_summary; }

    // Quitting: with the queue busy, asks on this window whether to stop the exports; "Quit"
    // cancels every job and calls `proceed` once nothing runs any more (no partial output or
    // overlay is left); "Don't Quit" leaves everything running. Idle: calls `proceed` at once.
    void confirmQuit(std::function<void()> proceed);
    // Shows the quit alert; the default opens it as a sheet of this window. Tests replace it.
    using QuitAlertPresenter = std::function<void(QMessageBox *alert)>;
    void setQuitAlertPresenter(QuitAlertPresenter presenter) { m_quitAlertPresenter = std::move(presenter); }
    QMessageBox *quitAlert() const { return m_quitAlert; }
    bool quitting() const { return m_quitting; }

Q_SIGNALS:
    // The user closed the window.
    void closedByUser();
    void summaryChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit ExportQueueWindowController(QWidget *parent = nullptr);
    void reloadRows();
    void updateSummary();
    void cancelAllThen(std::function<void()> proceed);

    QVBoxLayout *m_rowsLayout = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QPushButton *m_clearButton = nullptr;
    QHash<const ExportQueueItem *, ExportQueueRowView *> m_rows;
    ExportQueueSummary m_summary;
    QuitAlertPresenter m_quitAlertPresenter;
    QPointer<QMessageBox> m_quitAlert;
    bool m_quitting = false;
};
