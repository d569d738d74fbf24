#pragma once
// The welcome window: shown when the application has nothing open; offers the open panel and
// the recent movies. One shared instance per process; closing it only hides it.
#include <QIcon>
#include <QMainWindow>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;

class WelcomeWindowController : public QMainWindow {
    Q_OBJECT

public:
    // One row per entry of the recent-documents list.
    struct RecentMovieRow {
        QString fileName; // without extension
        QString folder;
        QString path;
        QIcon icon;
    };

    static WelcomeWindowController &sharedWelcomeWindowController();
    // Deletes the shared instance (at quit).
    static void releaseShared();
    // Orders the shared window out if there is one (a movie window took its place).
    static void hideShared();

    // Reloads the table, then shows the window.
    void showWindow();
    void reloadTable();
    QList<RecentMovieRow> recentMovies() const { return m_rows; }

    void openNewDocument();
    // Opens the recent movie of the selected row; nothing without a selection.
    void tableViewDoubleClick();
    void closeWin();
    // Open the product home page and the maker's page of applications.
    void visitCorvane();
    void moreCorvaneApps();

    QListWidget *tableView() const { return m_tableView; }

Q_SIGNALS:
    // The user closed the window (not: it was ordered out to open a movie).
    void closedByUser();
    // The open panel or a recent movie was used; the application checks whether it is idle.
    void openAttemptFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    explicit WelcomeWindowController(QWidget *parent = nullptr);

    QLabel *m_welcomeLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QPushButton *m_openFileBtn = nullptr;
    QPushButton *m_openAnotherFileBtn = nullptr;
    QPushButton *m_visitCorvaneBtn = nullptr;
    QPushButton *m_moreCorvaneAppsBtn = nullptr;
    QListWidget *m_tableView = nullptr;
    QList<RecentMovieRow> m_rows;
};
