#pragma once
// The preferences window: one window for the process, made on first use, with a toolbar of
// five panes (General, Audio, Subtitles, Search, Updates). It remembers its last pane and its
// frame in the settings.
#include <QMainWindow>

class QActionGroup;
class QStackedWidget;

class PreferencesWindow : public QMainWindow {
    Q_OBJECT
public:
    enum Pane { General = 0, Audio = 1, Subtitles = 2, Search = 3, Updates = 4, PaneCount = 5 };

    // The window, made on first use and kept.
    static PreferencesWindow *shared();
    // Whether shared() has made the window yet.
    static bool exists();

    void showWindow();
    void selectControllerAtIndex(int index);
    int selectedIndex() const;
    QWidget *pane(int index) const;
    // The pane identifiers and toolbar labels, in toolbar order.
    static QString paneIdentifier(int index);
    QAction *toolbarAction(int index) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PreferencesWindow();
    void saveGeometry() const;

    QStackedWidget *m_stack = nullptr;
    QActionGroup *m_group = nullptr;
    QList<QAction *> m_actions;
    bool m_restoring = true;
};

// Shows the preferences window at its Subtitles pane.
void editSubtitleStylesInPreferences();
// "Preferences…" (Ctrl+,) in the Edit menu of `window`: openPreferences.
void installPreferencesCommand(QMainWindow *window);
