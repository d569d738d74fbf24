#pragma once
// The application delegate: start-up and quit sequence of the GUI program, the application's
// menus and its commands. One instance, made by main() after the defaults are registered.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QMainWindow;
class QDialog;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Before the first window: deletes the scratch folder, notes the media layer's version.
    void applicationWillFinishLaunching();
    // Opens the given movie files; with none open, shows the welcome window half a second later.
    void applicationDidFinishLaunching(const QStringList &paths);
    void applicationDidBecomeActive();
    // Closes the documents and deletes the scratch folder (connected to aboutToQuit).
    void applicationWillTerminate();

    // Movie paths among command-line arguments: local paths and file URLs, in order. Other
    // URLs (the application's own scheme) are not movies and are left out.
    static QStringList moviePathsFromArguments(const QStringList &arguments);

    // Commands.
    void openDocument(QWidget *parent = nullptr);
    void showAboutWindow();
    // With no sender: shows the welcome window only when nothing else is open (idle check).
    void showWelcomeWindow();
    // As a command: shows it always.
    void showWelcomeWindow(QObject *sender);
    // Quits, after the export queue's confirmation while exports run.
    void quit();
    // What quitting finally does (QCoreApplication::exit); tests replace it.
    void setTerminator(std::function<void()> terminator) { m_terminator = std::move(terminator); }
    // Ctrl-C, a plain kill, a closed terminal or the end of the session end the program as
    // quitting does, the windows written down for the next launch.
    void quitOnTerminationSignals(class TerminationSignals *terminations);
    // Opens the product home page in the web browser.
    void goToWebSite();
    void toggleInspector();
    // Opens a mail to the feedback address, prefilled with the feedback parameters.
    void sendFeedbackEmail();

    // "identifier", "application" and "version" of the application; a field without a value
    // is left out.
    static QVariantMap customParametersForFeedbackReport();
    // The mailto: address sendFeedbackEmail() opens.
    static QUrl feedbackMailURL();

    QString reelcoreVersionText() const { return m_reelcoreVersionText; }
    // The File, Edit, Window and Help menus of every main window.
    void installMenus(QMainWindow *window);

private:
    // Automatic update checks, while the setting is on and the build has a feed.
    void startAutomaticUpdateChecks();
    void scheduleIdleCheck();
    void documentRemoved();
    void welcomeWindowClosedByUser();
    void welcomeOpenAttemptFinished();
    void setUpSmokeGrab();
    void installEditMenu(QMainWindow *window);
    void installWindowMenu(QMainWindow *window);
    void installHelpMenu(QMainWindow *window);

    QString m_reelcoreVersionText;
    QPointer<QDialog> m_aboutWindow;
    class UpdateScheduler *m_updateScheduler = nullptr;
    bool m_terminating = false;
    // exit() rather than quit(): quit() first closes every window, and a closed movie window or
    // inspector is no longer there to be written down for the next launch when the loop ends.
    // quit() is also a request an open window can turn down (one that ignores its close event).
    std::function<void()> m_terminator = [] { QCoreApplication::exit(0); };
};
